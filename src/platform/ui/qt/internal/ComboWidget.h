// The widget of a combo box: reports the list's opening and closing to its window
// object, which turns them into CBN_DROPDOWN and CBN_CLOSEUP.
#pragma once

#include <QComboBox>

#include <functional>

namespace ui::qt
{

class ComboWidget : public QComboBox
{
public:
    explicit ComboWidget(QWidget* parent);
    std::function<void()> onDropDown;
    std::function<void()> onCloseUp;

    void showPopup() override;
    void hidePopup() override;
};

} // namespace ui::qt
