/*
 * Forwards list operations to the attached QComboBox; when the widget is absent or of another
 * type, the methods do nothing or return CB_ERR, zero or an empty string.
 */
#include "platform/ui/qt/CComboBox.h"

#include "platform/ui/qt/internal/ListOrder.h"

#include <QComboBox>

namespace
{

QComboBox* Box(const CWnd* wnd)
{
    return qobject_cast<QComboBox*>(wnd->GetWidget());
}

} // namespace

int CComboBox::AddString(const std::string& text)
{
    QComboBox* box = Box(this);
    if (box == nullptr)
        return CB_ERR;
    const QString entry = QString::fromStdString(text);
    int index = box->count();
    // In a sorted box the place comes from comparing with the current entries; otherwise the entry
    // goes to the end.
    if (box->property(ui::qt::kSortedProperty).toBool())
    {
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        index = ui::qt::SortedInsertIndex(entries, entry);
    }
    // Inserting must not change what the edit field shows.
    const QString shown = box->currentText();
    const bool editable = box->isEditable();
    box->insertItem(index, entry);
    if (editable)
    {
        // Clearing the selection can also blank the edit field, so the saved text is put back
        // after it, not before.
        box->setCurrentIndex(-1);
        box->setEditText(shown);
    }
    return index;
}

int CComboBox::GetCount() const
{
    const QComboBox* box = Box(this);
    return box ? box->count() : 0;
}

int CComboBox::GetCurSel() const
{
    const QComboBox* box = Box(this);
    return box ? box->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    QComboBox* box = Box(this);
    if (box == nullptr || index >= box->count())
        return CB_ERR;
    box->setCurrentIndex(index);
    // An index of -1 clears the selection and returns CB_ERR as well, so that result alone does
    // not mean failure.
    return index < 0 ? CB_ERR : index;
}

std::string CComboBox::GetLBText(int index) const
{
    const QComboBox* box = Box(this);
    return box ? box->itemText(index).toStdString() : std::string();
}

void CComboBox::ResetContent()
{
    if (QComboBox* box = Box(this))
        box->clear();
}
