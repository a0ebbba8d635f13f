/*
 * Chooses the loader of a page image from the first bytes of the file, not from its name. The file
 * is opened once, and the same ImageFile serves both the detection and the loader.
 */
#include "platform/pdflib/ImageLoader.h"

#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/ImageSource.h"

#include <cstring>

namespace pdflib
{
namespace
{

ImageType Detect(const ImageFile& file)
{
    unsigned char head[8] = {};
    // Files under eight bytes are read as far as they go; under four there is no room for a TIFF
    // signature.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(file.stamp.size, 8));
    if (have < 4 || !file.ReadAt(0, head, have))
    {
        return ImageType::Auto;
    }
    // Both byte orders: 42 marks classic TIFF and 43 BigTIFF, low byte first after II, high byte
    // first after MM.
    if ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))
    {
        return ImageType::Tiff;
    }
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    {
        return ImageType::Jpeg;
    }
    if (have == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
    {
        return ImageType::Png;
    }
    return ImageType::Auto;
}

} // namespace

std::optional<PageImage> LoadPageImage(ImageType type, const std::string& path)
{
    const std::optional<ImageFile> file = ImageFile::Open(path);
    if (!file)
    {
        return std::nullopt;
    }
    const ImageType found = Detect(*file);
    // Auto from Detect means no known signature, so it is refused whatever the caller asked for.
    if (found == ImageType::Auto || (type != ImageType::Auto && type != found))
    {
        return std::nullopt;
    }
    switch (found)
    {
    case ImageType::Tiff:
        return LoadTiff(*file);
    case ImageType::Jpeg:
        return LoadJpeg(*file);
    case ImageType::Png:
        return LoadPng(*file);
    case ImageType::Auto:
        break;
    }
    return std::nullopt;
}

} // namespace pdflib
