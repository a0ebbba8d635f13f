// A list box; a sorted one orders its entries ignoring case. User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

inline constexpr int LB_ERR = -1;

class CListBox : public CWnd
{
public:
    int AddString(const std::string& text);
    int GetCount() const;
    // The entry's text; empty for an index outside the list.
    std::string GetText(int index) const;
    void ResetContent();
};
