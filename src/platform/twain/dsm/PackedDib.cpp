/*
 * Builds a page's bitmap row by row in one global memory block, and reads such a block back to
 * draw its thumbnail. The DibWriter constructor sizes the block, writes header and palette and
 * leaves it locked, so that PutRow can write through m_bits. Release unlocks the block and gives
 * it away; a writer destroyed before that frees it. Thumbnail depends on the exact layout the
 * constructor writes.
 */
#include "platform/twain/dsm/PackedDib.h"

#include "platform/image/BitmapInfo.h"

#include <cmath>
#include <cstring>

namespace dsm
{

namespace
{

int BitsPerPixel(PixelKind kind)
{
    switch (kind)
    {
    case PixelKind::LineArt: return 1;
    case PixelKind::Gray: return 8;
    case PixelKind::Colour: return 24;
    }
    return 8;
}

int PaletteEntries(PixelKind kind)
{
    return kind == PixelKind::LineArt ? 2 : kind == PixelKind::Gray ? 256 : 0;
}

} // namespace

std::int32_t PelsPerMetre(int dpi)
{
    // An inch is 0.0254 m, so 300 dpi gives 11811.02, stored as 11811.
    return static_cast<std::int32_t>(std::lround(dpi / 0.0254));
}

void FreePage(PageImage& page)
{
    // Clearing the handle makes a second call on the same page do nothing; the thumbnail and the
    // sizes stay.
    if (page.dib != nullptr)
    {
        GlobalFree(page.dib);
        page.dib = nullptr;
    }
}

DibWriter::DibWriter(PixelKind kind, int width, int height, int xDpi, int yDpi)
    : m_kind(kind), m_width(width), m_height(height)
{
    // A refused size, like a failed allocation below, leaves m_handle and m_bits null: Ok() is
    // then false, PutRow ignores its rows and Release returns null.
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide)
    {
        return;
    }
    // Rounds the row's bits up to whole 32-bit words. Ten colour pixels are 240 bits, (240 + 31) /
    // 32 = 8 words, so 32 bytes, of which the last 2 are padding.
    m_stride = ((static_cast<std::size_t>(width) * static_cast<std::size_t>(BitsPerPixel(kind)) + 31) / 32) * 4;
    const std::size_t paletteBytes = static_cast<std::size_t>(PaletteEntries(kind)) * sizeof(RGBQUAD);
    const std::size_t imageBytes = m_stride * static_cast<std::size_t>(height);
    m_handle = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + paletteBytes + imageBytes);
    if (m_handle == nullptr)
    {
        return;
    }
    auto* block = static_cast<std::uint8_t*>(GlobalLock(m_handle));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(BitsPerPixel(kind));
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<std::uint32_t>(imageBytes);
    header.biXPelsPerMeter = PelsPerMetre(xDpi);
    header.biYPelsPerMeter = PelsPerMetre(yDpi);
    header.biClrUsed = static_cast<std::uint32_t>(PaletteEntries(kind));
    header.biClrImportant = 0;
    std::memcpy(block, &header, sizeof header);
    auto* palette = reinterpret_cast<RGBQUAD*>(block + sizeof header);
    const int entries = PaletteEntries(kind);
    for (int i = 0; i < entries; ++i)
    {
        // Line art: entry 0 black, entry 1 white; gray: the ramp.
        const auto level = static_cast<std::uint8_t>(kind == PixelKind::LineArt ? i * 255 : i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
    m_bits = block + sizeof header + paletteBytes;
    // The padding bytes of each row are zero.
    std::memset(m_bits, 0, imageBytes);
}

DibWriter::~DibWriter()
{
    if (m_handle != nullptr)
    {
        GlobalUnlock(m_handle);
        GlobalFree(m_handle);
    }
}

void DibWriter::PutRow(int y, const std::uint8_t* samples)
{
    if (m_bits == nullptr || y < 0 || y >= m_height)
    {
        return;
    }
    // Rows are stored bottom-up: in a page of 100 rows, y = 0 goes to stored row 99 and y = 99 to
    // the start of the bits.
    std::uint8_t* row = m_bits + m_stride * static_cast<std::size_t>(m_height - 1 - y);
    const auto width = static_cast<std::size_t>(m_width);
    switch (m_kind)
    {
    case PixelKind::LineArt:
    {
        // Scanners send 1 for black; the palette makes 0 black.
        const std::size_t bytes = (width + 7) / 8;
        for (std::size_t i = 0; i < bytes; ++i)
        {
            row[i] = static_cast<std::uint8_t>(~samples[i]);
        }
        if (width % 8 != 0)
        {
            // The inversion also set unused bits of the last byte, which must stay zero like the
            // padding. With a width of 10, two pixels are left: 0xFF00 >> 2 is 0x3FC0, whose low
            // byte 0xC0 keeps just the top two bits.
            row[bytes - 1] = static_cast<std::uint8_t>(row[bytes - 1] & (0xFF00u >> (width % 8)));
        }
        break;
    }
    case PixelKind::Gray:
        std::memcpy(row, samples, width);
        break;
    case PixelKind::Colour:
        for (std::size_t x = 0; x < width; ++x)
        {
            row[3 * x] = samples[3 * x + 2];
            row[3 * x + 1] = samples[3 * x + 1];
            row[3 * x + 2] = samples[3 * x];
        }
        break;
    }
}

// Both members are cleared, so the destructor does not free what the caller now owns, and a later
// PutRow or Release has no effect.
HGLOBAL DibWriter::Release()
{
    HGLOBAL handle = m_handle;
    if (handle != nullptr)
    {
        GlobalUnlock(handle);
    }
    m_handle = nullptr;
    m_bits = nullptr;
    return handle;
}

QImage Thumbnail(HGLOBAL dib, int side)
{
    const auto* block = static_cast<const std::uint8_t*>(GlobalLock(dib));
    if (block == nullptr)
    {
        return {};
    }
    BITMAPINFOHEADER header{};
    std::memcpy(&header, block, sizeof header);
    // The rows are found through biClrUsed, which the constructor sets to the real number of
    // palette entries (2, 256 or 0). A bitmap that has a palette but leaves this field 0 would be
    // read from the wrong place.
    const std::uint8_t* bits = block + header.biSize + header.biClrUsed * sizeof(RGBQUAD);
    const std::size_t stride = ((static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
    QImage::Format format = header.biBitCount == 1   ? QImage::Format_Mono
                            : header.biBitCount == 8 ? QImage::Format_Grayscale8
                                                     : QImage::Format_BGR888;
    // A view of the rows as stored (bottom-up); scaled first, flipped then, so that only
    // the small picture is copied twice.
    QImage view(bits, header.biWidth, header.biHeight, static_cast<qsizetype>(stride), format);
    if (format == QImage::Format_Mono)
    {
        view.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    // The view only borrows the locked block. The conversion to RGB32, a format none of the views
    // has, gives the result pixels of its own, so it outlives the unlock below.
    QImage small = view.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation)
                       .mirrored(false, true)
                       .convertToFormat(QImage::Format_RGB32);
    GlobalUnlock(dib);
    return small;
}

} // namespace dsm
