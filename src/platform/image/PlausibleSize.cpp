#include "platform/image/PlausibleSize.h"

namespace platform::image
{

Coding CodingOfTiff(std::uint16_t compression)
{
    switch (compression)
    {
    case 1: return Coding::None;
    case 32773: return Coding::PackBits;
    case 8:
    case 32946: return Coding::Deflate;
    case 5: return Coding::Lzw;
    case 6:
    case 7: return Coding::Jpeg;
    case 2:
    case 3:
    case 4:
    case 32771:
    case 34661: return Coding::Fax;
    default: return Coding::Other;
    }
}

bool PlausibleSize(Coding coding, std::uint64_t dataBytes, std::uint64_t width,
                   std::uint64_t height, std::uint64_t bitsPerPixel)
{
    const std::uint64_t pixels = width * height;
    const std::uint64_t decoded = (width * bitsPerPixel + 7) / 8 * height;
    // Small pictures pass: nothing large is at stake.
    if (decoded <= (std::uint64_t{1} << 20))
    {
        return true;
    }
    switch (coding)
    {
    case Coding::None:
        return decoded <= dataBytes;
    case Coding::PackBits:
        return decoded <= dataBytes * 64; // 2 bytes give at most 128
    case Coding::Deflate:
        return decoded <= dataBytes * 1100; // Deflate's most is 1032 to 1
    case Coding::Lzw:
        return decoded <= dataBytes * 2800; // 12-bit codes of strings up to 3839 bytes
    case Coding::Jpeg:
        return pixels <= dataBytes * 8 * 64; // every 8 x 8 block costs a bit or more
    case Coding::Fax:
        return height <= dataBytes * 8; // every row costs a bit or more
    case Coding::Other:
        break;
    }
    return decoded <= dataBytes * 32768;
}

} // namespace platform::image
