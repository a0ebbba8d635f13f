// The header of a packed device-independent bitmap (DIB) as native image transfers
// deliver it: this header, then the palette, then the rows. Rows run bottom-up when
// biHeight is positive and top-down when it is negative; each row is padded to a
// multiple of 4 bytes. 24-bit pixels are stored blue, green, red.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER
{
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD
{
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);
