#include "platform/twain/dsm/ImageFilesReader.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include "platform/image/JpegCheck.h"
#include "platform/image/PlausibleSize.h"
#include "platform/image/RgbaRaster.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace dsm
{

namespace
{

namespace image = platform::image;
using image::CodingOfTiff;
using image::PlausibleSize;


// libtiff's complaints about the page being read. A page it complains about while
// decoding (data cut short, strips shorter than declared, codes it cannot read) is
// refused: libtiff fills what it could not decode, and the page would look whole.
struct Complaints
{
    bool recording = false;
    std::string first;
};

int Complain(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* complaints = static_cast<Complaints*>(user);
    if (complaints->recording && complaints->first.empty())
    {
        char text[512] = "";
        std::vsnprintf(text, sizeof text, format, args);
        complaints->first = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    }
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

DeviceFault Unreadable(const std::string& path, const std::string& why)
{
    return DeviceFault{FaultKind::UnreadableFile, path + ": " + why};
}

DeviceFault Implausible(const std::string& path, std::uint64_t width, std::uint64_t height)
{
    return Unreadable(path, "a page declares " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels, more than the file's data can hold");
}

// Goes by content, not by file extension: "II" 42 0 marks little-endian and "MM" 0 42 big-endian
// TIFF. A file that cannot be opened or has fewer than 4 bytes gives false and so ends up with
// Qt's reader, whose error text then explains the failure.
bool IsTiff(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    unsigned char magic[4] = {};
    if (!file || std::fread(magic, 1, 4, file.get()) != 4)
    {
        return false;
    }
    return (magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
           (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42);
}

// A page of A0 at 600 dpi has 19866 x 28087 pixels, about 558 million.
constexpr std::uint64_t kMaxPagePixels = 600'000'000;

enum class Delivery
{
    Delivered,
    Stopped,   // the receiver wants no more
    NoMemory,
};

// Rows of 8-bit samples (one per pixel for gray, three for colour) or, for line art,
// 8-bit levels that become bits below 128 = black.
Delivery Deliver(PixelKind kind, int width, int height, int xDpi, int yDpi,
             const std::function<void(int y, std::vector<std::uint8_t>& samples)>& row,
             const std::function<bool(PageImage&&)>& deliver)
{
    DibWriter writer(kind, width, height, xDpi, yDpi);
    if (!writer.Ok())
    {
        return Delivery::NoMemory;
    }
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> samples(kind == PixelKind::Colour ? 3 * w : w);
    // One bit per pixel, rounded up to whole bytes: 10 pixels need 2 bytes.
    std::vector<std::uint8_t> bits((w + 7) / 8);
    for (int y = 0; y < height; ++y)
    {
        row(y, samples);
        if (kind == PixelKind::LineArt)
        {
            // The loop below only sets bits, so without this the black pixels of the previous row
            // would remain.
            std::fill(bits.begin(), bits.end(), 0);
            for (std::size_t x = 0; x < w; ++x)
            {
                if (samples[x] < 128)
                {
                    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte
                    // 1.
                    bits[x / 8] = static_cast<std::uint8_t>(bits[x / 8] | (0x80u >> (x % 8)));
                }
            }
            writer.PutRow(y, bits.data());
        }
        else
        {
            writer.PutRow(y, samples.data());
        }
    }
    PageImage page;
    page.kind = kind;
    page.width = width;
    page.height = height;
    page.xDpi = xDpi;
    page.yDpi = yDpi;
    page.dib = writer.Release();
    page.thumbnail = Thumbnail(page.dib, kThumbnailSide);
    // The page is moved into the receiver before its answer is known, so Stopped means that this
    // page was handed over and no further one is wanted.
    return deliver(std::move(page)) ? Delivery::Delivered : Delivery::Stopped;
}

// The smallest kind that holds a palette page's pixels exactly: line art when every pixel
// is black or white, gray when every pixel is a gray, else colour. `rgb(i)` gives pixel
// i's red, green and blue. A palette page made colour would be lossless too, but up to
// three times the bytes (and 24 times a line-art page's).
template <typename PixelAt>
PixelKind SmallestKindHolding(std::size_t pixels, PixelAt rgb)
{
    bool blackAndWhite = true;
    for (std::size_t i = 0; i < pixels; ++i)
    {
        const auto [r, g, b] = rgb(i);
        if (r != g || g != b)
        {
            return PixelKind::Colour;
        }
        blackAndWhite = blackAndWhite && (r == 0 || r == 255);
    }
    return blackAndWhite ? PixelKind::LineArt : PixelKind::Gray;
}

// Stopped becomes Cancelled, which DeviceFault::IsFault does not count as a fault.
DeviceFault FaultOf(Delivery delivery, const std::string& path)
{
    switch (delivery)
    {
    case Delivery::Delivered: return {};
    case Delivery::Stopped: return DeviceFault{FaultKind::Cancelled, {}};
    case Delivery::NoMemory: return DeviceFault{FaultKind::NoMemory, path + ": the page does not fit in memory"};
    }
    return {};
}

// The bytes of the page's strips or tiles, as far as they lie in the file.
std::uint64_t DataBytes(TIFF* tif, const std::string& path)
{
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    std::uint64_t total = 0;
    const std::uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < pieces && total < fileSize; ++i)
    {
        total += TIFFGetStrileByteCount(tif, i);
    }
    return error ? total : std::min(total, fileSize);
}

DeviceFault ReadTiff(const std::string& path, const std::function<bool(PageImage&&)>& deliver,
                     const std::atomic<bool>& cancel)
{
    Complaints complaints;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Complain, &complaints);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Complain, &complaints);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "rm", options.get()));
    if (!tif)
    {
        return Unreadable(path, "not a readable TIFF file");
    }
    do
    {
        if (cancel)
        {
            return DeviceFault{FaultKind::Cancelled, {}};
        }
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t bits = 1;
        std::uint16_t samplesPerPixel = 1;
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        std::uint16_t compression = COMPRESSION_NONE;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        std::uint16_t extraSamples = 0;
        std::uint16_t* extraKinds = nullptr;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraSamples, &extraKinds);
        float xResolution = 0;
        float yResolution = 0;
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xResolution);
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yResolution);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_NONE ? 0.0 : 1.0;
        const int xDpi = static_cast<int>(std::lround(xResolution * perInch));
        const int yDpi = static_cast<int>(std::lround(yResolution * perInch));
        if (width == 0 || height == 0)
        {
            return Unreadable(path, "a page has no size");
        }
        // The size comes from the file: a few bytes can claim a page of gigabytes.
        if (static_cast<std::uint64_t>(width) * height > kMaxPagePixels)
        {
            return Unreadable(path, "a page is larger than " + std::to_string(kMaxPagePixels / 1000000) +
                                        " million pixels");
        }
        if (!PlausibleSize(CodingOfTiff(compression), DataBytes(tif.get(), path), width, height,
                           std::uint64_t{bits} * samplesPerPixel))
        {
            return Implausible(path, width, height);
        }
        // libtiff's RGBA reader flips rows and columns but never turns a page a quarter:
        // the rows come as stored, and the orientation is applied here.
        const int turn = orientation >= 1 && orientation <= 8 ? orientation : 1;
        image::RgbaRaster stored;
        stored.width = width;
        stored.height = height;
        stored.pixels.resize(static_cast<std::size_t>(width) * height);
        complaints.recording = true;
        if (TIFFReadRGBAImageOriented(tif.get(), width, height, stored.pixels.data(), turn, 1) == 0)
        {
            return Unreadable(path, "a page could not be decoded" +
                                        (complaints.first.empty() ? "" : " (" + complaints.first + ")"));
        }
        if (!complaints.first.empty())
        {
            return Unreadable(path, "a page is damaged (" + complaints.first + ")");
        }
        complaints.recording = false;
        // Transparent pixels show the paper: white.
        const bool grayAndAlpha = samplesPerPixel == 2 && extraSamples == 1;
        image::LayOnWhite(stored, !(grayAndAlpha && extraKinds != nullptr && extraKinds[0] == EXTRASAMPLE_UNASSALPHA));
        const image::RgbaRaster raster = image::Oriented(stored, turn);
        stored.pixels = {};
        const bool swapped = image::SwapsSides(turn);
        const int seenXDpi = swapped ? yDpi : xDpi;
        const int seenYDpi = swapped ? xDpi : yDpi;
        const bool gray = samplesPerPixel - extraSamples == 1 &&
                          (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
        const PixelKind kind =
            photometric == PHOTOMETRIC_PALETTE && samplesPerPixel == 1
                ? SmallestKindHolding(raster.pixels.size(),
                                      [&raster](std::size_t i) {
                                          const std::uint32_t pixel = raster.pixels[i];
                                          return std::array<std::uint32_t, 3>{TIFFGetR(pixel), TIFFGetG(pixel),
                                                                              TIFFGetB(pixel)};
                                      })
            : gray && bits == 1 && extraSamples == 0 ? PixelKind::LineArt
            : gray                                   ? PixelKind::Gray
                                                     : PixelKind::Colour;
        const auto rowOf = [&raster, kind](int y, std::vector<std::uint8_t>& samples) {
            const std::uint32_t* pixel = raster.pixels.data() + static_cast<std::size_t>(y) * raster.width;
            for (std::size_t x = 0; x < raster.width; ++x)
            {
                if (kind == PixelKind::Colour)
                {
                    samples[3 * x] = static_cast<std::uint8_t>(TIFFGetR(pixel[x]));
                    samples[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel[x]));
                    samples[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel[x]));
                }
                else
                {
                    samples[x] = static_cast<std::uint8_t>(TIFFGetR(pixel[x]));
                }
            }
        };
        const Delivery delivery =
            Deliver(kind, static_cast<int>(raster.width), static_cast<int>(raster.height), seenXDpi, seenYDpi,
                    rowOf, deliver);
        if (delivery != Delivery::Delivered)
        {
            return FaultOf(delivery, path);
        }
        complaints.first.clear();
        if (TIFFLastDirectory(tif.get()) != 0)
        {
            return {};
        }
    } while (TIFFReadDirectory(tif.get()) == 1);
    // A later page is announced and cannot be read: the file is not whole.
    return Unreadable(path, "a later page could not be read");
}

// The coding a picture's data has, for the check of its declared size.
image::Coding CodingOf(const QByteArray& format)
{
    if (format == "png")
    {
        return image::Coding::Deflate;
    }
    if (format == "jpeg" || format == "jpg")
    {
        return image::Coding::Jpeg;
    }
    return image::Coding::Other;
}

// Qt's JPEG reader fills data cut short with gray and only warns: the file is checked
// whole first.
std::string JpegDamage(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
    {
        return file.errorString().toStdString();
    }
    const QByteArray bytes = file.readAll();
    return image::JpegDamage(reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()));
}

DeviceFault ReadPicture(const std::string& path, const std::function<bool(PageImage&&)>& deliver)
{
    QImageReader reader(QString::fromStdString(path));
    // A JPEG's EXIF orientation is applied as a TIFF's is.
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    if (declared.isValid() && !error &&
        !PlausibleSize(CodingOf(reader.format()), fileSize, static_cast<std::uint64_t>(declared.width()),
                       static_cast<std::uint64_t>(declared.height()), 1))
    {
        return Implausible(path, static_cast<std::uint64_t>(declared.width()),
                           static_cast<std::uint64_t>(declared.height()));
    }
    if (CodingOf(reader.format()) == image::Coding::Jpeg)
    {
        const std::string damage = JpegDamage(path);
        if (!damage.empty())
        {
            return Unreadable(path, "the picture is damaged (" + damage + ")");
        }
    }
    QImage image = reader.read();
    if (image.isNull())
    {
        return Unreadable(path, reader.errorString().toStdString());
    }
    // Palette pictures (a 1-bit one with any two colours among them) are judged by
    // their pixels; asked now, before a transparent one is laid on white.
    const bool palette = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB ||
                         image.format() == QImage::Format_Indexed8;
    if (image.hasAlphaChannel())
    {
        // What is transparent shows the paper: white.
        QImage paper(image.size(), QImage::Format_RGB32);
        paper.setDotsPerMeterX(image.dotsPerMeterX());
        paper.setDotsPerMeterY(image.dotsPerMeterY());
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
        painter.end();
        image = paper;
    }
    PixelKind kind = image.isGrayscale() ? PixelKind::Gray : PixelKind::Colour;
    if (palette)
    {
        image = image.convertToFormat(QImage::Format_RGB888);
        const auto width = static_cast<std::size_t>(image.width());
        kind = SmallestKindHolding(width * static_cast<std::size_t>(image.height()),
                                   [&image, width](std::size_t i) {
                                       const uchar* at = image.constScanLine(static_cast<int>(i / width)) +
                                                         (i % width) * 3;
                                       return std::array<uchar, 3>{at[0], at[1], at[2]};
                                   });
    }
    // Gray levels pass to 8-bit gray unchanged (Qt's weights sum to one), black and
    // white stay 0 and 255 for line art.
    image = image.convertToFormat(kind == PixelKind::Colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    const int xDpi = static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254));
    const int yDpi = static_cast<int>(std::lround(image.dotsPerMeterY() * 0.0254));
    const auto rowOf = [&image](int y, std::vector<std::uint8_t>& samples) {
        std::copy_n(image.constScanLine(y), samples.size(), samples.begin());
    };
    return FaultOf(Deliver(kind, image.width(), image.height(), xDpi, yDpi, rowOf, deliver), path);
}

} // namespace

DeviceFault ReadImageFile(const std::string& path, const std::function<bool(PageImage&&)>& deliver,
                          const std::atomic<bool>& cancel)
{
    if (cancel)
    {
        return DeviceFault{FaultKind::Cancelled, {}};
    }
    return IsTiff(path) ? ReadTiff(path, deliver, cancel) : ReadPicture(path, deliver);
}

} // namespace dsm
