/*
 * Forwards a label's events to the window object attached to it and behaves as a plain QLabel when
 * there is none. Painting is offered to the object first and the label draws only if it declines,
 * a resize goes to both, and moves and left clicks go to the object alone.
 */
#include "platform/ui/qt/internal/StaticWidget.h"

#include "platform/ui/qt/CWnd.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui::qt
{
namespace
{

constexpr UINT MK_LBUTTON = 0x0001;

UINT KeyFlags(const QMouseEvent* event)
{
    // buttons() lists the buttons still held, so the release of the left button itself reports 0.
    return (event->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
}

} // namespace

StaticWidget::StaticWidget(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void StaticWidget::paintEvent(QPaintEvent* event)
{
    if (CWnd* wnd = CWnd::FromWidget(this))
    {
        bool drawn = false;
        {
            // The inner scope ends this painter before QLabel::paintEvent starts its own; a widget
            // can have only one active painter at a time.
            QPainter painter(this);
            drawn = wnd->OnPaint(painter);
        }
        if (drawn)
            return;
    }
    QLabel::paintEvent(event);
}

void StaticWidget::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (CWnd* wnd = CWnd::FromWidget(this))
        wnd->OnSize(0, width(), height());
}

void StaticWidget::mousePressEvent(QMouseEvent* event)
{
    CWnd* wnd = CWnd::FromWidget(this);
    if (wnd != nullptr && event->button() == Qt::LeftButton)
        wnd->OnLButtonDown(KeyFlags(event), event->position().toPoint());
    else
        QLabel::mousePressEvent(event);
}

void StaticWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (CWnd* wnd = CWnd::FromWidget(this))
        wnd->OnMouseMove(KeyFlags(event), event->position().toPoint());
    else
        QLabel::mouseMoveEvent(event);
}

void StaticWidget::mouseReleaseEvent(QMouseEvent* event)
{
    CWnd* wnd = CWnd::FromWidget(this);
    if (wnd != nullptr && event->button() == Qt::LeftButton)
        wnd->OnLButtonUp(KeyFlags(event), event->position().toPoint());
    else
        QLabel::mouseReleaseEvent(event);
}

} // namespace ui::qt
