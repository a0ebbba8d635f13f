/*
 * Scans sorted entries for the first greater one: "b" into "a", "B", "c" gives 2.
 */
#include "platform/ui/qt/internal/ListOrder.h"

namespace ui::qt
{

int SortedInsertIndex(const QStringList& entries, const QString& entry)
{
    int index = 0;
    while (index < entries.size() &&
           QString::compare(entries[index], entry, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

} // namespace ui::qt
