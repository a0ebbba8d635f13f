// A progress bar; it also answers PBM_SETRANGE32 and PBM_SETPOS sent to its window,
// from any thread. Member functions: user-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

#include <string>

class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int nLower, int nUpper);
    // Returns the previous position.
    int SetPos(int nPos);
    int GetPos() const;
    // Shows `text` on the bar (empty: no text), drawn at once, so that it is seen
    // while the calling thread goes on working.
    void SetText(const std::string& text);
    std::string GetText() const;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
