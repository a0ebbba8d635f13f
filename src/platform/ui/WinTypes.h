// The few Windows-shaped scalar types and message numbers that the program's own
// logic is written in. Plain data, no GUI library: the engine includes this too.
#pragma once

#include <cstdint>

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window handle: an opaque number of a live window (see Window.h).
struct HWND__;
using HWND = HWND__*;
// Pictures and icons the ui layer loads from the resources; opaque here.
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HICON__;
using HICON = HICON__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_USER = 0x0400;

// A queued message as the pre-translation of a window sees it.
struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// WM_COMMAND carries the control id in the low word of wParam, the notification
// code in the high word and the control's window in lParam.
constexpr WPARAM MAKEWPARAM(UINT low, UINT high)
{
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr UINT LOWORD(WPARAM value)
{
    return static_cast<UINT>(value & 0xFFFFu);
}
constexpr UINT HIWORD(WPARAM value)
{
    return static_cast<UINT>((value >> 16) & 0xFFFFu);
}

// Notification codes of WM_COMMAND.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;

// A rectangle as Windows keeps it: right and bottom lie just outside.
struct RECT
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};
constexpr bool IsRectEmpty(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// Colours are 0x00BBGGRR.
using COLORREF = DWORD;
constexpr COLORREF RGB(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<COLORREF>((red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16));
}
constexpr unsigned GetRValue(COLORREF colour)
{
    return colour & 0xFFu;
}
constexpr unsigned GetGValue(COLORREF colour)
{
    return (colour >> 8) & 0xFFu;
}
constexpr unsigned GetBValue(COLORREF colour)
{
    return (colour >> 16) & 0xFFu;
}

// Property sheet wizard buttons.
inline constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112; // 1136
inline constexpr LPARAM PSWIZB_BACK = 1;
inline constexpr LPARAM PSWIZB_NEXT = 2;
inline constexpr LPARAM PSWIZB_FINISH = 4;
inline constexpr UINT PSH_WIZARD = 0x00000020;
inline constexpr UINT PSH_WIZARD97 = 0x00002000;
inline constexpr UINT PSH_WATERMARK = 0x00008000;
inline constexpr UINT PSH_USEHBMWATERMARK = 0x00010000;
inline constexpr UINT PSH_HEADER = 0x00080000;
inline constexpr UINT PSH_USEHBMHEADER = 0x00100000;
inline constexpr UINT PSP_HIDEHEADER = 0x00000800;
inline constexpr UINT PSP_USEHEADERTITLE = 0x00001000;
inline constexpr UINT PSP_USEHEADERSUBTITLE = 0x00002000;
// The results DoModal gives for a wizard.
inline constexpr int ID_WIZFINISH = 0x3025;

// Progress bar.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;     // 1026
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6; // 1030
