#include "platform/ui/qt/internal/InputFilter.h"

#include "platform/ui/qt/CWnd.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace ui::qt
{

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
    return false;
}

} // namespace ui::qt
