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

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;

// Property sheet wizard buttons.
inline constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112; // 1136
inline constexpr LPARAM PSWIZB_BACK = 1;
inline constexpr LPARAM PSWIZB_NEXT = 2;
inline constexpr LPARAM PSWIZB_FINISH = 4;

// Progress bar.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;     // 1026
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6; // 1030
