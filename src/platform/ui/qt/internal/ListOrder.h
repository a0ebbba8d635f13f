// Where a sorted list box or combo box puts a new entry: after every entry that sorts
// before it or equal to it, comparing without regard to case.
#pragma once

#include <QStringList>

namespace ui::qt
{

// The Qt property that marks a list widget or combo box as sorted.
inline constexpr const char* kSortedProperty = "ledgerlySorted";

int SortedInsertIndex(const QStringList& entries, const QString& entry);

} // namespace ui::qt
