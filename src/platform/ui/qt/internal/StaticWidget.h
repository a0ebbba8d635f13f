// The widget of a static control: a label that hands painting, sizing and mouse input
// to the window object that took it over, when that object draws itself.
#pragma once

#include <QLabel>

namespace ui::qt
{

class StaticWidget : public QLabel
{
public:
    explicit StaticWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace ui::qt
