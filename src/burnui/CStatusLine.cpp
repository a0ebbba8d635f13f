/*
 * Keeps the whole status text in the control and its tool tip, and works out the cut form afresh
 * from it at each paint, so the next paint follows a changed width or font.
 */
#include "burnui/CStatusLine.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

void CStatusLine::SetStatus(const std::string& text)
{
    SetWindowText(text);
    if (QWidget* widget = GetWidget())
    {
        widget->setToolTip(QString::fromStdString(text));
        widget->update();
    }
}

std::string CStatusLine::ShownText() const
{
    const QWidget* widget = GetWidget();
    if (widget == nullptr)
        return {};
    const QFontMetrics metrics(widget->font());
    return metrics
        .elidedText(QString::fromStdString(GetWindowText()), Qt::ElideRight, widget->width())
        .toStdString();
}

bool CStatusLine::OnPaint(QPainter& dc)
{
    QWidget* widget = GetWidget();
    if (widget == nullptr)
        return false;
    dc.setFont(widget->font());
    // The text is drawn by hand here, so its colour has to follow the widget's enabled state
    // through the palette.
    dc.setPen(widget->palette().color(widget->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                      QPalette::WindowText));
    dc.drawText(widget->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                QString::fromStdString(ShownText()));
    return true;
}
