/*
 * Runs a wizard: one window with a page area and a row of buttons, in which borrowed pages are
 * shown one at a time. MakeWindow builds the window for both DoModal and Create and shows the
 * start page. Button clicks arrive in DefWindowProc and go to PressButton, which asks the active
 * page and then either switches pages through SetActivePage or closes through End. The active
 * index ties these together: painting, placing and button handling all look up the page through
 * it, and -1 means there is none. The banner and watermark are painted by the sheet, not by the
 * pages.
 */
#include "platform/ui/qt/CPropertySheetEx.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/qt/ControlFactory.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/internal/SheetWidget.h"

#include <QPainter>
#include <QPushButton>

namespace
{

// An HBITMAP here is a pointer to a QPixmap; any other kind of handle must not be passed.
const QPixmap* PixmapOf(HBITMAP bitmap)
{
    return reinterpret_cast<const QPixmap*>(bitmap);
}

// The wizard's own buttons, made once with the sheet's window: 50 by 14 dialog units,
// Back and Next side by side, Cancel apart at the right edge. Their row is placed
// below the page area afterwards.
ui::DialogTemplate ButtonTemplate(int width)
{
    ui::DialogTemplate buttons;
    const int y = 0;
    // For a width of 317 units, Cancel starts at 260, Next at 203 and Back at 153. Finish shares
    // Next's place and starts hidden.
    const int cancelX = width - 7 - 50;
    const int nextX = cancelX - 7 - 50;
    buttons.controls = {
        {ID_WIZBACK, ui::ControlKind::PushButton, "< &Back", nextX - 50, y, 50, 14, 0},
        {ID_WIZNEXT, ui::ControlKind::DefPushButton, "&Next >", nextX, y, 50, 14, 0},
        {ID_WIZFINISH, ui::ControlKind::PushButton, "Finish", nextX, y, 50, 14, ui::CS_HIDDEN},
        {IDCANCEL, ui::ControlKind::PushButton, "Cancel", cancelX, y, 50, 14, 0},
    };
    return buttons;
}

} // namespace

CPropertySheetEx::CPropertySheetEx(const char* pszCaption, CWnd*, UINT iSelectPage,
                                   HBITMAP hbmWatermark, HPALETTE, HBITMAP hbmHeader)
    : m_strCaption(pszCaption != nullptr ? pszCaption : ""), m_nStartPage(iSelectPage)
{
    if (hbmWatermark != nullptr)
    {
        m_psh.dwFlags |= PSH_WATERMARK | PSH_USEHBMWATERMARK;
        m_watermark = *PixmapOf(hbmWatermark);
    }
    if (hbmHeader != nullptr)
    {
        m_psh.dwFlags |= PSH_HEADER | PSH_USEHBMHEADER;
        m_header = *PixmapOf(hbmHeader);
    }
}

// The pages, members of the derived sheet, are gone by now and took their windows.
CPropertySheetEx::~CPropertySheetEx() = default;

void CPropertySheetEx::AddPage(CPropertyPageEx* pPage)
{
    m_pages.push_back(pPage);
}

void CPropertySheetEx::SetWizardMode()
{
    m_psh.dwFlags |= PSH_WIZARD;
}

CPropertyPageEx* CPropertySheetEx::GetPage(int index) const
{
    // An index outside the list gives null, including the -1 that stands for no active page.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)]
                                                : nullptr;
}

CPropertyPageEx* CPropertySheetEx::GetActivePage() const
{
    return GetPage(m_active);
}

int CPropertySheetEx::IndexOfTemplate(UINT id) const
{
    // With two pages of the same template the first one wins; -1 for no match is an index that
    // SetActivePage refuses.
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<std::size_t>(i)]->GetTemplateId() == id)
            return i;
    return -1;
}

BOOL CPropertySheetEx::MakeWindow()
{
    if (m_pages.empty() || GetWidget() != nullptr)
        return FALSE;
    const ui::DialogTemplate* first = ui::FindDialogTemplate(m_pages.front()->GetTemplateId());
    auto* widget = new ui::qt::SheetWidget(nullptr);
    // The first page's font sets the dialog units for the whole sheet, so page area and buttons
    // are measured alike.
    widget->setFont(first != nullptr ? ui::qt::DialogFont(first->fontFace, first->fontPointSize)
                                     : ui::qt::DialogFont("MS Sans Serif", 8));
    widget->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    widget->setWindowTitle(QString::fromStdString(m_strCaption));
    const ui::qt::BaseUnits units = ui::qt::DialogBaseUnits(widget->font());

    // The page area is as large as the largest page.
    int widthUnits = 0;
    int heightUnits = 0;
    for (CPropertyPageEx* page : m_pages)
        if (const ui::DialogTemplate* t = ui::FindDialogTemplate(page->GetTemplateId()))
        {
            widthUnits = std::max(widthUnits, t->cx);
            heightUnits = std::max(heightUnits, t->cy);
        }
    m_pageWidth = ui::qt::MapDialogX(widthUnits, units);
    m_pageHeight = ui::qt::MapDialogY(heightUnits, units);
    m_headerHeight = m_header.isNull() ? ui::qt::MapDialogY(37, units) : m_header.height();
    // Below the page area: an etched line, then the buttons' row.
    const int buttonRowUnits = 7 + 14 + 7;
    // Two pixels for the etched line, then 28 dialog units for the row: a 14-unit button with 7
    // above and 7 below.
    const int height = m_pageHeight + 2 + ui::qt::MapDialogY(buttonRowUnits, units);
    widget->setFixedSize(m_pageWidth, height);

    AttachWidget(widget, nullptr, 0, true);
    m_pageArea = new QWidget(widget);
    m_pageArea->setGeometry(0, 0, m_pageWidth, m_pageHeight);

    ui::qt::CreateControls(*this, ButtonTemplate(widthUnits));
    m_back = GetDlgItem(ID_WIZBACK);
    m_next = GetDlgItem(ID_WIZNEXT);
    m_finish = GetDlgItem(ID_WIZFINISH);
    m_cancel = GetDlgItem(IDCANCEL);
    // The buttons sit 7 dialog units above the bottom edge.
    for (CWnd* button : {m_back, m_next, m_finish, m_cancel})
    {
        QWidget* w = button->GetWidget();
        w->move(w->x(), height - ui::qt::MapDialogY(7, units) - w->height());
        // In a QDialog an auto-default button becomes the default when it gets the focus. Turning
        // that off leaves the choice between Next and Finish to SetWizardButtons.
        if (auto* push = qobject_cast<QPushButton*>(w))
            push->setAutoDefault(false);
    }
    // Done before the start page is shown, so that buttons chosen in its OnSetActive come later
    // and win.
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);

    // Clears what an earlier run left behind. The active index must be -1 before SetActivePage, or
    // it would first try to leave an old page.
    m_ended = false;
    m_result = IDCANCEL;
    m_active = -1;
    // A start page past the end falls back to the first: with three pages, 3 becomes 0.
    const int start = m_nStartPage < m_pages.size() ? static_cast<int>(m_nStartPage) : 0;
    if (!SetActivePage(start))
    {
        DestroyWindow();
        return FALSE;
    }
    OnInitDialog();
    return TRUE;
}

BOOL CPropertySheetEx::Create()
{
    m_modal = false;
    if (!MakeWindow())
        return FALSE;
    GetWidget()->show();
    return TRUE;
}

int CPropertySheetEx::DoModal()
{
    // Set before the window is made, because End reads it to choose how to close and a derived
    // OnInitDialog can already end the sheet.
    m_modal = true;
    if (!MakeWindow())
        return -1;
    auto* dialog = qobject_cast<QDialog*>(GetWidget());
    // Modal as a Windows sheet is: it blocks its owner window, if it has one, and
    // nothing else. Application-wide modality would also block the windows that
    // loadable modules show beside it (a scanner source's own window, owned by a page).
    dialog->setWindowModality(Qt::WindowModal);
    // If OnInitDialog has already ended the sheet, exec would show it again and wait for an answer
    // that was given.
    if (!m_ended)
        dialog->exec();
    m_modal = false;
    DestroyWindow();
    return m_result;
}

BOOL CPropertySheetEx::OnInitDialog()
{
    return TRUE;
}

void CPropertySheetEx::PlaceActivePage()
{
    CPropertyPageEx* page = GetActivePage();
    if (page == nullptr || page->GetWidget() == nullptr)
        return;
    QWidget* widget = page->GetWidget();
    if (page->m_psp.dwFlags & PSP_HIDEHEADER)
        widget->move(0, 0);
    else
    {
        // Below the banner and its etched line, with the margin a wizard keeps, as far
        // as the page area allows.
        const int top = m_headerHeight + 2;
        const int room = m_pageHeight - top - widget->height();
        // The margin is one line of text, less if the page leaves less room. With a page area of
        // 400, a banner of 60 and a font height of 16, top is 62: a page 300 high has 38 to spare
        // and gets 16, one 330 high gets 8, and one 350 high gets 0.
        widget->move(0, top + std::clamp(room, 0, widget->fontMetrics().height()));
    }
}

BOOL CPropertySheetEx::SetActivePage(int index)
{
    CPropertyPageEx* next = GetPage(index);
    if (next == nullptr || GetWidget() == nullptr)
        return FALSE;
    if (CPropertyPageEx* current = GetActivePage())
    {
        // The current page may refuse to be left. Nothing has been changed by then, so it stays
        // visible and active.
        if (!current->OnKillActive())
            return FALSE;
        current->ShowWindow(SW_HIDE);
    }
    // A page's window is made on its first showing. OnInitDialog runs inside CreatePage, before
    // the active index moves, so GetActivePage does not yet name the new page there.
    if (next->m_hWnd == nullptr && !next->CreatePage(this, m_pageArea))
        return FALSE;
    m_active = index;
    PlaceActivePage();
    next->ShowWindow(SW_SHOW);
    // Runs once the page is active, placed and visible; its answer is not used.
    next->OnSetActive();
    // As a wizard does, the page's first control that takes the keyboard gets it,
    // else the default button.
    QWidget* focus = nullptr;
    for (QWidget* child : next->GetWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(next->GetWidget()) && child->isEnabled() &&
            (child->focusPolicy() & Qt::TabFocus))
        {
            focus = child;
            break;
        }
    if (focus == nullptr)
        focus = m_next->GetWidget();
    focus->setFocus();
    // The banner text and watermark depend on the active page and are drawn by the sheet's own
    // OnPaint, so the sheet must repaint.
    GetWidget()->update();
    return TRUE;
}

void CPropertySheetEx::SetWizardButtons(DWORD dwFlags)
{
    // The buttons exist only after MakeWindow has created them; earlier calls are ignored.
    if (m_back == nullptr)
        return;
    m_back->EnableWindow((dwFlags & PSWIZB_BACK) ? TRUE : FALSE);
    const bool finish = (dwFlags & PSWIZB_FINISH) != 0;
    m_next->EnableWindow((dwFlags & PSWIZB_NEXT) ? TRUE : FALSE);
    // Next and Finish lie in the same place, so one is hidden whenever the other is shown. The
    // Finish bit wins: with both bits set, Next is enabled but hidden.
    m_next->ShowWindow(finish ? SW_HIDE : SW_SHOW);
    m_finish->EnableWindow(finish ? TRUE : FALSE);
    m_finish->ShowWindow(finish ? SW_SHOW : SW_HIDE);
    // The default mark moves along with the visible button, so Enter does not act on the hidden
    // one.
    if (auto* push = qobject_cast<QPushButton*>(m_next->GetWidget()))
        push->setDefault(!finish);
    if (auto* push = qobject_cast<QPushButton*>(m_finish->GetWidget()))
        push->setDefault(finish);
}

void CPropertySheetEx::PressButton(int nButton)
{
    CPropertyPageEx* page = GetActivePage();
    if (page == nullptr || m_ended)
        return;
    switch (nButton)
    {
    case PSBTN_BACK:
    case PSBTN_NEXT:
    {
        CWnd* button = nButton == PSBTN_BACK ? m_back : m_next;
        // Calls can come from code as well as from clicks, so a button the user could not press is
        // ignored here too.
        if (!button->IsWindowEnabled() || !button->IsWindowVisible())
            return;
        const LRESULT answer = nButton == PSBTN_BACK ? page->OnWizardBack() : page->OnWizardNext();
        if (answer == -1)
            return;
        // On page 1, an answer of 0 leads to page 2 for Next and page 0 for Back; an answer of 130
        // leads to the page made from template 130. A target before the first page, past the last
        // or not found is refused by SetActivePage, and the current page stays.
        const int target = answer == 0 ? m_active + (nButton == PSBTN_BACK ? -1 : 1)
                                       : IndexOfTemplate(static_cast<UINT>(answer));
        SetActivePage(target);
        return;
    }
    case PSBTN_FINISH:
        if (!m_finish->IsWindowEnabled() || !m_finish->IsWindowVisible())
            return;
        // Finish does not go through SetActivePage, so OnKillActive is not called; a page that
        // needs its last entries read must do so in OnWizardFinish.
        if (page->OnWizardFinish())
            End(ID_WIZFINISH);
        return;
    case PSBTN_CANCEL:
        if (page->OnQueryCancel())
            End(IDCANCEL);
        return;
    default:
        return;
    }
}

void CPropertySheetEx::End(int result)
{
    m_result = result;
    // Set before the pages are destroyed, so a button press that arrives during their teardown is
    // ignored by PressButton.
    m_ended = true;
    for (CPropertyPageEx* page : m_pages)
        page->DestroyPage();
    // The pages have no windows any more, so none may count as active; a repaint from here on
    // draws just the background and the line above the buttons.
    m_active = -1;
    auto* dialog = qobject_cast<QDialog*>(GetWidget());
    if (dialog == nullptr)
        return;
    // A modal sheet has to leave exec, after which DoModal destroys the window. A sheet made by
    // Create is only hidden, and its result stays readable.
    if (m_modal)
        dialog->done(result);
    else
        dialog->hide();
}

LRESULT CPropertySheetEx::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PSM_SETWIZBUTTONS)
    {
        // The button bits travel in lParam; wParam is not looked at.
        SetWizardButtons(static_cast<DWORD>(lParam));
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
    {
        switch (LOWORD(wParam))
        {
        case ID_WIZBACK:
            PressButton(PSBTN_BACK);
            return 0;
        case ID_WIZNEXT:
            PressButton(PSBTN_NEXT);
            return 0;
        case ID_WIZFINISH:
            PressButton(PSBTN_FINISH);
            return 0;
        case IDCANCEL:
            PressButton(PSBTN_CANCEL);
            return 0;
        default:
            break;
        }
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

bool CPropertySheetEx::OnPaint(QPainter& dc)
{
    QWidget* widget = GetWidget();
    if (widget == nullptr)
        return false;
    const QPalette palette = widget->palette();
    dc.fillRect(widget->rect(), palette.color(QPalette::Window));
    const QRect area(0, 0, m_pageWidth, m_pageHeight);
    CPropertyPageEx* page = GetActivePage();
    const bool hideHeader = page != nullptr && (page->m_psp.dwFlags & PSP_HIDEHEADER);
    // PSH_WIZARD97 has to be put into m_psh from outside this class's own methods, since
    // SetWizardMode adds only PSH_WIZARD. Without it neither banner nor watermark is drawn.
    const bool wizard97 = (m_psh.dwFlags & PSH_WIZARD97) != 0;
    if (page != nullptr && wizard97 && hideHeader)
    {
        // The watermark fills the page area's height; the page's own side is white.
        dc.fillRect(area, Qt::white);
        if (!m_watermark.isNull())
        {
            // The width follows in proportion: a 200 by 400 picture in a page area 300 high is
            // drawn 150 by 300.
            const QPixmap scaled =
                m_watermark.scaledToHeight(m_pageHeight, Qt::SmoothTransformation);
            dc.drawPixmap(0, 0, scaled);
        }
    }
    else if (page != nullptr && wizard97)
    {
        const QRect header(0, 0, m_pageWidth, m_headerHeight);
        dc.fillRect(header, Qt::white);
        if (!m_header.isNull())
            dc.drawPixmap(std::max(0, m_pageWidth - m_header.width()), 0, m_header);
        QFont bold = widget->font();
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold);
        const QFontMetrics metrics(widget->font());
        const int left = metrics.averageCharWidth() * 3;
        int y = std::max(4, (m_headerHeight - boldMetrics.height() - metrics.height() - 4) / 2);
        dc.setPen(palette.color(QPalette::WindowText));
        dc.setFont(bold);
        dc.drawText(QRect(left, y, m_pageWidth - left, boldMetrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    QString::fromStdString(page->GetHeaderTitle()));
        y += boldMetrics.height() + 4;
        dc.setFont(widget->font());
        dc.drawText(QRect(left * 2, y, m_pageWidth - left * 2, metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    QString::fromStdString(page->GetHeaderSubTitle()));
        dc.setPen(palette.color(QPalette::Mid));
        dc.drawLine(0, m_headerHeight, m_pageWidth, m_headerHeight);
        dc.setPen(palette.color(QPalette::Light));
        dc.drawLine(0, m_headerHeight + 1, m_pageWidth, m_headerHeight + 1);
    }
    // The etched line above the buttons.
    dc.setPen(palette.color(QPalette::Mid));
    dc.drawLine(0, m_pageHeight, m_pageWidth, m_pageHeight);
    dc.setPen(palette.color(QPalette::Light));
    dc.drawLine(0, m_pageHeight + 1, m_pageWidth, m_pageHeight + 1);
    return true;
}
