#include "app/CWelcomePage.h"

#include "app/CCheckDiscDlg.h"
#include "platform/ui/qt/CDataExchange.h"
#include "resource.h"

#include <QPushButton>

CWelcomePage::CWelcomePage() : CPropertyPageEx(IDD_WELCOME)
{
    m_psp.dwFlags |= PSP_HIDEHEADER;
    MapCommand(IDC_CHECK_DISC, [this] { OnCheckDisc(); });
}

void CWelcomePage::OnCheckDisc()
{
    CCheckDiscDlg dialog(this);
    dialog.DoModal();
}

void CWelcomePage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WELCOME_TITLE, m_titleLabel);
}

BOOL CWelcomePage::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    m_titleLabel.SetTitleFont("Times New Roman", 25, RGB(0, 0, 0), LS_BOLD);
    m_titleLabel.SetBackgroundColor(0xFFFFFF);
    m_titleLabel.SetWindowText("Welcome to Ledgerly wizard!");
    // Enter on this page still means Next: the check's button takes no keyboard focus and
    // is no default button; a click (or Tab to the sheet's buttons and back) reaches it.
    if (auto* check = qobject_cast<QPushButton*>(GetDlgItem(IDC_CHECK_DISC)->GetWidget()))
    {
        check->setFocusPolicy(Qt::ClickFocus);
        check->setAutoDefault(false);
    }
    return TRUE;
}

BOOL CWelcomePage::OnSetActive()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
    return CPropertyPageEx::OnSetActive();
}
