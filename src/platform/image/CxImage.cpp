#include "platform/image/CxImage.h"

#include "platform/fs/DurableFile.h"
#include "platform/image/ParallelDeflate.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// libdeflate's effort for gray, palette and colour pages, and the threads that share
// it. With these a Letter colour page at 300 dpi is stored well inside a fast
// scanner's page time (see bench/scan).
constexpr int kZipLevel = 6;
constexpr unsigned kMaxThreads = 8;

// No bitmap a scanner delivers comes near this; it keeps arithmetic on sizes far
// from overflow.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 30;

// Writes libtiff's message into the string registered as user data, which is the image's
// m_lastError. Each message replaces the one before it, and message text beyond 511 characters is
// cut off.
int KeepMessage(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* last = static_cast<std::string*>(user);
    *last = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    return 1; // handled: nothing goes to standard error
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The file under libtiff: its descriptor and the system's reason of the first read,
// write or seek that failed. libtiff's own words for such a failure ("IO error writing
// tag data") do not say why; the person needs the reason ("No space left on device").
struct TiffFile
{
    int fd = -1;
    int error = 0;

    void Failed()
    {
        if (error == 0)
        {
            error = errno != 0 ? errno : EIO;
        }
    }
};

tmsize_t ReadFile(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<TiffFile*>(handle);
    const ssize_t done = ::read(file->fd, buffer, static_cast<std::size_t>(size));
    if (done < 0)
    {
        file->Failed();
    }
    return static_cast<tmsize_t>(done);
}

tmsize_t WriteFile(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<TiffFile*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    tmsize_t written = 0;
    while (written < size)
    {
        const ssize_t done = ::write(file->fd, bytes + written, static_cast<std::size_t>(size - written));
        if (done < 0 && errno == EINTR)
        {
            continue;
        }
        if (done <= 0)
        {
            // A write that takes no byte and gives no reason is a full device.
            if (done == 0)
            {
                errno = ENOSPC;
            }
            file->Failed();
            return -1;
        }
        written += done;
    }
    return written;
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<TiffFile*>(handle);
    const off_t at = ::lseek(file->fd, static_cast<off_t>(offset), whence);
    if (at < 0)
    {
        file->Failed();
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(at);
}

int CloseFile(thandle_t)
{
    return 0; // the descriptor is closed by its owner, where the result is seen
}

toff_t FileSize(thandle_t handle)
{
    struct stat info;
    return ::fstat(static_cast<TiffFile*>(handle)->fd, &info) == 0 ? static_cast<toff_t>(info.st_size)
                                                                    : 0;
}

int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// Closes the file on every way out of WriteTiff, so it is already closed when Save removes a
// failed one.
struct TiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFree
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The weights add up to 1000, so the result runs from 0 for black to 255000 for white. It is left
// undivided because it is only compared with another luminance.
unsigned Luminance(const RGBQUAD& c)
{
    return 299U * c.rgbRed + 587U * c.rgbGreen + 114U * c.rgbBlue;
}

// Needs exactly 256 entries, each equal to its index. A shorter palette is written as a palette
// image even if all its colours are gray.
bool IsGrayRamp(const std::vector<RGBQUAD>& palette)
{
    if (palette.size() != 256)
    {
        return false;
    }
    for (std::size_t i = 0; i < 256; ++i)
    {
        const RGBQUAD& c = palette[i];
        if (c.rgbRed != i || c.rgbGreen != i || c.rgbBlue != i)
        {
            return false;
        }
    }
    return true;
}

// Rounds to the nearest whole number: 11811 pixels per metre is 299.9994 dots per inch and gives
// 300. Truncating would give 299.
std::uint32_t DotsPerInch(std::int32_t pixelsPerMetre)
{
    return pixelsPerMetre <= 0 ? 0U
                               : static_cast<std::uint32_t>(std::lround(pixelsPerMetre * 0.0254));
}

} // namespace

CxImage::CxImage(DWORD) {}

// Returns false so that a check can record its reason and leave in one return statement.
bool CxImage::Fail(std::string why)
{
    m_lastError = std::move(why);
    return false;
}

// Width 0 is what makes IsValid false. m_lastError is left alone, so a reason recorded earlier
// outlives the call.
bool CxImage::Destroy()
{
    m_width = m_height = m_bitCount = 0;
    m_xDpi = m_yDpi = 0;
    m_stride = 0;
    m_palette.clear();
    m_bits.clear();
    m_bits.shrink_to_fit();
    return true;
}

// The old image is dropped before the first check, so a refused bitmap leaves the object empty
// rather than holding the previous page. The dimensions are set only after the pixels have been
// copied.
bool CxImage::CreateFromHANDLE(HANDLE hMem)
{
    Destroy();
    auto handle = static_cast<HGLOBAL>(hMem);
    const std::size_t size = GlobalSize(handle);
    const auto* base = static_cast<const std::uint8_t*>(GlobalLock(handle));
    if (base == nullptr)
    {
        return Fail("no bitmap in the handle");
    }
    // Gives the lock back on each return below. It is declared after the null check, so it only
    // undoes a lock that was really taken.
    struct Unlock
    {
        HGLOBAL h;
        ~Unlock() { GlobalUnlock(h); }
    } unlock{handle};

    BITMAPINFOHEADER header;
    if (size < sizeof header)
    {
        return Fail("bitmap header cut short");
    }
    std::memcpy(&header, base, sizeof header);
    // A larger header than this struct is accepted; its extra fields are skipped because the
    // colour table is looked up at base + biSize.
    if (header.biSize < sizeof header || header.biSize > size)
    {
        return Fail("bitmap header size out of range");
    }
    if (header.biCompression != BI_RGB)
    {
        return Fail("compressed bitmaps are not supported");
    }
    const std::uint32_t bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    {
        return Fail("unsupported bit count " + std::to_string(bits));
    }
    // The smallest 32-bit integer has no positive counterpart, so it must be refused before
    // std::abs is applied to the height.
    if (header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == std::numeric_limits<std::int32_t>::min())
    {
        return Fail("bitmap has no pixels");
    }
    const auto width = static_cast<std::uint64_t>(header.biWidth);
    const auto height = static_cast<std::uint64_t>(std::abs(header.biHeight));
    // Both factors are below 2^31, so their 64-bit product cannot wrap before it is compared.
    if (width * height > kMaxPixels)
    {
        return Fail("bitmap too large");
    }
    // The colour table holds biClrUsed entries, or the full 2^bits when that is 0;
    // a true-colour bitmap may carry one as a hint, which is skipped.
    const std::uint64_t tableEntries =
        header.biClrUsed != 0 ? header.biClrUsed : (bits <= 8 ? (1U << bits) : 0U);
    // At most 2^bits entries are kept, while the rows start after the whole table. An 8-bit bitmap
    // with biClrUsed 300 keeps 256 entries but skips 1200 bytes.
    const std::uint64_t colours = bits <= 8 ? std::min<std::uint64_t>(tableEntries, 1U << bits) : 0;
    // Rounds the row up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // is 8 words, so 32 bytes hold 30 bytes of pixels.
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    const std::uint64_t paletteBytes = tableEntries * sizeof(RGBQUAD);
    // The sum is done in 64 bits, so even the largest biClrUsed cannot wrap it and slip under the
    // block's size.
    const std::uint64_t needed = header.biSize + paletteBytes + stride * height;
    if (needed > size)
    {
        return Fail("bitmap rows cut short");
    }
    const std::uint8_t* table = base + header.biSize;
    m_palette.resize(static_cast<std::size_t>(colours));
    if (!m_palette.empty())
    {
        std::memcpy(m_palette.data(), table, m_palette.size() * sizeof(RGBQUAD));
    }
    try
    {
        const std::uint8_t* rows = table + paletteBytes;
        m_bits.assign(rows, rows + stride * height);
    }
    catch (const std::bad_alloc&)
    {
        Destroy();
        return Fail("out of memory");
    }
    m_width = static_cast<std::uint32_t>(width);
    m_height = static_cast<std::uint32_t>(height);
    m_bitCount = bits;
    m_topDown = header.biHeight < 0;
    m_stride = static_cast<std::size_t>(stride);
    m_xDpi = DotsPerInch(header.biXPelsPerMeter);
    m_yDpi = DotsPerInch(header.biYPelsPerMeter);
    // The resolution is kept for both axes or for neither, which lets WriteTiff test m_xDpi alone.
    if (m_xDpi == 0 || m_yDpi == 0)
    {
        m_xDpi = m_yDpi = 0;
    }
    m_lastError.clear();
    return true;
}

// Needs y below m_height. In a bottom-up bitmap of 100 rows, y = 0 is stored row 99 and y = 99 is
// stored row 0.
const std::uint8_t* CxImage::Row(std::uint32_t y) const
{
    const std::size_t stored = m_topDown ? y : m_height - 1 - y;
    return m_bits.data() + stored * m_stride;
}

// For 24 and 32 bits the width drives the loop and the fourth byte of a 32-bit pixel is dropped;
// for the other depths rowBytes decides how much is copied, which leaves out the row padding. Only
// reads the image, so several threads may call it for different rows.
void CxImage::FillRow(std::uint32_t y, std::uint8_t* to, std::size_t rowBytes,
                      bool invertBits) const
{
    const std::uint8_t* from = Row(y);
    if (m_bitCount == 24 || m_bitCount == 32)
    {
        const std::size_t step = m_bitCount / 8;
        for (std::uint32_t x = 0; x < m_width; ++x, from += step, to += 3)
        {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    else if (invertBits)
    {
        for (std::size_t i = 0; i < rowBytes; ++i)
        {
            to[i] = static_cast<std::uint8_t>(~from[i]);
        }
    }
    else
    {
        std::memcpy(to, from, rowBytes);
    }
}

bool CxImage::Save(const char* filename, DWORD imagetype)
{
    if (!IsValid())
    {
        return Fail("no image to save");
    }
    if (imagetype != CXIMAGE_FORMAT_TIFF || filename == nullptr)
    {
        return Fail("only TIFF files are written");
    }
    m_lastError.clear();
    // Anything but a file (a device) is written in place; a file appears under its name
    // only once it is complete and on the disk, so that a crash never leaves half a page.
    struct stat info;
    if (::lstat(filename, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    {
        return WriteTiff(filename, -1) ||
               Fail(m_lastError.empty() ? "the TIFF file could not be written" : m_lastError);
    }
    std::string temporary;
    const int fd = platform::fs::CreateTemporaryBeside(filename, temporary);
    if (fd < 0)
    {
        return Fail(std::string(filename) + ": " + std::strerror(errno));
    }
    if (!WriteTiff(temporary, fd))
    {
        ::unlink(temporary.c_str());
        return Fail(m_lastError.empty() ? "the TIFF file could not be written" : m_lastError);
    }
    if (!platform::fs::CommitTemporary(temporary, filename))
    {
        return Fail(std::string("the TIFF file could not be put in place: ") +
                    std::strerror(errno));
    }
    return true;
}

bool CxImage::WriteTiff(const std::string& path, int fd)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
    {
        return Fail("out of memory");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepMessage, &m_lastError);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
    TiffFile file;
    file.fd = fd >= 0 ? fd : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file.fd < 0)
    {
        return Fail(path + ": " + std::strerror(errno));
    }
    struct Descriptor
    {
        TiffFile& file;
        ~Descriptor()
        {
            if (file.fd >= 0)
            {
                ::close(file.fd);
            }
        }
    } descriptor{file};
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(path.c_str(), "w", &file, ReadFile, WriteFile,
                                                            SeekFile, CloseFile, FileSize, MapNothing,
                                                            UnmapNothing, options.get()));
    if (!tif)
    {
        // The header is written at the open.
        return file.error != 0 ? Fail(std::strerror(file.error)) : false;
    }
    if (!WriteOpenTiff(tif.get()))
    {
        tif.reset();
        return file.error != 0 ? Fail(std::strerror(file.error)) : false;
    }
    // TIFFClose cannot report a failed flush, so everything was flushed before; the
    // descriptor's close can still fail (a full disk on a network file system).
    tif.reset();
    const int written = file.fd;
    file.fd = -1;
    if (::close(written) != 0)
    {
        return Fail(std::strerror(errno));
    }
    return true;
}

bool CxImage::WriteOpenTiff(TIFF* t)
{

    // One sample layout per bit count; the pixels are packed top row first.
    std::uint16_t samples = 1;
    std::uint16_t sampleBits = 8;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    bool predictor = true;
    bool invertBits = false;
    switch (m_bitCount)
    {
    case 1:
    {
        sampleBits = 1;
        compression = COMPRESSION_CCITTFAX4;
        predictor = false;
        const RGBQUAD black{0, 0, 0, 0};
        const RGBQUAD& zero = m_palette.empty() ? black : m_palette[0];
        const RGBQUAD& one = m_palette.size() < 2 ? black : m_palette[1];
        // Group 4 readers most often expect 0 as white; keep that form and flip
        // the bits when the palette makes 0 the darker entry.
        photometric = PHOTOMETRIC_MINISWHITE;
        invertBits = Luminance(zero) < Luminance(one);
        break;
    }
    case 4:
        sampleBits = 4;
        predictor = false; // the horizontal predictor needs whole-byte samples
        photometric = PHOTOMETRIC_PALETTE;
        break;
    case 8:
        photometric = IsGrayRamp(m_palette) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
        break;
    default:
        samples = 3;
        photometric = PHOTOMETRIC_RGB;
        break;
    }

    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, m_width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, m_height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, sampleBits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, m_height);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE)
    {
        TIFFSetField(t, TIFFTAG_PREDICTOR, predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    }
    if (m_xDpi != 0)
    {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(m_xDpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(m_yDpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<std::uint16_t> red, green, blue;
    if (photometric == PHOTOMETRIC_PALETTE)
    {
        const std::size_t entries = std::size_t{1} << sampleBits;
        red.assign(entries, 0);
        green.assign(entries, 0);
        blue.assign(entries, 0);
        for (std::size_t i = 0; i < m_palette.size() && i < entries; ++i)
        {
            red[i] = static_cast<std::uint16_t>(m_palette[i].rgbRed * 257);
            green[i] = static_cast<std::uint16_t>(m_palette[i].rgbGreen * 257);
            blue[i] = static_cast<std::uint16_t>(m_palette[i].rgbBlue * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }

    const std::size_t rowBytes = (std::size_t{m_width} * samples * sampleBits + 7) / 8;
    // Rows [first, last) top first, as TIFF samples, with the horizontal differences
    // where the predictor is on.
    auto fill = [&](std::uint8_t* to, std::size_t first, std::size_t last)
    {
        for (std::size_t y = first; y < last; ++y, to += rowBytes)
        {
            FillRow(static_cast<std::uint32_t>(y), to, rowBytes, invertBits);
            if (predictor)
            {
                for (std::size_t i = rowBytes - 1; i >= samples; --i)
                {
                    to[i] = static_cast<std::uint8_t>(to[i] - to[i - samples]);
                }
            }
        }
    };
    if (compression == COMPRESSION_ADOBE_DEFLATE)
    {
        // Each chunk of rows is filled by the thread that compresses it.
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
        std::optional<std::vector<std::uint8_t>> stream =
            image::ParallelDeflate::Compress(rowBytes, m_height, kZipLevel, threads, fill);
        if (!stream)
        {
            return Fail("the page could not be compressed");
        }
        if (TIFFWriteRawStrip(t, 0, stream->data(), static_cast<tmsize_t>(stream->size())) < 0)
        {
            return false;
        }
    }
    else
    {
        std::vector<std::uint8_t> page;
        try
        {
            page.resize(rowBytes * m_height);
        }
        catch (const std::bad_alloc&)
        {
            return Fail("out of memory");
        }
        fill(page.data(), 0, m_height);
        // Group 4 codes the whole page in one call, as one strip.
        if (TIFFWriteEncodedStrip(t, 0, page.data(), static_cast<tmsize_t>(page.size())) < 0)
        {
            return false;
        }
    }
    if (TIFFWriteDirectory(t) == 0)
    {
        return false;
    }
    // TIFFClose cannot report a failed flush, so flush here where it can be seen.
    if (TIFFFlush(t) == 0)
    {
        return false;
    }
    return true;
}
