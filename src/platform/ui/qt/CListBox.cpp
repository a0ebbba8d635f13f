/*
 * Works straight on the QListWidget behind the window, which holds the entries; each method looks
 * the widget up first and answers with an error, zero or an empty text, or does nothing, when
 * there is none.
 */
#include "platform/ui/qt/CListBox.h"

#include "platform/ui/qt/internal/ListOrder.h"

#include <QListWidget>

namespace
{

QListWidget* List(const CWnd* wnd)
{
    return qobject_cast<QListWidget*>(wnd->GetWidget());
}

} // namespace

int CListBox::AddString(const std::string& text)
{
    QListWidget* list = List(this);
    if (list == nullptr)
        return LB_ERR;
    const QString entry = QString::fromStdString(text);
    int index = list->count();
    if (list->property(ui::qt::kSortedProperty).toBool())
    {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->item(i)->text();
        // Worked out from the entries before the insertion, so it is also the position the new
        // entry gets and the index the caller receives.
        index = ui::qt::SortedInsertIndex(entries, entry);
    }
    list->insertItem(index, entry);
    return index;
}

int CListBox::GetCount() const
{
    const QListWidget* list = List(this);
    return list ? list->count() : 0;
}

std::string CListBox::GetText(int index) const
{
    const QListWidget* list = List(this);
    if (list == nullptr || index < 0 || index >= list->count())
        return {};
    return list->item(index)->text().toStdString();
}

void CListBox::ResetContent()
{
    if (QListWidget* list = List(this))
        list->clear();
}
