/*
 * Looks up the application icon at construction, null without an application object, then sets it
 * as large and small icon.
 */
#include "app/CAboutBox.h"

#include "platform/ui/qt/CWinApp.h"
#include "resource.h"

CAboutBox::CAboutBox(CWnd* pParent)
    : CDialog(IDD_ABOUTBOX, pParent),
      m_hIcon(AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr)
{
}

BOOL CAboutBox::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}
