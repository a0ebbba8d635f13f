/*
 * Builds a window from a dialog template, runs it modally and destroys it, all within DoModal. A
 * click that reaches DefWindowProc as WM_COMMAND leads to OnOK or OnCancel, and both finish
 * through EndDialog. EndDialog stores the result that DoModal returns, and m_ended records an end
 * that comes before or without the event loop.
 */
#include "platform/ui/qt/CDialog.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/qt/ControlFactory.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/internal/DialogWidget.h"

#include <QApplication>
#include <QIcon>

namespace ui::qt
{
namespace
{

DialogHook& TheDialogHook()
{
    static DialogHook hook;
    return hook;
}

} // namespace

DialogHook SetDialogHook(DialogHook hook)
{
    std::swap(TheDialogHook(), hook);
    return hook;
}

} // namespace ui::qt

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    const ui::DialogTemplate* dialog = ui::FindDialogTemplate(m_nIDTemplate);
    if (dialog == nullptr)
        return -1;
    QWidget* parent =
        m_pParentWnd != nullptr ? m_pParentWnd->GetWidget() : QApplication::activeWindow();
    auto* widget = new ui::qt::DialogWidget(parent);
    // The font must be set before the base units are taken from it, because they scale the
    // template's size to pixels.
    widget->setFont(ui::qt::DialogFont(dialog->fontFace, dialog->fontPointSize));
    widget->setWindowTitle(QString::fromStdString(dialog->caption));
    widget->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const ui::qt::BaseUnits units = ui::qt::DialogBaseUnits(widget->font());
    widget->setFixedSize(ui::qt::MapDialogX(dialog->cx, units),
                         ui::qt::MapDialogY(dialog->cy, units));
    AttachWidget(widget, nullptr, 0, true);
    ui::qt::CreateControls(*this, *dialog);
    // Reset on each call, so an earlier run of the same object cannot end this one.
    m_ended = false;
    m_result = IDCANCEL;
    OnInitDialog();
    // OnInitDialog may already have called EndDialog; exec would then show a dialog that is over.
    if (!m_ended)
    {
        // The hook is read by swapping it out, and goes back before it is called so that dialogs
        // opened inside it find it too.
        if (const auto hook = ui::qt::SetDialogHook(nullptr))
        {
            ui::qt::SetDialogHook(hook);
            hook(*this);
            if (!m_ended)
                EndDialog(IDCANCEL);
        }
        else
            widget->exec();
    }
    // Sent while the widget still exists, so a handler can still reach the window.
    SendMessage(WM_DESTROY);
    DestroyWindow();
    return m_result;
}

void CDialog::EndDialog(int nResult)
{
    // Kept in a member because DoModal ignores what exec returns, and the hook path has no exec at
    // all.
    m_result = nResult;
    m_ended = true;
    if (auto* dialog = qobject_cast<QDialog*>(GetWidget()))
        dialog->done(nResult);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::SetIcon(HICON hIcon, BOOL)
{
    // The handle is read as a pointer to a QIcon, so no other kind of handle may be passed.
    if (GetWidget() != nullptr && hIcon != nullptr)
        GetWidget()->setWindowIcon(*reinterpret_cast<const QIcon*>(hIcon));
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // BN_CLICKED is 0, so wParam 1 means OnOK and wParam 2 OnCancel; other commands go to the base
    // class.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
    {
        if (LOWORD(wParam) == IDOK)
        {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL)
        {
            OnCancel();
            return 0;
        }
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
