// Window classes: a name, a cursor and a background, so that a control can make its
// own window of its class (CWnd::Create). User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

inline constexpr UINT CS_GLOBALCLASS = 0x4000;
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int WHITE_BRUSH = 0;

struct WNDCLASS
{
    UINT style = 0;
    const char* lpszClassName = nullptr;
    int hCursor = IDC_ARROW;         // an IDC_ cursor
    int hbrBackground = WHITE_BRUSH; // a stock brush
};

// FALSE when a class of that name exists already (or the name is missing).
BOOL AfxRegisterClass(const WNDCLASS* lpWndClass);
