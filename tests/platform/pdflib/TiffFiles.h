// Test page images in any TIFF layout, written with libtiff, with a pixel pattern that
// depends on position and sample so that swapped, shifted or flipped data shows.
#pragma once

#include "support/FileText.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace testing_tiff
{

// Builds TIFF files on disk from a plain description and gives tests two ways to work on them
// afterwards: spoiling part of one strip's coded data, and reading the pixels back as RGBA. Write
// turns a Layout into libtiff tags, then packs rows of values from Sample into strips or tiles,
// and writes the directory last. Those values depend on the Layout and the position alone, so
// equal layouts give equal pixels. Calls share no state but the file at the path, so a file must
// have been written before it can be damaged or read.
struct Layout
{
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    std::uint32_t rowsPerStrip = 0; // 0: one strip
    std::uint32_t tile = 0;         // tile edge; 0: strips
    float dpi = 0;                  // 0: no resolution
    std::uint16_t unit = RESUNIT_INCH;
    // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA: the last sample is alpha.
    std::uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;
    float yDpi = 0; // 0: as dpi
};

// Works for 1 to 16 bits, since the result has to fit 16. At 8 bits, x 2, y 1 and sample 1 give 74
// + 11 + 101 + 2 = 188; at 4 bits the same place gives 188 % 16 = 12.
inline std::uint16_t Sample(const Layout& l, std::uint32_t x, std::uint32_t y, std::uint16_t s)
{
    if (l.bits == 1)
    {
        // The divisions make blocks three pixels wide and two rows high: for sample 0 in row 0, x
        // 0 to 2 are 1, x 3 to 8 are 0 and x 9 starts again with 1.
        return ((x / 3 + y / 2 + s) % 3 == 0) ? 1 : 0;
    }
    const std::uint32_t max = (1U << l.bits) - 1;
    return static_cast<std::uint16_t>((x * 37 + y * 11 + s * 101 + (x * y) % 7) % (max + 1));
}

using testsupport::ReadFile;

// Writes the layout's pattern (`mode` "wl" little-endian, "wb" big-endian, "w" the
// machine's order); false when libtiff refuses.
inline bool Write(const std::string& path, const Layout& l, const char* mode = "w")
{
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (t == nullptr)
    {
        return false;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_ORIENTATION, l.orientation);
    TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
    // The predictor tag belongs to the codec, so it can be set only after the compression, and
    // only for a codec that knows it.
    if (l.predictor != PREDICTOR_NONE)
    {
        TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
    }
    if (l.compression == COMPRESSION_JPEG)
    {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        if (l.photometric == PHOTOMETRIC_YCBCR)
        {
            // Has libtiff take RGB samples and convert them to YCbCr itself, so that the rows
            // packed below need no conversion or subsampling.
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    if (l.dpi > 0)
    {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, l.dpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, l.yDpi > 0 ? l.yDpi : l.dpi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, l.unit);
    }
    if (l.alpha != EXTRASAMPLE_UNSPECIFIED)
    {
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &l.alpha);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE)
    {
        // libtiff reads 2^bits entries from each of the three arrays: 16 at 4 bits, 256 at 8.
        const std::size_t n = std::size_t{1} << l.bits;
        std::vector<std::uint16_t> r(n), g(n), b(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            // Colour map entries have 16 bits; times 257 puts an 8-bit value in both bytes, so 255
            // becomes 65535. Entry 1 is 53, 254, 17 before that.
            r[i] = static_cast<std::uint16_t>((i * 53 % 256) * 257);
            g[i] = static_cast<std::uint16_t>((255 - i % 256) * 257);
            b[i] = static_cast<std::uint16_t>((i * 17 % 256) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Three separate samples are written as three planes of one sample a pixel, three contiguous
    // ones as one plane of three.
    const std::uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    const std::uint16_t perPixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;
    auto packRow = [&](std::uint32_t y, std::uint16_t plane, std::uint32_t x0, std::uint32_t w,
                       std::vector<std::uint8_t>& row)
    {
        // Rows end on a whole byte: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, the unused
        // bits staying 0.
        const std::size_t bytes = (std::size_t{w} * perPixel * l.bits + 7) / 8;
        row.assign(bytes, 0);
        std::size_t bit = 0;
        for (std::uint32_t x = x0; x < x0 + w; ++x)
        {
            for (std::uint16_t s = 0; s < perPixel; ++s)
            {
                const std::uint16_t sample = l.planar == PLANARCONFIG_SEPARATE ? plane : s;
                // Tiles at the right and bottom edge may reach beyond the image; what lies outside
                // is filled with 0.
                const std::uint16_t v = x < l.width && y < l.height ? Sample(l, x, y, sample) : 0;
                if (l.bits == 16)
                {
                    // libtiff expects 16-bit samples in the machine's order and swaps them itself
                    // when the file's order differs.
                    std::uint16_t native = v;
                    std::memcpy(&row[bit / 8], &native, 2);
                }
                else
                {
                    // Highest bit first: a 4-bit value 5 that starts at bit 4 sets bits 5 and 7 of
                    // the row, which is 0x05 in its first byte.
                    for (int b = l.bits - 1; b >= 0; --b, ++bit)
                    {
                        if ((v >> b) & 1)
                        {
                            row[bit / 8] =
                                static_cast<std::uint8_t>(row[bit / 8] | (0x80 >> (bit % 8)));
                        }
                    }
                    // The loop above has already moved `bit` on; the step of 16 below is for
                    // 16-bit samples only.
                    continue;
                }
                bit += 16;
            }
        }
    };
    bool ok = true;
    std::vector<std::uint8_t> row;
    if (l.tile > 0)
    {
        // TIFF wants tile edges in multiples of 16. The default 64 x 48 with an edge of 16 gives 4
        // x 3 tiles per plane.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
        std::vector<std::uint8_t> tile;
        for (std::uint16_t plane = 0; plane < planes; ++plane)
        {
            for (std::uint32_t ty = 0; ty < l.height; ty += l.tile)
            {
                for (std::uint32_t tx = 0; tx < l.width; tx += l.tile)
                {
                    tile.clear();
                    for (std::uint32_t y = ty; y < ty + l.tile; ++y)
                    {
                        packRow(y, plane, tx, l.tile, row);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    // After the first failure `ok` keeps further tiles from being written, and the
                    // failure reaches the caller.
                    ok = ok && TIFFWriteTile(t, tile.data(), tx, ty, 0, plane) >= 0;
                }
            }
        }
    }
    else
    {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip == 0 ? l.height : l.rowsPerStrip);
        const std::uint32_t perStrip = l.rowsPerStrip == 0 ? l.height : l.rowsPerStrip;
        std::vector<std::uint8_t> strip;
        for (std::uint16_t plane = 0; plane < planes; ++plane)
        {
            for (std::uint32_t first = 0; first < l.height; first += perStrip)
            {
                strip.clear();
                // The last strip may be shorter: 48 rows at 7 per strip make six strips of 7 and
                // one of 6, and only the rows packed are passed on.
                for (std::uint32_t y = first; y < std::min(first + perStrip, l.height); ++y)
                {
                    packRow(y, plane, 0, l.width, row);
                    strip.insert(strip.end(), row.begin(), row.end());
                }
                // Strips are numbered through one plane after the other: with 7 strips per plane,
                // plane 1 begins at strip 7.
                ok = ok && TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, first, plane), strip.data(),
                                                 static_cast<tmsize_t>(strip.size())) >= 0;
            }
        }
    }
    // Written explicitly because TIFFClose has no result through which a failure could be seen.
    ok = ok && TIFFWriteDirectory(t) == 1;
    TIFFClose(t);
    return ok;
}

// XORs `count` bytes of strip `strip` from its middle on, so that its coded data is
// damaged; false when the file has no such strip.
inline bool DamageStrip(const std::string& path, std::uint32_t strip = 0, std::size_t count = 16)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
    {
        return false;
    }
    // Both are taken before the handle is closed, and the file is rewritten only after that.
    const std::uint64_t offset = TIFFGetStrileOffset(t, strip);
    const std::uint64_t length = TIFFGetStrileByteCount(t, strip);
    TIFFClose(t);
    std::string bytes = ReadFile(path);
    if (length < 4 || offset + length > bytes.size())
    {
        return false;
    }
    // With offset 8, length 100 and count 16, bytes 58 to 73 change. The loop also stops at the
    // strip's end, so what follows the strip stays as it was.
    const std::size_t from = static_cast<std::size_t>(offset + length / 2);
    for (std::size_t i = from; i < from + count && i < offset + length; ++i)
    {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // Buffered data may fail to reach the disk only at fclose, so both results count. The file
    // keeps its length, and the offsets in its directory stay valid.
    const bool ok = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return (out == nullptr || std::fclose(out) == 0) && ok;
}

// The file's pixels as libtiff's RGBA reader gives them, top row first (0xAABBGGRR).
inline std::vector<std::uint32_t> ReadRgba(const std::string& path, std::uint32_t& width,
                                           std::uint32_t& height)
{
    std::vector<std::uint32_t> raster;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
    {
        return raster;
    }
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    raster.resize(std::size_t{width} * height);
    // Top-left orientation puts pixel x, y at y * width + x. The final 0 lets libtiff go on past
    // decoding errors, so a damaged strip need not lead to an empty result.
    if (TIFFReadRGBAImageOriented(t, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1)
    {
        raster.clear();
    }
    TIFFClose(t);
    return raster;
}

} // namespace testing_tiff
