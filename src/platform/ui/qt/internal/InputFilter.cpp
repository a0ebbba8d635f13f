#include "platform/ui/qt/internal/InputFilter.h"

#include "platform/ui/qt/CWnd.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace ui::qt
{
namespace
{

// Alt with a letter, a digit or a sign is a mnemonic in a dialog, never text. Qt has
// already pressed the button whose mnemonic it is when that button is enabled; what
// arrives here found no enabled control, and on Windows it would do nothing. (AltGr
// characters come without the Alt modifier, and Ctrl+Alt is how Windows types them.)
bool IsUnansweredMnemonic(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (!(modifiers & Qt::AltModifier) || (modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

InputFilter* InputFilter::Instance()
{
    static InputFilter* filter = new InputFilter(QCoreApplication::instance());
    return filter;
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event)
{
    MSG message;
    switch (event->type())
    {
    case QEvent::KeyPress:
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        message.message = WM_KEYDOWN;
        // Letters and digits share their codes with the virtual keys.
        message.wParam = static_cast<WPARAM>(key->key() & 0xFFFF);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        message.message = event->type() == QEvent::MouseButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        const QPoint at = mouse->position().toPoint();
        message.lParam = static_cast<LPARAM>((at.x() & 0xFFFF) | ((at.y() & 0xFFFF) << 16));
        break;
    }
    default:
        return false;
    }
    // A control's inner widgets (a combo box's edit field) belong to the control.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    while (widget != nullptr && CWnd::FromWidget(widget) == nullptr)
        widget = widget->parentWidget();
    for (CWnd* wnd = CWnd::FromWidget(widget); wnd != nullptr; wnd = wnd->GetParent())
    {
        if (message.hwnd == nullptr)
            message.hwnd = wnd->m_hWnd;
        if (wnd->PreTranslateMessage(&message))
            return true;
    }
    return event->type() == QEvent::KeyPress &&
           IsUnansweredMnemonic(*static_cast<const QKeyEvent*>(event));
}

} // namespace ui::qt
