// A progress bar; it also answers PBM_SETRANGE32 and PBM_SETPOS sent to its window,
// from any thread. Member functions: user-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int nLower, int nUpper);
    // Returns the previous position.
    int SetPos(int nPos);
    int GetPos() const;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
