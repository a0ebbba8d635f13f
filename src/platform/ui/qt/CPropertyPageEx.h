// A wizard page built from a dialog template, shown inside a CPropertySheetEx.
// The sheet makes the page's window the first time the page is shown, then calls
// OnInitDialog once and OnSetActive on every showing. User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

// The page's flags and header strings as the sheet reads them.
struct PROPSHEETPAGE
{
    DWORD dwFlags = 0;
    UINT pszHeaderTitle = 0;    // string id, with PSP_USEHEADERTITLE
    UINT pszHeaderSubTitle = 0; // string id, with PSP_USEHEADERSUBTITLE
};

class CPropertySheetEx;

class CPropertyPageEx : public CWnd
{
public:
    explicit CPropertyPageEx(UINT nIDTemplate, UINT nIDCaption = 0, UINT nIDHeaderTitle = 0,
                             UINT nIDHeaderSubTitle = 0);
    ~CPropertyPageEx() override;

    PROPSHEETPAGE m_psp;

    // The base exchanges the data into the controls and answers TRUE.
    virtual BOOL OnInitDialog();
    // The base exchanges the data into the controls on every showing but the first;
    // TRUE.
    virtual BOOL OnSetActive();
    // The base exchanges the data from the controls; FALSE keeps the page.
    virtual BOOL OnKillActive();
    // 0: go to the neighbouring page; -1: stay; another value: the template id of
    // the page to go to.
    virtual LRESULT OnWizardNext();
    virtual LRESULT OnWizardBack();
    // TRUE lets the sheet close.
    virtual BOOL OnWizardFinish();
    // TRUE lets Cancel close the sheet.
    virtual BOOL OnQueryCancel();

    UINT GetTemplateId() const { return m_nIDTemplate; }
    // The header texts; empty when the page has none.
    std::string GetHeaderTitle() const;
    std::string GetHeaderSubTitle() const;

    // Makes the page's window inside `host` with the sheet as parent, builds the
    // controls and runs OnInitDialog. FALSE when the template is missing.
    BOOL CreatePage(CPropertySheetEx* sheet, QWidget* host);
    // Sends WM_DESTROY to the page and destroys its window.
    void DestroyPage();

private:
    const UINT m_nIDTemplate;
    bool m_bFirstSetActive = true;
};
