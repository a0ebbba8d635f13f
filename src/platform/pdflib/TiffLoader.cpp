// TIFF page images: a single strip that a PDF image can carry is passed through as it
// stands; any other layout libtiff can read is decoded and stored as Flate data.
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/ImageLoader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace pdflib
{
namespace
{

int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // handled: libtiff prints nothing
}

struct TiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFree
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// libtiff closes the descriptor it reads, so it gets a duplicate of ours.
std::unique_ptr<TIFF, TiffCloser> OpenTiff(const ImageFile& file)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
    {
        throw std::bad_alloc();
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreMessage, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    const int fd = ::fcntl(file.handle->Get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
    {
        return nullptr;
    }
    ::lseek(fd, 0, SEEK_SET);
    // "m": no memory mapping, so a file cut short while open is a read error, not a
    // SIGBUS.
    TIFF* tif = TIFFFdOpenExt(fd, file.path.c_str(), "rm", options.get());
    if (tif == nullptr)
    {
        ::close(fd);
    }
    return std::unique_ptr<TIFF, TiffCloser>(tif);
}

template <typename T> T Tag(TIFF* tif, ttag_t tag, T fallback)
{
    T value{};
    return TIFFGetField(tif, tag, &value) == 1 ? value : fallback;
}

void ReadResolution(TIFF* tif, PageImage& image)
{
    float x = 0, y = 0;
    const auto unit = Tag<std::uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 1 ||
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 1 || !(x > 0) || !(y > 0) ||
        unit == RESUNIT_NONE)
    {
        return;
    }
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    image.xDpi = x * scale;
    image.yDpi = y * scale;
}

// The tags that decide how the samples can be carried.
struct Layout
{
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t photometric = 0;
    std::uint64_t offset = 0; // of the one strip
    std::uint64_t length = 0;
};

// The layout of a single, plain strip of whole samples; nothing for every other kind.
std::optional<Layout> SingleStrip(TIFF* tif, const ImageFile& file)
{
    Layout layout;
    layout.bits = Tag<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    layout.samples = Tag<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    layout.compression = Tag<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    layout.predictor = Tag<std::uint16_t>(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    const auto planar = Tag<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto fill = Tag<std::uint16_t>(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    const auto orientation = Tag<std::uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const auto sampleFormat = Tag<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1 || TIFFIsTiled(tif) ||
        TIFFNumberOfStrips(tif) != 1 || fill != FILLORDER_MSB2LSB ||
        orientation != ORIENTATION_TOPLEFT || extraCount != 0 ||
        sampleFormat != SAMPLEFORMAT_UINT || (layout.samples > 1 && planar != PLANARCONFIG_CONTIG))
    {
        return std::nullopt;
    }
    layout.offset = TIFFGetStrileOffset(tif, 0);
    layout.length = TIFFGetStrileByteCount(tif, 0);
    const std::uint64_t size = file.stamp.size;
    if (layout.length == 0 || layout.offset >= size || layout.length > size - layout.offset)
    {
        return std::nullopt;
    }
    return layout;
}

bool PlanPalette(TIFF* tif, const Layout& layout, PageImage& image)
{
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (layout.samples != 1 || layout.bits > 8 ||
        TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
    {
        return false;
    }
    const std::size_t entries = std::size_t{1} << layout.bits;
    // Colour maps are 16-bit; some writers put 8-bit values in them.
    bool eightBit = true;
    for (std::size_t i = 0; i < entries; ++i)
    {
        eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    }
    const int shift = eightBit ? 0 : 8;
    image.palette.resize(entries * 3);
    for (std::size_t i = 0; i < entries; ++i)
    {
        image.palette[i * 3] = static_cast<char>(red[i] >> shift);
        image.palette[i * 3 + 1] = static_cast<char>(green[i] >> shift);
        image.palette[i * 3 + 2] = static_cast<char>(blue[i] >> shift);
    }
    image.colourSpace = PageImage::ColourSpace::Indexed;
    return true;
}

// The colour space as the samples stand.
bool PlanColourSpace(TIFF* tif, const Layout& layout, PageImage& image)
{
    const std::uint16_t bits = layout.bits;
    image.bitsPerComponent = bits;
    switch (layout.photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        image.colourSpace = PageImage::ColourSpace::Gray;
        image.inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
        return layout.samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    case PHOTOMETRIC_RGB:
        image.colourSpace = PageImage::ColourSpace::Rgb;
        return layout.samples == 3 && bits == 8;
    case PHOTOMETRIC_YCBCR: // only inside JPEG data
        image.colourSpace = PageImage::ColourSpace::Rgb;
        return layout.samples == 3 && bits == 8 && layout.compression == COMPRESSION_JPEG;
    case PHOTOMETRIC_PALETTE:
        return PlanPalette(tif, layout, image);
    default:
        return false;
    }
}

bool PlanGroup4(TIFF* tif, const ImageFile& file, const Layout& layout, PageImage& image)
{
    const auto options = Tag<std::uint32_t>(tif, TIFFTAG_GROUP4OPTIONS, 0);
    if (layout.bits != 1 || layout.samples != 1 || options != 0 ||
        image.colourSpace != PageImage::ColourSpace::Gray)
    {
        return false;
    }
    image.filter = "CCITTFaxDecode";
    // Group 4 codes black runs as 1 bits in the decoded TIFF samples; PDF's decoder
    // gives them 0 unless BlackIs1. With 0 as black the samples say white.
    image.blackIs1 = !image.inverted;
    image.inverted = false;
    image.segments = {file.Range(layout.offset, layout.length)};
    return true;
}

// Uncompressed, Deflate or LZW samples, with or without the horizontal predictor.
bool PlanSamples(const ImageFile& file, const Layout& layout, PageImage& image)
{
    if (layout.predictor == PREDICTOR_HORIZONTAL)
    {
        if (layout.bits != 8 || layout.compression == COMPRESSION_NONE)
        {
            return false;
        }
        image.predictorColours = layout.samples;
    }
    else if (layout.predictor != PREDICTOR_NONE)
    {
        return false;
    }
    switch (layout.compression)
    {
    case COMPRESSION_NONE:
    {
        const std::uint64_t rowBytes =
            (std::uint64_t{image.width} * layout.samples * layout.bits + 7) / 8;
        const std::uint64_t needed = rowBytes * image.height;
        if (needed > layout.length)
        {
            return false;
        }
        image.segments = {file.Range(layout.offset, needed)};
        return true;
    }
    case COMPRESSION_LZW:
    {
        // Old-style LZW (reversed bit order) is not PDF's LZW.
        unsigned char head[2] = {0, 0};
        if (!file.ReadAt(layout.offset, head, 2) || (head[0] == 0 && (head[1] & 1) != 0))
        {
            return false;
        }
        image.filter = "LZWDecode";
        break;
    }
    default:
        image.filter = "FlateDecode";
        break;
    }
    image.segments = {file.Range(layout.offset, layout.length)};
    return true;
}

// The strip is a JPEG stream that may leave its tables to the JPEGTables tag; they are
// put back after its start marker.
bool PlanJpeg(TIFF* tif, const ImageFile& file, const Layout& layout, PageImage& image)
{
    unsigned char head[2] = {0, 0};
    if (layout.bits != 8 || image.colourSpace == PageImage::ColourSpace::Indexed ||
        layout.length < 2 || !file.ReadAt(layout.offset, head, 2) || head[0] != 0xFF ||
        head[1] != 0xD8)
    {
        return false;
    }
    std::string start("\xFF\xD8", 2);
    std::uint32_t tablesLength = 0;
    const unsigned char* tables = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesLength, &tables) == 1 && tablesLength >= 4)
    {
        if (tables[0] != 0xFF || tables[1] != 0xD8 || tables[tablesLength - 2] != 0xFF ||
            tables[tablesLength - 1] != 0xD9)
        {
            return false;
        }
        start.append(reinterpret_cast<const char*>(tables) + 2, tablesLength - 4);
    }
    PageImage::Segment prefix;
    prefix.bytes = std::move(start);
    image.filter = "DCTDecode";
    if (layout.samples == 3)
    {
        image.colourTransform = layout.photometric == PHOTOMETRIC_YCBCR ? 1 : 0;
    }
    image.segments = {std::move(prefix), file.Range(layout.offset + 2, layout.length - 2)};
    return true;
}

// Plans the strip to be passed through unchanged. False when the layout needs
// converting.
bool PlanPassThrough(TIFF* tif, const ImageFile& file, PageImage& image)
{
    const std::optional<Layout> layout = SingleStrip(tif, file);
    if (!layout || !PlanColourSpace(tif, *layout, image))
    {
        return false;
    }
    switch (layout->compression)
    {
    case COMPRESSION_CCITTFAX4:
        return PlanGroup4(tif, file, *layout, image);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZW:
    case COMPRESSION_NONE:
        return PlanSamples(file, *layout, image);
    case COMPRESSION_JPEG:
        return PlanJpeg(tif, file, *layout, image);
    default:
        return false;
    }
}

// Writes the raster's rows as bilevel, gray or RGB samples.
void StoreRows(const std::vector<std::uint32_t>& raster, const PageImage& image, bool gray,
               bool bilevel, ConvertedStore& store)
{
    const std::size_t width = image.width;
    std::vector<unsigned char> row(gray ? width : width * 3);
    for (std::uint32_t y = 0; y < image.height; ++y)
    {
        const std::uint32_t* from = raster.data() + std::size_t{y} * width;
        std::size_t used = row.size();
        if (bilevel)
        {
            used = (width + 7) / 8;
            std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(used), 0);
            for (std::size_t x = 0; x < width; ++x)
            {
                if (TIFFGetR(from[x]) != 0)
                {
                    row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80U >> (x % 8)));
                }
            }
        }
        else if (gray)
        {
            for (std::size_t x = 0; x < width; ++x)
            {
                row[x] = static_cast<unsigned char>(TIFFGetR(from[x]));
            }
        }
        else
        {
            for (std::size_t x = 0; x < width; ++x)
            {
                row[x * 3] = static_cast<unsigned char>(TIFFGetR(from[x]));
                row[x * 3 + 1] = static_cast<unsigned char>(TIFFGetG(from[x]));
                row[x * 3 + 2] = static_cast<unsigned char>(TIFFGetB(from[x]));
            }
        }
        store.Write(row.data(), used);
    }
}

// Decodes any layout libtiff can read to RGBA and keeps it as bilevel, gray or RGB
// Flate data, whichever holds every pixel exactly.
bool ConvertTiff(TIFF* tif, PageImage& image)
{
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    char message[1024] = "";
    if (pixels > kMaxConvertedPixels || TIFFRGBAImageOK(tif, message) != 1)
    {
        return false;
    }
    const auto bits = Tag<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto samples = Tag<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(pixels));
    if (TIFFReadRGBAImageOriented(tif, image.width, image.height, raster.data(),
                                  ORIENTATION_TOPLEFT, 0) != 1)
    {
        return false;
    }
    bool gray = true;
    bool bilevel = true;
    for (std::uint32_t p : raster)
    {
        const std::uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
        gray = gray && r == g && g == b;
        bilevel = bilevel && gray && (r == 0 || r == 255);
        if (!gray)
        {
            break;
        }
    }
    bilevel = bilevel && bits == 1 && samples == 1;
    image.colourSpace = gray ? PageImage::ColourSpace::Gray : PageImage::ColourSpace::Rgb;
    image.bitsPerComponent = bilevel ? 1 : 8;
    image.inverted = false;
    image.palette.clear();
    ConvertedStore store;
    StoreRows(raster, image, gray, bilevel, store);
    store.Finish(image);
    return true;
}

} // namespace

std::optional<PageImage> LoadTiff(const ImageFile& file)
{
    std::unique_ptr<TIFF, TiffCloser> tif = OpenTiff(file);
    if (!tif)
    {
        return std::nullopt;
    }
    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0 ||
        std::uint64_t{width} * height > kMaxPixels)
    {
        return std::nullopt;
    }
    PageImage image;
    image.width = width;
    image.height = height;
    ReadResolution(tif.get(), image);
    if (PlanPassThrough(tif.get(), file, image))
    {
        return image;
    }
    PageImage converted;
    converted.width = width;
    converted.height = height;
    converted.xDpi = image.xDpi;
    converted.yDpi = image.yDpi;
    if (ConvertTiff(tif.get(), converted))
    {
        return converted;
    }
    return std::nullopt;
}

} // namespace pdflib
