/*
 * Keeps one table of window classes by name and creates windows from its entries. A class must be
 * registered before CWnd::Create can find it; otherwise Create returns FALSE and makes no widget.
 */
#include "platform/ui/qt/WindowClass.h"

#include "platform/ui/qt/internal/StaticWidget.h"

#include <QColor>
#include <QCursor>

#include <map>
#include <string>

namespace
{

std::map<std::string, WNDCLASS>& Classes()
{
    static std::map<std::string, WNDCLASS> classes;
    return classes;
}

} // namespace

BOOL AfxRegisterClass(const WNDCLASS* lpWndClass)
{
    if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr)
        return FALSE;
    // emplace leaves an existing entry untouched. The key is a copy of the name, but the stored
    // structure still holds the caller's pointer.
    return Classes().emplace(lpWndClass->lpszClassName, *lpWndClass).second ? TRUE : FALSE;
}

BOOL CWnd::Create(const char* lpszClassName, const QRect& rect, QWidget* parent, UINT nID)
{
    if (lpszClassName == nullptr || m_hWnd != nullptr)
        return FALSE;
    const auto it = Classes().find(lpszClassName);
    if (it == Classes().end())
        return FALSE;
    auto* widget = new ui::qt::StaticWidget(parent);
    // Any cursor other than IDC_CROSS becomes the arrow, and any brush below other than
    // LTGRAY_BRUSH becomes white.
    widget->setCursor(it->second.hCursor == IDC_CROSS ? Qt::CrossCursor : Qt::ArrowCursor);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window,
                     it->second.hbrBackground == LTGRAY_BRUSH ? QColor(192, 192, 192) : Qt::white);
    widget->setPalette(palette);
    widget->setMouseTracking(false);
    widget->setGeometry(rect);
    // Attached before show, so that the first resize and paint events can find this object.
    AttachWidget(widget, parent != nullptr ? FromWidget(parent) : nullptr, static_cast<int>(nID),
                 true);
    widget->show();
    return TRUE;
}
