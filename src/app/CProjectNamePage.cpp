/*
 * Fills a combo box with the known projects and keeps the Next button in step with its text.
 * Changes to the box and activation of the page both lead to UpdateWizardButtons; pressing Next
 * passes the text to the project store, whose answer decides whether the wizard moves on.
 */
#include "app/CProjectNamePage.h"

#include "platform/ui/qt/CDataExchange.h"
#include "project/ProjectStore.h"
#include "resource.h"

CProjectNamePage::CProjectNamePage()
    : CPropertyPageEx(IDD_PROJECTNAME, 0, IDS_PROJECTNAME_TITLE, IDS_PROJECTNAME_SUBTITLE)
{
    MapNotify(IDC_PROJECT, CBN_EDITCHANGE, [this] { UpdateWizardButtons(); });
    MapNotify(IDC_PROJECT, CBN_SELCHANGE, [this] { UpdateWizardButtons(); });
    MapNotify(IDC_PROJECT, CBN_CLOSEUP, [this] { UpdateWizardButtons(); });
}

void CProjectNamePage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROJECT, m_cbProject);
}

BOOL CProjectNamePage::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    for (const std::string& name : project::ListProjects())
        m_cbProject.AddString(name);
    return TRUE;
}

void CProjectNamePage::UpdateWizardButtons()
{
    const std::string text = m_cbProject.GetWindowText();
    UpdateData(TRUE);
    // Posted, not sent, so the sheet handles it after the current notification or activation has
    // returned.
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0,
                             text.empty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

BOOL CProjectNamePage::OnSetActive()
{
    UpdateWizardButtons();
    return CPropertyPageEx::OnSetActive();
}

LRESULT CProjectNamePage::OnWizardNext()
{
    UpdateData(TRUE);
    return project::AcceptProjectName(m_cbProject.GetWindowText(), m_hWnd);
}
