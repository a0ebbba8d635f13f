#include "platform/ui/qt/internal/DialogWidget.h"

#include "platform/ui/qt/CWnd.h"

namespace ui::qt
{

DialogWidget::DialogWidget(QWidget* parent) : QDialog(parent) {}

void DialogWidget::reject()
{
    // The dialog's own Cancel command decides; it ends the dialog through EndDialog.
    if (CWnd* wnd = CWnd::FromWidget(this))
        wnd->SendMessage(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
    else
        QDialog::reject();
}

} // namespace ui::qt
