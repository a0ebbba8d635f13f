#include "platform/pdflib/ImageLoader.h"

#include "platform/fs/Paths.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_StdioFile.hh>

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdflib
{
namespace
{

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct FileStamp
{
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

std::optional<FileStamp> Stamp(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                         info.st_mtim.tv_nsec};
}

PageImage::Segment FileRange(const std::string& path, const FileStamp& stamp, std::uint64_t offset,
                             std::uint64_t length)
{
    PageImage::Segment segment;
    segment.path = path;
    segment.fileSize = stamp.size;
    segment.modified = stamp.modified;
    segment.offset = offset;
    segment.length = length;
    return segment;
}

// A private, already unlinked file in the user's temporary folder; it goes away when
// the last segment that reads it is released.
std::shared_ptr<std::FILE> TemporaryFile()
{
    std::string folder = platform::fs::TempPath();
    if (folder.empty())
    {
        folder = "/tmp/";
    }
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        std::string name = folder + "ledgerly-pdf-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
        {
            return nullptr;
        }
        ::unlink(name.c_str());
    }
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr)
    {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<std::FILE>(file, FileCloser{});
}

// Deflates the rows that `produce` writes into a temporary file and makes that file
// the image's data.
template <typename Producer> bool StoreConverted(PageImage& image, Producer produce)
{
    std::shared_ptr<std::FILE> file = TemporaryFile();
    if (!file)
    {
        return false;
    }
    try
    {
        Pl_StdioFile out("converted image", file.get());
        Pl_Flate flate("converted image", &out, Pl_Flate::a_deflate);
        produce(flate);
        flate.finish();
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (std::fflush(file.get()) != 0)
    {
        return false;
    }
    const off_t length = ::ftello(file.get());
    if (length <= 0)
    {
        return false;
    }
    PageImage::Segment segment;
    segment.temporary = std::move(file);
    segment.length = static_cast<std::uint64_t>(length);
    image.filter = "FlateDecode";
    image.predictorColours = 0;
    image.segments = {std::move(segment)};
    return true;
}

// ---- TIFF ------------------------------------------------------------------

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

std::unique_ptr<TIFF, TiffCloser> OpenTiff(const std::string& path)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
    {
        throw std::bad_alloc();
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreMessage, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    // "m": no memory mapping, so a file cut short while open is a read error, not a
    // SIGBUS.
    return std::unique_ptr<TIFF, TiffCloser>(TIFFOpenExt(path.c_str(), "rm", options.get()));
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

// Plans the strip to be passed through unchanged. False when the layout needs
// converting.
bool PlanTiffPassThrough(TIFF* tif, const std::string& path, const FileStamp& stamp,
                         PageImage& image)
{
    const auto bits = Tag<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto samples = Tag<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto compression = Tag<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const auto planar = Tag<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto fill = Tag<std::uint16_t>(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    const auto orientation = Tag<std::uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const auto predictor = Tag<std::uint16_t>(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    const auto sampleFormat = Tag<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    std::uint16_t photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
    {
        return false;
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1 || fill != FILLORDER_MSB2LSB ||
        orientation != ORIENTATION_TOPLEFT || extraCount != 0 ||
        sampleFormat != SAMPLEFORMAT_UINT || (samples > 1 && planar != PLANARCONFIG_CONTIG))
    {
        return false;
    }
    const std::uint64_t offset = TIFFGetStrileOffset(tif, 0);
    const std::uint64_t length = TIFFGetStrileByteCount(tif, 0);
    if (length == 0 || offset >= stamp.size || length > stamp.size - offset)
    {
        return false;
    }

    // The colour space as the samples stand.
    image.bitsPerComponent = bits;
    switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (samples != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        {
            return false;
        }
        image.colourSpace = PageImage::ColourSpace::Gray;
        image.inverted = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        if (samples != 3 || bits != 8)
        {
            return false;
        }
        image.colourSpace = PageImage::ColourSpace::Rgb;
        break;
    case PHOTOMETRIC_YCBCR: // only inside JPEG data, below
        if (samples != 3 || bits != 8 || compression != COMPRESSION_JPEG)
        {
            return false;
        }
        image.colourSpace = PageImage::ColourSpace::Rgb;
        break;
    case PHOTOMETRIC_PALETTE:
    {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (samples != 1 || bits > 8 ||
            TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
        {
            return false;
        }
        const std::size_t entries = std::size_t{1} << bits;
        // Colour maps are 16-bit; some writers put 8-bit values in them.
        bool eightBit = true;
        for (std::size_t i = 0; i < entries; ++i)
        {
            eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
        }
        image.palette.resize(entries * 3);
        for (std::size_t i = 0; i < entries; ++i)
        {
            const int shift = eightBit ? 0 : 8;
            image.palette[i * 3] = static_cast<char>(red[i] >> shift);
            image.palette[i * 3 + 1] = static_cast<char>(green[i] >> shift);
            image.palette[i * 3 + 2] = static_cast<char>(blue[i] >> shift);
        }
        image.colourSpace = PageImage::ColourSpace::Indexed;
        break;
    }
    default:
        return false;
    }

    switch (compression)
    {
    case COMPRESSION_CCITTFAX4:
    {
        const auto options = Tag<std::uint32_t>(tif, TIFFTAG_GROUP4OPTIONS, 0);
        if (bits != 1 || samples != 1 || options != 0 ||
            image.colourSpace != PageImage::ColourSpace::Gray)
        {
            return false;
        }
        image.filter = "CCITTFaxDecode";
        // Group 4 codes black runs as 1 bits in the decoded TIFF samples; PDF's
        // decoder gives them 0 unless BlackIs1. With 0 as black the samples say white.
        image.blackIs1 = !image.inverted;
        image.inverted = false;
        image.segments = {FileRange(path, stamp, offset, length)};
        return true;
    }
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZW:
    case COMPRESSION_NONE:
    {
        if (predictor == PREDICTOR_HORIZONTAL)
        {
            if (bits != 8 || compression == COMPRESSION_NONE)
            {
                return false;
            }
            image.predictorColours = samples;
        }
        else if (predictor != PREDICTOR_NONE)
        {
            return false;
        }
        if (compression == COMPRESSION_NONE)
        {
            const std::uint64_t rowBytes = (std::uint64_t{image.width} * samples * bits + 7) / 8;
            const std::uint64_t needed = rowBytes * image.height;
            if (needed > length)
            {
                return false;
            }
            image.segments = {FileRange(path, stamp, offset, needed)};
            return true;
        }
        if (compression == COMPRESSION_LZW)
        {
            // Old-style LZW (reversed bit order) is not PDF's LZW.
            unsigned char head[2] = {0, 0};
            std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
            if (!file || ::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
                std::fread(head, 1, 2, file.get()) != 2 || (head[0] == 0 && (head[1] & 1) != 0))
            {
                return false;
            }
            image.filter = "LZWDecode";
        }
        else
        {
            image.filter = "FlateDecode";
        }
        image.segments = {FileRange(path, stamp, offset, length)};
        return true;
    }
    case COMPRESSION_JPEG:
    {
        if (bits != 8 || image.colourSpace == PageImage::ColourSpace::Indexed)
        {
            return false;
        }
        // The strip is a JPEG stream that may leave its tables to the JPEGTables tag;
        // put them back after its start marker.
        unsigned char head[2] = {0, 0};
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        if (!file || ::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, 2, file.get()) != 2 || head[0] != 0xFF || head[1] != 0xD8)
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
        if (samples == 3)
        {
            image.colourTransform = photometric == PHOTOMETRIC_YCBCR ? 1 : 0;
        }
        image.segments = {std::move(prefix), FileRange(path, stamp, offset + 2, length - 2)};
        return true;
    }
    default:
        return false;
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
    const std::size_t width = image.width;
    return StoreConverted(
        image,
        [&](Pipeline& out)
        {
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
                            row[x / 8] =
                                static_cast<unsigned char>(row[x / 8] | (0x80U >> (x % 8)));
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
                out.write(row.data(), used);
            }
        });
}

std::optional<PageImage> LoadTiff(const std::string& path)
{
    const std::optional<FileStamp> stamp = Stamp(path);
    if (!stamp)
    {
        return std::nullopt;
    }
    std::unique_ptr<TIFF, TiffCloser> tif = OpenTiff(path);
    if (!tif)
    {
        return std::nullopt;
    }
    PageImage image;
    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0 ||
        std::uint64_t{width} * height > kMaxPixels)
    {
        return std::nullopt;
    }
    image.width = width;
    image.height = height;
    ReadResolution(tif.get(), image);
    if (PlanTiffPassThrough(tif.get(), path, *stamp, image))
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

// ---- JPEG ------------------------------------------------------------------

// Reads the markers up to the frame header; the file itself becomes the stream.
std::optional<PageImage> LoadJpeg(const std::string& path)
{
    const std::optional<FileStamp> stamp = Stamp(path);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!stamp || !file)
    {
        return std::nullopt;
    }
    auto byte = [&]() -> int { return std::fgetc(file.get()); };
    if (byte() != 0xFF || byte() != 0xD8)
    {
        return std::nullopt;
    }
    PageImage image;
    bool adobe = false;
    for (;;)
    {
        int c = byte();
        if (c != 0xFF)
        {
            return std::nullopt;
        }
        while (c == 0xFF)
        {
            c = byte();
        }
        if (c == EOF || c == 0xD9 || c == 0xDA)
        {
            return std::nullopt; // no frame header before the data
        }
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7))
        {
            continue; // markers without a length
        }
        const int high = byte(), low = byte();
        if (high == EOF || low == EOF)
        {
            return std::nullopt;
        }
        const int length = (high << 8 | low) - 2;
        if (length < 0)
        {
            return std::nullopt;
        }
        std::string body(static_cast<std::size_t>(length), '\0');
        if (std::fread(body.data(), 1, body.size(), file.get()) != body.size())
        {
            return std::nullopt;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(body.data());
        if (c == 0xE0 && length >= 12 && body.compare(0, 5, std::string("JFIF\0", 5)) == 0)
        {
            const int units = b[7];
            const int x = b[8] << 8 | b[9], y = b[10] << 8 | b[11];
            if ((units == 1 || units == 2) && x > 0 && y > 0)
            {
                image.xDpi = units == 2 ? x * 2.54 : x;
                image.yDpi = units == 2 ? y * 2.54 : y;
            }
        }
        else if (c == 0xEE && length >= 5 && body.compare(0, 5, "Adobe") == 0)
        {
            adobe = true;
        }
        else if (c == 0xC0 || c == 0xC1 || c == 0xC2)
        {
            // Baseline, extended and progressive Huffman frames; PDF 1.4 readers take
            // no lossless, hierarchical or arithmetic-coded JPEG.
            if (length < 6 || b[0] != 8)
            {
                return std::nullopt;
            }
            image.height = static_cast<std::uint32_t>(b[1] << 8 | b[2]);
            image.width = static_cast<std::uint32_t>(b[3] << 8 | b[4]);
            const int components = b[5];
            if (image.width == 0 || image.height == 0 ||
                std::uint64_t{image.width} * image.height > kMaxPixels)
            {
                return std::nullopt;
            }
            if (components == 1)
            {
                image.colourSpace = PageImage::ColourSpace::Gray;
            }
            else if (components == 3)
            {
                image.colourSpace = PageImage::ColourSpace::Rgb;
            }
            else if (components == 4)
            {
                image.colourSpace = PageImage::ColourSpace::Cmyk;
                image.invertedCmyk = adobe;
            }
            else
            {
                return std::nullopt;
            }
            image.bitsPerComponent = 8;
            image.filter = "DCTDecode";
            image.segments = {FileRange(path, *stamp, 0, stamp->size)};
            return image;
        }
        else if (c >= 0xC3 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC)
        {
            return std::nullopt;
        }
    }
}

// ---- PNG -------------------------------------------------------------------

// The resolution from the pHYs chunk (pixels per metre), which libpng's simplified
// reader does not report.
void ReadPngResolution(const std::string& path, PageImage& image)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    unsigned char head[8];
    if (!file || std::fread(head, 1, 8, file.get()) != 8)
    {
        return;
    }
    auto be32 = [](const unsigned char* b) {
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
               b[3];
    };
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, file.get()) == 8)
    {
        const std::uint32_t length = be32(chunk);
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0)
        {
            return; // pHYs comes before the image data
        }
        if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9)
        {
            unsigned char body[9];
            if (std::fread(body, 1, 9, file.get()) == 9 && body[8] == 1 && be32(body) > 0 &&
                be32(body + 4) > 0)
            {
                image.xDpi = be32(body) * 0.0254;
                image.yDpi = be32(body + 4) * 0.0254;
            }
            return;
        }
        if (::fseeko(file.get(), static_cast<off_t>(length) + 4, SEEK_CUR) != 0)
        {
            return;
        }
    }
}

// libpng's simplified reader reports errors in the image record and prints nothing.
std::optional<PageImage> LoadPng(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0)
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
    // Transparency is laid on white paper.
    const png_color white{255, 255, 255};
    if (png_image_finish_read(&png, &white, pixels.data(), static_cast<png_int_32>(rowBytes),
                              nullptr) == 0)
    {
        return std::nullopt;
    }
    PageImage image;
    image.width = png.width;
    image.height = png.height;
    ReadPngResolution(path, image);
    image.colourSpace = gray ? PageImage::ColourSpace::Gray : PageImage::ColourSpace::Rgb;
    image.bitsPerComponent = 8;
    const bool stored =
        StoreConverted(image, [&](Pipeline& out) { out.write(pixels.data(), pixels.size()); });
    return stored ? std::optional<PageImage>(std::move(image)) : std::nullopt;
}

ImageType Detect(const std::string& path)
{
    unsigned char head[8] = {};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fread(head, 1, sizeof head, file.get()) < 4)
    {
        return ImageType::Auto;
    }
    if ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))
    {
        return ImageType::Tiff;
    }
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    {
        return ImageType::Jpeg;
    }
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
    {
        return ImageType::Png;
    }
    return ImageType::Auto;
}

} // namespace

std::optional<PageImage> LoadPageImage(ImageType type, const std::string& path)
{
    // Only regular files: opening a pipe or a device under a page image's name could
    // block or never end.
    if (!Stamp(path))
    {
        return std::nullopt;
    }
    const ImageType found = Detect(path);
    if (found == ImageType::Auto || (type != ImageType::Auto && type != found))
    {
        return std::nullopt;
    }
    switch (found)
    {
    case ImageType::Tiff:
        return LoadTiff(path);
    case ImageType::Jpeg:
        return LoadJpeg(path);
    case ImageType::Png:
        return LoadPng(path);
    case ImageType::Auto:
        break;
    }
    return std::nullopt;
}

} // namespace pdflib
