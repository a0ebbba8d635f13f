/*
 * Copies the wizard state's document list into a list box when the dialog opens; the list is read
 * once, so later documents show only at the next opening.
 */
#include "scan/CScannedListDlg.h"

#include "platform/ui/qt/CDataExchange.h"
#include "resource.h"
#include "state/WizardState.h"

CScannedListDlg::CScannedListDlg(CWnd* pParent) : CDialog(IDD_SCANNEDLIST, pParent) {}

void CScannedListDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DOCUMENTS, m_lbDocuments);
}

BOOL CScannedListDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const std::string& document : g_wizardState.m_documents)
        m_lbDocuments.AddString(document);
    return TRUE;
}
