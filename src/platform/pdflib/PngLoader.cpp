// PNG page images: decoded with libpng's simplified reader (transparency laid on white
// paper) and stored as gray or RGB Flate data.
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/ImageLoader.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace pdflib
{
namespace
{

std::uint32_t BigEndian32(const unsigned char* b)
{
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The resolution from the pHYs chunk (pixels per metre), which libpng's simplified
// reader does not report.
void ReadResolution(const ImageFile& file, PageImage& image)
{
    std::uint64_t at = 8; // past the signature
    unsigned char chunk[8];
    while (file.ReadAt(at, chunk, 8))
    {
        const std::uint32_t length = BigEndian32(chunk);
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0)
        {
            return; // pHYs comes before the image data
        }
        if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9)
        {
            unsigned char body[9];
            if (file.ReadAt(at + 8, body, 9) && body[8] == 1 && BigEndian32(body) > 0 &&
                BigEndian32(body + 4) > 0)
            {
                image.xDpi = BigEndian32(body) * 0.0254;
                image.yDpi = BigEndian32(body + 4) * 0.0254;
            }
            return;
        }
        at += std::uint64_t{length} + 12; // length, type, data, CRC
    }
}

} // namespace

// libpng's simplified reader reports errors in the image record and prints nothing.
std::optional<PageImage> LoadPng(const ImageFile& file)
{
    std::unique_ptr<std::FILE, FileCloser> stream = file.Stream();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!stream || png_image_begin_read_from_stdio(&png, stream.get()) == 0)
    {
        return std::nullopt;
    }
    struct Free
    {
        png_image* png;
        ~Free() { png_image_free(png); }
    } release{&png};
    if (png.width == 0 || png.height == 0 ||
        std::uint64_t{png.width} * png.height > kMaxConvertedPixels)
    {
        return std::nullopt;
    }
    const bool gray = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    const std::size_t rowBytes = std::size_t{png.width} * (gray ? 1U : 3U);
    std::vector<unsigned char> pixels(rowBytes * png.height);
    const png_color white{255, 255, 255};
    if (png_image_finish_read(&png, &white, pixels.data(), static_cast<png_int_32>(rowBytes),
                              nullptr) == 0)
    {
        return std::nullopt;
    }
    PageImage image;
    image.width = png.width;
    image.height = png.height;
    ReadResolution(file, image);
    image.colourSpace = gray ? PageImage::ColourSpace::Gray : PageImage::ColourSpace::Rgb;
    image.bitsPerComponent = 8;
    ConvertedStore store;
    store.Write(pixels.data(), pixels.size());
    store.Finish(image);
    return image;
}

} // namespace pdflib
