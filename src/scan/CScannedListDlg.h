// The list of the PDF documents saved during this run (the wizard state's document
// list), sorted; it changes nothing. User-interface thread.
#pragma once

#include "platform/ui/qt/CDialog.h"
#include "platform/ui/qt/CListBox.h"

class CScannedListDlg : public CDialog
{
public:
    explicit CScannedListDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CListBox m_lbDocuments;
};
