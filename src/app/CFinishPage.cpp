#include "app/CFinishPage.h"

#include "app/CAboutBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CDataExchange.h"
#include "project/ProjectFinish.h"
#include "state/WizardState.h"
#include "resource.h"

CFinishPage::CFinishPage() : CPropertyPageEx(IDD_FINISH)
{
    m_psp.dwFlags |= PSP_HIDEHEADER;
    MapCommand(IDC_ABOUT, [this] { OnAbout(); });
}

void CFinishPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FINISH_TITLE, m_titleLabel);
    DDX_Check(pDX, IDC_DELETE_PROJECT, m_bDeleteProject);
    DDX_Check(pDX, IDC_RELAUNCH, m_bRelaunch);
}

BOOL CFinishPage::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    m_titleLabel.SetTitleFont("Times New Roman", 25, RGB(0, 0, 0), LS_BOLD);
    m_titleLabel.SetBackgroundColor(0xFFFFFF);
    m_titleLabel.SetWindowText("Ledgerly wizard finished!");
    return TRUE;
}

BOOL CFinishPage::OnSetActive()
{
    // Where the burn left the disc, so that nobody has to look for it; nothing when
    // nothing was written.
    GetDlgItem(IDC_FINISH_DISC)->SetWindowText(g_wizardState.m_strDiscWritten);
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
    return CPropertyPageEx::OnSetActive();
}

void CFinishPage::OnAbout()
{
    CAboutBox about(nullptr);
    about.DoModal();
}

BOOL CFinishPage::OnWizardFinish()
{
    UpdateData(TRUE);
    // Nothing of a deleted project comes back: asked once, and No keeps the page.
    if (m_bDeleteProject != 0 &&
        ::MessageBox(m_hWnd, project::DeleteProjectQuestion(), ui::ApplicationCaption(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    project::FinishProject(m_bDeleteProject != 0, m_bRelaunch != 0);
    return CPropertyPageEx::OnWizardFinish();
}
