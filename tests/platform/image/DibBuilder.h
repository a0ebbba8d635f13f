// Test bitmaps: packed DIBs in global memory handles, built from pixels given top row
// first, with the expected colour of every pixel for comparisons after a round trip.
#pragma once

#include "platform/image/BitmapInfo.h"
#include "platform/memory/GlobalMemory.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_dib
{

struct Rgb
{
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// For Colour and Pack to work, pixels must hold width * height values, and with 8 bits or fewer
// each value must be below palette.size(); neither method checks this.
struct Dib
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 24;
    bool topDown = false;
    std::int32_t ppmX = 0;
    std::int32_t ppmY = 0;
    std::vector<RGBQUAD> palette;
    // One value per pixel, top row first: a palette index for 1, 4 and 8 bits, or
    // 0xRRGGBB for 24 and 32 bits.
    std::vector<std::uint32_t> pixels;

    // The index is y * width + x, counted from the top row whatever topDown says. For 24 and 32
    // bits, 0x123456 gives red 0x12, green 0x34 and blue 0x56.
    Rgb Colour(std::size_t i) const
    {
        const std::uint32_t v = pixels[i];
        if (bits > 8)
        {
            return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v)};
        }
        const RGBQUAD& q = palette[v];
        return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
    }

    // Rows are padded to whole groups of 4 bytes: 203 pixels of 1 bit give (203 + 31) / 32 = 7
    // groups, 28 bytes. Widening width first keeps the product from overflowing 32 bits.
    std::size_t Stride() const { return (std::size_t{width} * bits + 31) / 32 * 4; }

    // The packed bitmap; the caller frees the handle.
    HGLOBAL Pack() const
    {
        const std::size_t header = sizeof(BITMAPINFOHEADER);
        const std::size_t size = header + palette.size() * 4 + Stride() * height;
        // The zero fill matters: pixels of 1 and 4 bits are ORed into their bytes, and row padding
        // is never written.
        HGLOBAL h = GlobalAlloc(GHND, size);
        auto* base = static_cast<std::uint8_t*>(GlobalLock(h));
        BITMAPINFOHEADER info{};
        info.biSize = sizeof info;
        info.biWidth = static_cast<std::int32_t>(width);
        // A negative height marks rows stored top first, so 61 rows become -61.
        info.biHeight =
            topDown ? -static_cast<std::int32_t>(height) : static_cast<std::int32_t>(height);
        info.biPlanes = 1;
        info.biBitCount = bits;
        info.biCompression = BI_RGB;
        info.biXPelsPerMeter = ppmX;
        info.biYPelsPerMeter = ppmY;
        // A palette of 200 colours takes 800 bytes, not the 1024 of a full one, so a reader needs
        // this count to find the first row.
        info.biClrUsed = static_cast<std::uint32_t>(palette.size());
        std::memcpy(base, &info, sizeof info);
        // An empty vector may hand out a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (!palette.empty())
        {
            std::memcpy(base + header, palette.data(), palette.size() * 4);
        }
        std::uint8_t* rows = base + header + palette.size() * 4;
        for (std::uint32_t y = 0; y < height; ++y)
        {
            // Bottom-up bitmaps start with the lowest row: of 61 rows, the top one (y = 0) goes to
            // slot 60.
            std::uint8_t* row = rows + (topDown ? y : height - 1 - y) * Stride();
            for (std::uint32_t x = 0; x < width; ++x)
            {
                const std::uint32_t v = pixels[std::size_t{y} * width + x];
                switch (bits)
                {
                case 1:
                    // The leftmost pixel takes the highest bit: x = 10 is byte 1, shifted by 5.
                    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (v << (7 - x % 8)));
                    break;
                case 4:
                    // Even columns take the upper half of the byte: x = 5 is the lower half of
                    // byte 2.
                    row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (v << (x % 2 ? 0 : 4)));
                    break;
                case 8:
                    row[x] = static_cast<std::uint8_t>(v);
                    break;
                default:
                {
                    const std::size_t step = bits / 8;
                    // Bytes are stored blue, green, red, so 0x123456 becomes 56 34 12.
                    row[x * step] = static_cast<std::uint8_t>(v);
                    row[x * step + 1] = static_cast<std::uint8_t>(v >> 8);
                    row[x * step + 2] = static_cast<std::uint8_t>(v >> 16);
                    if (step == 4)
                    {
                        row[x * step + 3] = 0xA5; // unused byte, must not leak into pixels
                    }
                }
                }
            }
        }
        GlobalUnlock(h);
        return h;
    }
};

inline std::vector<RGBQUAD> GrayRamp()
{
    std::vector<RGBQUAD> ramp(256);
    for (int i = 0; i < 256; ++i)
    {
        // The three channels equal the index, so a pixel value is its own brightness.
        const auto v = static_cast<std::uint8_t>(i);
        ramp[static_cast<std::size_t>(i)] = RGBQUAD{v, v, v, 0};
    }
    return ramp;
}

// A pattern with structure and noise, so that predictor and compressor both work.
inline Dib Pattern(std::uint16_t bits, std::uint32_t width, std::uint32_t height,
                   std::vector<RGBQUAD> palette)
{
    Dib dib;
    dib.width = width;
    dib.height = height;
    dib.bits = bits;
    dib.palette = std::move(palette);
    // A fixed start value gives the same bitmap on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // The product is meant to wrap at 32 bits, which is well defined for unsigned numbers.
            // The noise comes from bits 16 to 23, as the low bits of such a generator repeat after
            // few steps.
            seed = seed * 1103515245 + 12345;
            const std::uint32_t noise = (seed >> 16) & 0xFF;
            std::uint32_t v = 0;
            if (bits == 1)
            {
                // Blocks of 3 by 5 pixels form diagonal bands of ones, and noise below 8, about 3
                // pixels in 100, adds single dots.
                v = ((x / 3 + y / 5) % 3 == 0 || noise < 8) ? 1 : 0;
            }
            else if (bits <= 8)
            {
                // The remainder keeps the index inside the palette, which must not be empty. With
                // 200 colours, x = 130, y = 76 and a noise part of 4 give 1142, so index 142.
                v = (x * 7 + y * 3 + noise % 5) % static_cast<std::uint32_t>(dib.palette.size());
            }
            else
            {
                // Red rises with x, green with y, and blue is pure noise. The mask keeps each
                // channel to 8 bits: x = 60 gives 300 for red before noise, which becomes 44 and
                // does not spill over.
                v = ((x * 5 + noise % 3) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | (noise & 0xFF);
            }
            dib.pixels.push_back(v);
        }
    }
    return dib;
}

} // namespace testing_dib
