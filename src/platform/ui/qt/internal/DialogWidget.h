// The widget of a modal dialog: Escape and the close box become the dialog's Cancel.
#pragma once

#include <QDialog>

namespace ui::qt
{

class DialogWidget : public QDialog
{
public:
    explicit DialogWidget(QWidget* parent);
    void reject() override;
};

} // namespace ui::qt
