#include "platform/image/RgbaRaster.h"

#include <algorithm>

namespace platform::image
{

void LayOnWhite(RgbaRaster& raster, bool premultiplied)
{
    for (std::uint32_t& pixel : raster.pixels)
    {
        if ((pixel >> 24) != 0xFF)
        {
            pixel = OnWhite(pixel, premultiplied);
        }
    }
}

RgbaRaster Oriented(const RgbaRaster& stored, int orientation)
{
    if (orientation < 2 || orientation > 8)
    {
        return stored;
    }
    const std::uint32_t w = stored.width;
    const std::uint32_t h = stored.height;
    RgbaRaster seen;
    seen.width = SwapsSides(orientation) ? h : w;
    seen.height = SwapsSides(orientation) ? w : h;
    seen.pixels.resize(stored.pixels.size());
    // The stored pixel (row r, column c) that is seen at (x, y).
    for (std::uint32_t y = 0; y < seen.height; ++y)
    {
        std::uint32_t* out = seen.pixels.data() + std::size_t{y} * seen.width;
        for (std::uint32_t x = 0; x < seen.width; ++x)
        {
            std::uint32_t r = 0;
            std::uint32_t c = 0;
            switch (orientation)
            {
            case 2: r = y; c = w - 1 - x; break;         // mirrored left to right
            case 3: r = h - 1 - y; c = w - 1 - x; break; // turned half round
            case 4: r = h - 1 - y; c = x; break;         // mirrored top to bottom
            case 5: r = x; c = y; break;                 // mirrored along the diagonal
            case 6: r = h - 1 - x; c = y; break;         // to be turned a quarter clockwise
            case 7: r = h - 1 - x; c = w - 1 - y; break; // mirrored along the other diagonal
            default: r = x; c = w - 1 - y; break;        // 8: a quarter anticlockwise
            }
            out[x] = stored.pixels[std::size_t{r} * w + c];
        }
    }
    return seen;
}

} // namespace platform::image
