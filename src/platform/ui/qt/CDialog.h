// A modal dialog built from a dialog template. User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

#include <functional>

class CDialog : public CWnd
{
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Makes the window, runs OnInitDialog and waits until EndDialog; returns
    // EndDialog's result, or -1 when the template is missing. The window is
    // destroyed before it returns. With a dialog hook set (tests), the hook runs in
    // place of the wait; a dialog the hook leaves open ends with IDCANCEL.
    virtual int DoModal();
    void EndDialog(int nResult);

    // The base initialisation exchanges the data into the controls; TRUE lets the
    // framework set the focus.
    virtual BOOL OnInitDialog();
    // Button 1 (also Enter on the default button): exchanges the data back, ends IDOK.
    virtual void OnOK();
    // Button 2, Escape and the close box: ends with IDCANCEL.
    virtual void OnCancel();

    void SetIcon(HICON hIcon, BOOL bBigIcon);

    const UINT m_nIDTemplate;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* m_pParentWnd;
    bool m_ended = false;
    int m_result = 0;
};

namespace ui::qt
{
// Runs with every modal dialog after its initialisation instead of the user (tests);
// it may read and press the controls and call EndDialog. Returns the previous hook.
using DialogHook = std::function<void(CDialog& dialog)>;
DialogHook SetDialogHook(DialogHook hook);
} // namespace ui::qt
