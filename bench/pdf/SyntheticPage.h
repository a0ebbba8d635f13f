// Letter pages as a scanner hands them over, for the benchmarks: packed bitmaps in
// global memory handles, with paper noise, lines of text-like strokes and, in colour,
// a photograph-like area. Deterministic for a given seed.
#pragma once

#include "platform/memory/GlobalMemory.h"

#include <cstdint>

namespace bench
{

enum class PageKind
{
    BlackWhite, // 1 bit, palette black then white
    Gray,       // 8 bits, gray ramp palette
    Colour      // 24 bits
};

// A bottom-up packed bitmap of width × height pixels at dpi dots per inch. The caller
// owns the handle and frees it with GlobalFree; null when memory is short.
HGLOBAL MakeSyntheticPage(PageKind kind, std::uint32_t width, std::uint32_t height,
                          std::uint32_t dpi, std::uint32_t seed);

} // namespace bench
