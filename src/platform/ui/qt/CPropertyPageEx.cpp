/*
 * Builds a wizard page from its dialog template and exchanges data with its controls as the page
 * comes and goes. CreatePage makes the widget and its controls and then runs OnInitDialog, which
 * fills them. OnSetActive refills them on later showings, and OnKillActive reads them back before
 * the page is left.
 */
#include "platform/ui/qt/CPropertyPageEx.h"

#include "platform/ui/Resources.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "platform/ui/qt/ControlFactory.h"
#include "platform/ui/qt/Fonts.h"

#include <QWidget>

CPropertyPageEx::CPropertyPageEx(UINT nIDTemplate, UINT, UINT nIDHeaderTitle,
                                 UINT nIDHeaderSubTitle)
    : m_nIDTemplate(nIDTemplate)
{
    if (nIDHeaderTitle != 0)
    {
        m_psp.dwFlags |= PSP_USEHEADERTITLE;
        m_psp.pszHeaderTitle = nIDHeaderTitle;
    }
    if (nIDHeaderSubTitle != 0)
    {
        m_psp.dwFlags |= PSP_USEHEADERSUBTITLE;
        m_psp.pszHeaderSubTitle = nIDHeaderSubTitle;
    }
}

CPropertyPageEx::~CPropertyPageEx() = default;

BOOL CPropertyPageEx::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPageEx::OnSetActive()
{
    // OnInitDialog has just filled the controls on the first showing, so one exchange is skipped;
    // CreatePage sets the flag again for a new window.
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPageEx::OnKillActive()
{
    return UpdateData(TRUE);
}

LRESULT CPropertyPageEx::OnWizardNext()
{
    return 0;
}

LRESULT CPropertyPageEx::OnWizardBack()
{
    return 0;
}

BOOL CPropertyPageEx::OnWizardFinish()
{
    return TRUE;
}

BOOL CPropertyPageEx::OnQueryCancel()
{
    return TRUE;
}

std::string CPropertyPageEx::GetHeaderTitle() const
{
    return (m_psp.dwFlags & PSP_USEHEADERTITLE) ? ui::LoadResourceString(m_psp.pszHeaderTitle)
                                                : std::string();
}

std::string CPropertyPageEx::GetHeaderSubTitle() const
{
    return (m_psp.dwFlags & PSP_USEHEADERSUBTITLE) ? ui::LoadResourceString(m_psp.pszHeaderSubTitle)
                                                   : std::string();
}

BOOL CPropertyPageEx::CreatePage(CPropertySheetEx* sheet, QWidget* host)
{
    const ui::DialogTemplate* page = ui::FindDialogTemplate(m_nIDTemplate);
    if (page == nullptr || m_hWnd != nullptr)
        return FALSE;
    auto* widget = new QWidget(host);
    widget->setFont(ui::qt::DialogFont(page->fontFace, page->fontPointSize));
    // Template sizes are in dialog units, which follow the font, so the font must be set before
    // the units are measured.
    const ui::qt::BaseUnits units = ui::qt::DialogBaseUnits(widget->font());
    widget->resize(ui::qt::MapDialogX(page->cx, units), ui::qt::MapDialogY(page->cy, units));
    AttachWidget(widget, sheet, 0, true);
    ui::qt::CreateControls(*this, *page);
    m_bFirstSetActive = true;
    OnInitDialog();
    return TRUE;
}

void CPropertyPageEx::DestroyPage()
{
    if (m_hWnd == nullptr)
        return;
    // Sent while the window still exists, so a derived page's handler can still reach its
    // controls.
    WindowProc(WM_DESTROY, 0, 0);
    DestroyWindow();
}
