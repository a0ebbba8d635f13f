// Pictures that other programs make, as the Image Files source and the PDF library
// meet them: transparency, the eight orientations and damaged data, each with what a
// page must show.
#pragma once

#include "TiffFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace testing_tiff
{

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The pattern pixel of `l` over white paper, as a person sees it printed: a colour
// with alpha a covers a / 255 of the paper (premultiplied when the alpha is
// associated).
inline Rgb OnWhite(const Layout& l, std::uint32_t x, std::uint32_t y)
{
    const std::uint16_t colours = static_cast<std::uint16_t>(l.samples - (l.alpha ? 1 : 0));
    const int a = l.alpha ? Sample(l, x, y, colours) : 255;
    auto channel = [&](std::uint16_t s)
    {
        const int c = Sample(l, x, y, s);
        const double covered = l.alpha == EXTRASAMPLE_ASSOCALPHA ? c : c * a / 255.0;
        return std::min(255, static_cast<int>(std::lround(covered + 255 - a)));
    };
    if (colours == 1)
    {
        const int v = l.photometric == PHOTOMETRIC_MINISWHITE ? 255 - channel(0) : channel(0);
        return {v, v, v};
    }
    return {channel(0), channel(1), channel(2)};
}

// The transparent layouts: RGBA either way, gray with alpha.
inline std::vector<std::pair<const char*, Layout>> TransparentLayouts()
{
    Layout rgba{.width = 40, .height = 24, .samples = 4, .alpha = EXTRASAMPLE_UNASSALPHA};
    Layout premultiplied = rgba;
    premultiplied.alpha = EXTRASAMPLE_ASSOCALPHA;
    Layout grayAlpha{.width = 40,
                     .height = 24,
                     .samples = 2,
                     .photometric = PHOTOMETRIC_MINISBLACK,
                     .alpha = EXTRASAMPLE_UNASSALPHA};
    return {{"RGBA", rgba}, {"RGBA, premultiplied", premultiplied}, {"gray and alpha", grayAlpha}};
}

// A 3 x 2 picture stored as A B C over D E F, and how it is seen under each orientation.
inline constexpr std::array<Rgb, 6> kStored = {
    Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 0}, Rgb{0, 255, 255}, Rgb{255, 0, 255}};

struct Seen
{
    int orientation;
    int width, height;
    const char* rows; // the stored pixels' letters, row by row
};

inline constexpr Seen kSeen[] = {
    {1, 3, 2, "ABCDEF"}, {2, 3, 2, "CBAFED"}, {3, 3, 2, "FEDCBA"}, {4, 3, 2, "DEFABC"},
    {5, 2, 3, "ADBECF"}, {6, 2, 3, "DAEBFC"}, {7, 2, 3, "FCEBDA"}, {8, 2, 3, "CFBEAD"},
};

inline Rgb SeenPixel(const Seen& seen, int x, int y)
{
    return kStored[static_cast<std::size_t>(seen.rows[y * seen.width + x] - 'A')];
}

// The 3 x 2 picture with `orientation`, 100 dpi across its stored rows and 200 down.
inline bool WriteOriented(const std::string& path, int orientation)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
    {
        return false;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0F);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0F);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    unsigned char pixels[18];
    for (std::size_t i = 0; i < 6; ++i)
    {
        pixels[i * 3] = static_cast<unsigned char>(kStored[i].r);
        pixels[i * 3 + 1] = static_cast<unsigned char>(kStored[i].g);
        pixels[i * 3 + 2] = static_cast<unsigned char>(kStored[i].b);
    }
    const bool ok = TIFFWriteEncodedStrip(t, 0, pixels, sizeof pixels) > 0 && TIFFWriteDirectory(t) == 1;
    TIFFClose(t);
    return ok;
}

// A TIFF whose directory declares width x height 8-bit gray pixels in strips of
// rowsPerStrip rows (0: one strip), the first of them the given coded bytes.
inline bool WriteStrip(const std::string& path, std::uint32_t width, std::uint32_t height,
                       std::uint16_t compression, const std::string& strip,
                       std::uint32_t rowsPerStrip = 0)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
    {
        return false;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip == 0 ? height : rowsPerStrip);
    const bool ok = TIFFWriteRawStrip(t, 0, const_cast<char*>(strip.data()),
                                      static_cast<tmsize_t>(strip.size())) > 0 &&
                    TIFFWriteDirectory(t) == 1;
    TIFFClose(t);
    return ok;
}

// A TIFF whose directory declares width x height gray pixels over `bytes` bytes of data.
inline bool WriteClaim(const std::string& path, std::uint32_t width, std::uint32_t height,
                       std::uint16_t compression, std::size_t bytes)
{
    return WriteStrip(path, width, height, compression, std::string(bytes, '\x01'));
}

// The first `keep` bytes of the file, the rest cut off.
inline bool CutShort(const std::string& path, std::size_t keep)
{
    const std::string bytes = ReadFile(path);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const std::size_t n = std::min(keep, bytes.size());
    const bool ok = out != nullptr && std::fwrite(bytes.data(), 1, n, out) == n;
    return (out == nullptr || std::fclose(out) == 0) && ok;
}

} // namespace testing_tiff
