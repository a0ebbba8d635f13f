// A decoded picture as libtiff's RGBA reader gives it (one 0xAABBGGRR word a pixel,
// the colour premultiplied by its alpha), turned into what a page shows: the rows as
// the file's orientation says they are seen, and every transparent pixel laid on white
// paper.
//
// Any thread; nothing is shared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::image
{

struct RgbaRaster
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels; // top row first
};

// The pixel over white. A premultiplied colour gains what its alpha leaves uncovered;
// a straight one covers alpha / 255 of the paper. The result is opaque.
inline std::uint32_t OnWhite(std::uint32_t pixel, bool premultiplied)
{
    const std::uint32_t alpha = pixel >> 24;
    std::uint32_t out = 0xFF000000U;
    for (int shift = 0; shift < 24; shift += 8)
    {
        std::uint32_t channel = (pixel >> shift) & 0xFF;
        if (!premultiplied)
        {
            channel = (channel * alpha + 127) / 255;
        }
        out |= std::min<std::uint32_t>(channel + 255 - alpha, 255) << shift;
    }
    return out;
}

// Lays every pixel of the raster on white. libtiff's RGBA reader premultiplies colour
// samples with unassociated alpha, but gives gray ones with it straight.
void LayOnWhite(RgbaRaster& raster, bool premultiplied);

// The raster as it is seen: `stored` holds the rows as they are stored in the file (its
// first stored row first, each from its first stored column), `orientation` is the TIFF
// or EXIF orientation (1 to 8; anything else counts as 1). Orientations 5 to 8 swap
// width and height. Raises std::bad_alloc.
RgbaRaster Oriented(const RgbaRaster& stored, int orientation);

// True for the orientations that swap width and height (and so the two resolutions).
inline bool SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

} // namespace platform::image
