/*
 * Reads and sets the check state of the attached widget; without a button widget, GetCheck gives
 * BST_UNCHECKED and SetCheck does nothing.
 */
#include "platform/ui/qt/CButton.h"

#include <QAbstractButton>

int CButton::GetCheck() const
{
    const auto* button = qobject_cast<const QAbstractButton*>(GetWidget());
    return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED
                                                                             : BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck)
{
    if (auto* button = qobject_cast<QAbstractButton*>(GetWidget()))
        button->setChecked(nCheck == BST_CHECKED);
}
