// Global memory handles: movable heap blocks behind opaque handles, the way a
// native image transfer hands a packed bitmap from the scanner source to its
// receiver. The receiver locks the handle to read the bytes and frees it when done.
//
// Every function may be called from any thread; a handle's lock count is shared,
// so one handle should be used by one thread at a time. A handle that is not live
// (never allocated, or already freed) is refused without touching memory.
#pragma once

#include "platform/ui/WinTypes.h"

#include <cstddef>

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
using HANDLE = void*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// The largest block GlobalAlloc gives (16 GiB); no bitmap comes near it.
inline constexpr std::size_t kMaxGlobalBlock = std::size_t{1} << 34;

// Allocates a block of `bytes` bytes (0 is allowed and gives an empty block).
// GMEM_ZEROINIT clears it. Returns the block's handle, or null when memory is short or
// the size is above kMaxGlobalBlock;
// the caller owns the handle and releases it with GlobalFree.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);

// Returns the block's first byte and counts one more lock; null for a handle that is
// not live. The pointer stays valid until the handle is freed.
void* GlobalLock(HGLOBAL hMem);

// Counts one lock less. Returns TRUE while the block is still locked, FALSE once the
// count is back at 0 (or for a handle that is not live, or one that was not locked).
BOOL GlobalUnlock(HGLOBAL hMem);

// The block's size in bytes; 0 for a handle that is not live.
std::size_t GlobalSize(HGLOBAL hMem);

// Releases the block, locked or not. Returns null on success and the handle itself
// when it was not live (nothing is released then).
HGLOBAL GlobalFree(HGLOBAL hMem);
