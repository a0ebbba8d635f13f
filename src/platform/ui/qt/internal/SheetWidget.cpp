/*
 * Passes a sheet's reject and painting to the window object found through CWnd::FromWidget.
 * Without a CPropertySheetEx behind the widget, reject closes the dialog as QDialog does.
 */
#include "platform/ui/qt/internal/SheetWidget.h"

#include "platform/ui/qt/CPropertySheetEx.h"

#include <QPainter>

namespace ui::qt
{

SheetWidget::SheetWidget(QWidget* parent) : QDialog(parent) {}

void SheetWidget::reject()
{
    if (auto* sheet = dynamic_cast<CPropertySheetEx*>(CWnd::FromWidget(this)))
        sheet->PressButton(PSBTN_CANCEL);
    else
        QDialog::reject();
}

void SheetWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (CWnd* wnd = CWnd::FromWidget(this))
        wnd->OnPaint(painter);
}

} // namespace ui::qt
