/*
 * Calls onDropDown before the list opens and onCloseUp after it has closed, skipping a callback
 * that is not set.
 */
#include "platform/ui/qt/internal/ComboWidget.h"

namespace ui::qt
{

ComboWidget::ComboWidget(QWidget* parent) : QComboBox(parent) {}

void ComboWidget::showPopup()
{
    if (onDropDown)
        onDropDown();
    QComboBox::showPopup();
}

void ComboWidget::hidePopup()
{
    QComboBox::hidePopup();
    if (onCloseUp)
        onCloseUp();
}

} // namespace ui::qt
