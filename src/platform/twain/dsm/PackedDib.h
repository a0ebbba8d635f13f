// Pages as native transfers hand them out: a packed device-independent bitmap in a
// global memory handle (header, palette, rows bottom-up, each row padded to 4 bytes,
// the resolution in the pixels-per-metre fields).
//   line art: 1 bit per pixel, palette {black, white}, so a 0 bit is black;
//   gray:     8 bits per pixel, palette the gray ramp 0..255;
//   colour:   24 bits per pixel, blue, green, red.
// Any thread; one writer per page.
#pragma once

#include "platform/memory/GlobalMemory.h"

#include <QImage>

#include <cstdint>

namespace dsm
{

enum class PixelKind
{
    LineArt,
    Gray,
    Colour,
};

// A page ready for transfer. The page owns the handle until it is transferred (the
// receiver frees it then) or dropped (FreePage).
struct PageImage
{
    HGLOBAL dib = nullptr;
    PixelKind kind = PixelKind::Gray;
    int width = 0;
    int height = 0;
    int xDpi = 0;
    int yDpi = 0;
    QImage thumbnail;
};

void FreePage(PageImage& page);

// The widest and the longest page a bitmap may have.
inline constexpr int kMaxDibSide = 1'000'000;

class DibWriter
{
public:
    // Allocates the bitmap; Ok() is false when memory is short or the size is absurd.
    DibWriter(PixelKind kind, int width, int height, int xDpi, int yDpi);
    ~DibWriter();
    DibWriter(const DibWriter&) = delete;
    DibWriter& operator=(const DibWriter&) = delete;

    bool Ok() const { return m_bits != nullptr; }
    // Row y counted from the top. Samples as scanners send them: line art packed 8
    // pixels a byte, first pixel in the high bit, 1 = black; gray one byte a pixel;
    // colour red, green, blue.
    void PutRow(int y, const std::uint8_t* samples);
    // Hands over the finished bitmap; the caller owns it.
    HGLOBAL Release();

private:
    PixelKind m_kind;
    int m_width;
    int m_height;
    std::size_t m_stride = 0;
    HGLOBAL m_handle = nullptr;
    std::uint8_t* m_bits = nullptr;
};

// The side of the thumbnails the source's window shows.
inline constexpr int kThumbnailSide = 160;

// A picture of the bitmap at most `side` pixels high and wide, the right way up.
QImage Thumbnail(HGLOBAL dib, int side);

// Pixels per metre for dots per inch, as the header keeps them.
std::int32_t PelsPerMetre(int dpi);

} // namespace dsm
