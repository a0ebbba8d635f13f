// The widget of a property sheet: draws the header banner or the watermark through
// its window object, and turns Escape and the close box into the sheet's Cancel.
#pragma once

#include <QDialog>

namespace ui::qt
{

class SheetWidget : public QDialog
{
public:
    explicit SheetWidget(QWidget* parent);
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui::qt
