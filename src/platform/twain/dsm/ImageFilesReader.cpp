/*
 * Decodes picture files into page images and hands them to a callback one at a time. The first
 * bytes of a file choose the path: libtiff for TIFF, with a loop over its directories, and Qt's
 * image reader for the rest. Both paths settle on a pixel kind and supply a function that fills
 * one row of 8-bit samples; Deliver uses it to build the bitmap and thumbnail. The outcome comes
 * back as a DeviceFault, where a receiver that wants no more pages counts as a cancellation.
 */
#include "platform/twain/dsm/ImageFilesReader.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace dsm
{

namespace
{


// The result 1 tells libtiff that the message is dealt with, so it is not passed on to the
// process-wide handlers, which print to stderr by default.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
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

// Each pass of the loop handles one directory completely before the next is read, so a bad page
// ends the file but leaves the earlier pages delivered. `cancel` is looked at once per page, not
// within one.
DeviceFault ReadTiff(const std::string& path, const std::function<bool(PageImage&&)>& deliver,
                     const std::atomic<bool>& cancel)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreMessage, nullptr);
    // The "m" turns off memory mapping, so libtiff reads the file with ordinary read calls.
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
        // TIFFGetField leaves its target alone when the tag is absent, so these starting values
        // matter: a missing size stays 0 and is refused below, and a missing photometric tag
        // counts as min-is-white.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t bits = 1;
        std::uint16_t samplesPerPixel = 1;
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        float xResolution = 0;
        float yResolution = 0;
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xResolution);
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yResolution);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        // Turns the file's unit into dots per inch: 118.11 per centimetre times 2.54 rounds to
        // 300. Without an absolute unit the factor is 0, so the page carries 0, as it does when no
        // resolution is recorded.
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
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
        // Asks for the top row first, so that row y of the raster is row y of the page. The final
        // 0 lets libtiff carry on after a decoding error where it can.
        if (TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 0)
        {
            return Unreadable(path, "a page could not be decoded");
        }
        // One sample per pixel is not enough to be gray: a palette picture has one too, and goes
        // on as colour.
        const bool gray = samplesPerPixel == 1 &&
                          (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
        const PixelKind kind = gray && bits == 1 ? PixelKind::LineArt : gray ? PixelKind::Gray : PixelKind::Colour;
        const auto rowOf = [&raster, width, kind](int y, std::vector<std::uint8_t>& samples) {
            const std::uint32_t* pixel = raster.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x)
            {
                if (kind == PixelKind::Colour)
                {
                    samples[3 * x] = static_cast<std::uint8_t>(TIFFGetR(pixel[x]));
                    samples[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel[x]));
                    samples[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel[x]));
                }
                else
                {
                    // libtiff has already turned both gray interpretations into RGB with 0 as
                    // black, so the red channel alone is the gray level and min-is-white needs no
                    // inversion here.
                    samples[x] = static_cast<std::uint8_t>(TIFFGetR(pixel[x]));
                }
            }
        };
        const Delivery delivery =
            Deliver(kind, static_cast<int>(width), static_cast<int>(height), xDpi, yDpi, rowOf, deliver);
        if (delivery != Delivery::Delivered)
        {
            return FaultOf(delivery, path);
        }
    } while (TIFFReadDirectory(tif.get()) == 1);
    return {};
}

// Reads one image only, so a file with several frames gives its first. Nothing here looks at
// `cancel`; ReadImageFile checked it before the call.
DeviceFault ReadPicture(const std::string& path, const std::function<bool(PageImage&&)>& deliver)
{
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull())
    {
        return Unreadable(path, reader.errorString().toStdString());
    }
    // Decided before the conversion below, which replaces the one-bit format that this test
    // recognises.
    const bool bilevel = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
    const PixelKind kind = bilevel ? PixelKind::LineArt : image.isGrayscale() ? PixelKind::Gray : PixelKind::Colour;
    image = image.convertToFormat(kind == PixelKind::Colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    // Dots per metre to dots per inch: 11811 x 0.0254 rounds to 300.
    const int xDpi = static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254));
    const int yDpi = static_cast<int>(std::lround(image.dotsPerMeterY() * 0.0254));
    const auto rowOf = [&image](int y, std::vector<std::uint8_t>& samples) {
        // Copies as many bytes as the row has samples, not the whole scan line, since Qt pads its
        // lines to a multiple of 4 bytes.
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
