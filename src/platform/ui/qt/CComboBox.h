// A combo box. A sorted box keeps its list in the order of a comparison that ignores
// case, as Windows sorts. The window text is the edit field's text (or the selected
// entry's, for a drop-down list). User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

inline constexpr int CB_ERR = -1;

class CComboBox : public CWnd
{
public:
    // Adds the entry and returns its index.
    int AddString(const std::string& text);
    int GetCount() const;
    int GetCurSel() const;
    // Selects the entry (the edit field shows it); -1 clears the selection.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    void ResetContent();
};
