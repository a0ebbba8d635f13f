/*
 * Draws a page in two passes over one random sequence. The first marks text-like strokes in a mask
 * of one byte per pixel; the second turns the mask into pixels of the requested depth, adding
 * noise and, in colour, a photograph area. Since the mask is finished before the kind matters, the
 * same seed, size and dpi give the same text in all three kinds. The order of the random draws is
 * part of the result: an added or moved draw changes everything after it.
 */
#include "SyntheticPage.h"

#include "platform/image/BitmapInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace bench
{
namespace
{

// A xorshift generator. Zero would repeat forever, but a nonzero state never turns into zero, so
// only the starting value matters.
struct Random
{
    std::uint32_t state;
    std::uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

} // namespace

HGLOBAL MakeSyntheticPage(PageKind kind, std::uint32_t width, std::uint32_t height,
                          std::uint32_t dpi, std::uint32_t seed)
{
    // The added 1 gives seed 0 the state 1 instead of the stuck state zero.
    Random random{seed * 2654435761U + 1};
    // Ink coverage first: text lines of word-like runs of strokes.
    std::vector<std::uint8_t> ink(std::size_t{width} * height, 0);
    // The margin is one inch. Both sides must be longer than that, because the subtractions below
    // are unsigned, and dpi must be at least 18 or the stroke height's modulus becomes zero.
    const std::uint32_t margin = dpi;
    const std::uint32_t lineHeight = dpi / 6;
    // At 300 dpi and 3300 rows a line is 50 rows high, and the tops run from 300 to 2900: 53
    // lines.
    for (std::uint32_t top = margin; top + lineHeight < height - margin; top += lineHeight)
    {
        std::uint32_t x = margin + random.Next() % (dpi / 4);
        while (x < width - margin)
        {
            const std::uint32_t word = dpi / 6 + random.Next() % (dpi / 2);
            for (std::uint32_t stroke = x; stroke < std::min(x + word, width - margin);)
            {
                const std::uint32_t w = 2 + random.Next() % (dpi / 60 + 2);
                const std::uint32_t h = lineHeight / 3 + random.Next() % (lineHeight / 3);
                // Strokes of one line differ in height but share a baseline. At 300 dpi they are
                // 16 to 31 rows high and all end just above row top + 38.
                const std::uint32_t y0 = top + lineHeight - lineHeight / 4 - h;
                for (std::uint32_t y = y0; y < y0 + h; ++y)
                {
                    // The last stroke of a word may run past the word's end, but it is cut at the
                    // right margin.
                    std::memset(&ink[std::size_t{y} * width + stroke], 1,
                                std::min(w, width - margin - stroke));
                }
                stroke += w + 1 + random.Next() % (dpi / 40 + 2);
            }
            x += word + dpi / 12;
        }
    }

    const std::uint32_t bits = kind == PageKind::BlackWhite ? 1 : kind == PageKind::Gray ? 8 : 24;
    const std::uint32_t colours = bits == 24 ? 0 : (1U << bits);
    // Rows are padded to a multiple of four bytes: 2550 pixels take 320 bytes at 1 bit and 7652 at
    // 24 bits, two of them padding.
    const std::size_t stride = (std::size_t{width} * bits + 31) / 32 * 4;
    const std::size_t bytes = sizeof(BITMAPINFOHEADER) + colours * 4 + stride * height;
    // GHND zeroes the block. The 1-bit branch relies on this, since it only sets bits for white
    // and leaves black as it is.
    HGLOBAL handle = GlobalAlloc(GHND, bytes);
    if (handle == nullptr)
    {
        return nullptr;
    }
    auto* base = static_cast<std::uint8_t*>(GlobalLock(handle));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<std::int32_t>(width);
    header.biHeight = static_cast<std::int32_t>(height);
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(bits);
    header.biCompression = BI_RGB;
    // The header wants pixels per metre: 300 dpi gives 11811.
    header.biXPelsPerMeter = header.biYPelsPerMeter =
        static_cast<std::int32_t>(std::lround(dpi / 0.0254));
    std::memcpy(base, &header, sizeof header);
    auto* palette = reinterpret_cast<RGBQUAD*>(base + sizeof header);
    for (std::uint32_t i = 0; i < colours; ++i)
    {
        const auto v = static_cast<std::uint8_t>(colours == 2 ? i * 255 : i);
        palette[i] = RGBQUAD{v, v, v, 0};
    }
    std::uint8_t* rows = base + sizeof header + colours * 4;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        // Rows are stored bottom-up, so the top row, y = 0, goes last in memory.
        std::uint8_t* row = rows + std::size_t{height - 1 - y} * stride;
        const std::uint8_t* inkRow = &ink[std::size_t{y} * width];
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // Drawn once per pixel whatever the kind; the colour branch takes its channels' noise
            // from different bits of it.
            const std::uint32_t r = random.Next();
            if (kind == PageKind::BlackWhite)
            {
                // Line art: ink is black (palette entry 0), a rare speck of dust.
                const bool black = inkRow[x] != 0 || (r % 4096) == 0;
                if (!black)
                {
                    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80U >> (x % 8)));
                }
                continue;
            }
            // Paper at 236 with the scanner's noise of a few levels; ink near 30.
            int level =
                inkRow[x] != 0 ? 30 + static_cast<int>(r % 12) : 236 + static_cast<int>(r % 5) - 2;
            if (kind == PageKind::Gray)
            {
                row[x] = static_cast<std::uint8_t>(level);
                continue;
            }
            int red = level, green = level, blue = level;
            const bool inPhoto =
                x > width / 2 && y > height / 2 && x < width - margin && y < height - margin;
            // Tested before the ink, so the photograph in the lower right quarter covers any text
            // there.
            if (inPhoto)
            {
                const double fx = x * 6.0 / width, fy = y * 6.0 / height;
                red = static_cast<int>(128 + 100 * std::sin(fx + fy)) + static_cast<int>(r % 7);
                green = static_cast<int>(128 + 90 * std::cos(fx * 1.3)) +
                        static_cast<int>((r >> 8) % 7);
                blue = static_cast<int>(128 + 80 * std::sin(fy * 1.7)) +
                       static_cast<int>((r >> 16) % 7);
            }
            else if (inkRow[x] != 0 && (y / (dpi / 2)) % 5 == 0)
            {
                // Bands half an inch high repeat every 2.5 inches: at 300 dpi, rows 750 to 899 are
                // one.
                red = 30, green = 40, blue = 160; // a blue-ink heading
            }
            else
            {
                green += static_cast<int>((r >> 8) % 3) - 1;
                blue += static_cast<int>((r >> 16) % 3) - 1 - 6; // slightly warm paper
            }
            // 24-bit bitmaps store blue first, then green and red.
            row[x * 3 + 0] = static_cast<std::uint8_t>(std::clamp(blue, 0, 255));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(green, 0, 255));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(red, 0, 255));
        }
    }
    GlobalUnlock(handle);
    return handle;
}

} // namespace bench
