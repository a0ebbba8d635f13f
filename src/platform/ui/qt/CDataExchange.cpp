/*
 * Copies values between a dialog's controls and variables in the direction the flag gives; when no
 * suitable control is found, DDX_Check and DDX_Text leave both sides unchanged.
 */
#include "platform/ui/qt/CDataExchange.h"

#include "platform/ui/qt/CButton.h"

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control)
{
    // A bound control already has a window, so repeated exchanges do not subclass it again.
    if (control.m_hWnd == nullptr)
        control.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    auto* button = dynamic_cast<CButton*>(pDX->m_pDlgWnd->GetDlgItem(nIDC));
    if (button == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = button->GetCheck();
    else
        button->SetCheck(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value)
{
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (control == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = control->GetWindowText();
    else
        control->SetWindowText(value);
}
