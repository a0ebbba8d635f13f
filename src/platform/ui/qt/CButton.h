// A push button or check box. User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

class CButton : public CWnd
{
public:
    // BST_CHECKED or BST_UNCHECKED; push buttons are never checked.
    int GetCheck() const;
    void SetCheck(int nCheck);
};
