// TIFF page images: a single strip that a PDF image can carry is passed through as it
// stands; any other layout libtiff can read is decoded and stored as Flate data. The
// library's own directory reader plans the plain kinds; libtiff is loaded for the rest.
#include "platform/pdflib/DataCheck.h"
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/Group4Decoder.h"
#include "platform/pdflib/ImageLoader.h"
#include "platform/pdflib/LibTiff.h"
#include "platform/pdflib/TiffDirectory.h"

#include "platform/image/JpegCheck.h"
#include "platform/image/PlausibleSize.h"
#include "platform/image/RgbaRaster.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

namespace pdflib
{
namespace
{

// libtiff's complaints about a file while they are being listened to: while a page's
// data is decoded. Data libtiff cannot decode in full (cut short, corrupt codes, strips
// shorter than declared) it fills and only complains about, so a page it complains
// about is refused, never placed garbled.
struct Complaints
{
    bool listening = false;
    bool heard = false;
};

int Complain(TIFF*, void* user, const char*, const char*, va_list)
{
    auto* complaints = static_cast<Complaints*>(user);
    if (complaints != nullptr && complaints->listening)
    {
        complaints->heard = true;
    }
    return 1; // handled: libtiff prints nothing
}

// libtiff reads the page image through the descriptor that is open already, by offset:
// no second descriptor and no seeks in the kernel. Small reads (the header, a
// directory and its values, which libtiff asks for a few bytes at a time) are served
// from one block read ahead; large ones (strips) go to the file directly. The file is
// never mapped, so a file cut short while open is a read error, not a SIGBUS.
class TiffInput
{
public:
    // The descriptor is borrowed, so the image file must stay open as long as the TIFF does. The
    // size is the one stamped at loading, and later growth is ignored.
    explicit TiffInput(const ImageFile& file) : m_fd(file.handle->Get()), m_size(file.stamp.size) {}

    static tmsize_t Read(thandle_t self, void* into, tmsize_t length)
    {
        return static_cast<TiffInput*>(self)->Read(static_cast<char*>(into),
                                                   static_cast<std::size_t>(length));
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t Seek(thandle_t self, toff_t offset, int whence)
    {
        // libtiff's offset type is unsigned, so a step backwards arrives as a huge number; the
        // cast gives it back its sign.
        return static_cast<TiffInput*>(self)->Seek(static_cast<std::int64_t>(offset), whence);
    }
    static int Close(thandle_t) { return 0; } // the descriptor stays the page's
    static toff_t Size(thandle_t self) { return static_cast<TiffInput*>(self)->m_size; }
    // Reporting 0 tells libtiff that no mapping is available, so it reads through Read.
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

private:
    static constexpr std::size_t kAhead = 4096;

    // Reads at the current position and advances it by what was delivered. Seeks and large reads
    // leave the block in place, because a hit is judged by position alone, so returning to an
    // earlier directory value may need no system call.
    tmsize_t Read(char* into, std::size_t length)
    {
        if (length >= kAhead)
        {
            const ssize_t got = ReadAt(m_position, into, length);
            if (got > 0)
            {
                m_position += static_cast<std::uint64_t>(got);
            }
            return got;
        }
        // With a block covering 0 to 4096, 12 bytes at 100 are served from it, while 12 bytes at
        // 4090 cross its end and load a new block starting at 4090.
        if (m_position < m_aheadAt || m_position + length > m_aheadAt + m_aheadHave)
        {
            const ssize_t got = ReadAt(m_position, m_ahead, kAhead);
            if (got < 0)
            {
                return -1;
            }
            m_aheadAt = m_position;
            m_aheadHave = static_cast<std::size_t>(got);
        }
        // Less than asked when the file ends inside the block: with 10 bytes left, a request for
        // 16 returns 10, and the next one returns 0.
        const std::size_t have = std::min<std::uint64_t>(
            length, m_aheadAt + m_aheadHave - std::min(m_position, m_aheadAt + m_aheadHave));
        std::memcpy(into, m_ahead + (m_position - m_aheadAt), have);
        m_position += have;
        return static_cast<tmsize_t>(have);
    }

    // As many of `length` bytes at `offset` as the file had when it was opened; -1 on
    // an error.
    ssize_t ReadAt(std::uint64_t offset, char* into, std::size_t length) const
    {
        // A position at or past the recorded end yields zero bytes, not an error, as a read at end
        // of file does.
        length = offset < m_size ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                       length, m_size - offset))
                                 : 0;
        std::size_t done = 0;
        while (done < length)
        {
            const ssize_t got = ::pread(m_fd, into + done, length - done,
                                        static_cast<off_t>(offset + done));
            // A signal interrupted the call before any data arrived, so the same range is asked
            // for again.
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got < 0)
            {
                // Bytes gathered by earlier rounds are given up: the caller sees an error, not a
                // short count.
                return -1;
            }
            // The file has become shorter than its stamp. The short count is returned, and without
            // this exit the loop would never end.
            if (got == 0)
            {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return static_cast<ssize_t>(done);
    }

    toff_t Seek(std::int64_t offset, int whence)
    {
        const std::int64_t base = whence == SEEK_SET   ? 0
                                  : whence == SEEK_CUR ? static_cast<std::int64_t>(m_position)
                                  : whence == SEEK_END ? static_cast<std::int64_t>(m_size)
                                                       : -1;
        // Refuses unknown origins and targets before the start of the file. A target past the end
        // is allowed, since reads there return nothing.
        if (base < 0 || (offset < 0 && -offset > base))
        {
            return static_cast<toff_t>(-1);
        }
        m_position = static_cast<std::uint64_t>(base + offset);
        return m_position;
    }

    int m_fd;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
    std::uint64_t m_aheadAt = 0;
    std::size_t m_aheadHave = 0;
    char m_ahead[kAhead];
};

// Closes the TIFF, then drops the input it read from.
struct TiffCloser
{
    const LibTiff* lib = nullptr;
    // Held on the heap because libtiff keeps its raw address: the address stays the same when the
    // owning pointer is moved. As part of the deleter, it is still alive while Close runs and may
    // call back into it.
    std::unique_ptr<TiffInput> input;
    void operator()(TIFF* tif) const { lib->Close(tif); }
};

struct OptionsFree
{
    const LibTiff* lib = nullptr;
    void operator()(TIFFOpenOptions* options) const { lib->OpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffCloser> OpenTiff(const LibTiff& lib, const ImageFile& file,
                                           Complaints* complaints)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(lib.OpenOptionsAlloc(),
                                                          OptionsFree{&lib});
    if (!options)
    {
        throw std::bad_alloc();
    }
    lib.OpenOptionsSetErrorHandlerExtR(options.get(), Complain, complaints);
    lib.OpenOptionsSetWarningHandlerExtR(options.get(), Complain, complaints);
    lib.OpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    auto input = std::make_unique<TiffInput>(file);
    // "m": no memory mapping (see TiffInput).
    TIFF* tif = lib.ClientOpenExt(file.path.c_str(), "rm", input.get(), TiffInput::Read,
                                  TiffInput::Write, TiffInput::Seek, TiffInput::Close,
                                  TiffInput::Size, TiffInput::Map, TiffInput::Unmap,
                                  options.get());
    if (tif == nullptr)
    {
        return std::unique_ptr<TIFF, TiffCloser>(nullptr, TiffCloser{&lib, nullptr});
    }
    return std::unique_ptr<TIFF, TiffCloser>(tif, TiffCloser{&lib, std::move(input)});
}

// Reads a tag of one value. T must be the very type libtiff uses for the tag, because the library
// writes through a pointer whose type the compiler cannot check; a narrower T would let it
// overwrite neighbouring memory.
template <typename T> T Tag(const LibTiff& lib, TIFF* tif, ttag_t tag, T fallback)
{
    T value{};
    return lib.GetField(tif, tag, &value) == 1 ? value : fallback;
}

// The fields as libtiff reports them.
TiffFields FieldsOf(const LibTiff& lib, TIFF* tif)
{
    TiffFields f;
    f.width = Tag<std::uint32_t>(lib, tif, TIFFTAG_IMAGEWIDTH, 0);
    f.height = Tag<std::uint32_t>(lib, tif, TIFFTAG_IMAGELENGTH, 0);
    f.bits = Tag<std::uint16_t>(lib, tif, TIFFTAG_BITSPERSAMPLE, 1);
    f.samples = Tag<std::uint16_t>(lib, tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    f.compression = Tag<std::uint16_t>(lib, tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    f.predictor = Tag<std::uint16_t>(lib, tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    // Photometric gets no fallback: an absent one stays empty, and SingleStrip then refuses
    // pass-through.
    std::uint16_t photometric = 0;
    if (lib.GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1)
    {
        f.photometric = photometric;
    }
    f.planar = Tag<std::uint16_t>(lib, tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    f.fill = Tag<std::uint16_t>(lib, tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    f.orientation = Tag<std::uint16_t>(lib, tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    f.sampleFormat = Tag<std::uint16_t>(lib, tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    std::uint16_t* extra = nullptr;
    // The tag yields a count and a list, so both must be given a place, though only the count is
    // used.
    lib.GetField(tif, TIFFTAG_EXTRASAMPLES, &f.extraSamples, &extra);
    f.tiled = lib.IsTiled(tif) != 0;
    f.strips = lib.NumberOfStrips(tif);
    // Offset and length describe strip 0 alone; SingleStrip makes sure it is the only one before
    // they are relied on.
    if (f.strips > 0)
    {
        f.stripOffset = lib.GetStrileOffset(tif, 0);
        f.stripLength = lib.GetStrileByteCount(tif, 0);
    }
    // Asked for only with this codec, matching the directory reader, so both routes give the
    // planner fields with the same meaning.
    if (f.compression == COMPRESSION_CCITTFAX4)
    {
        f.group4Options = Tag<std::uint32_t>(lib, tif, TIFFTAG_GROUP4OPTIONS, 0);
    }
    float x = 0, y = 0;
    if (lib.GetField(tif, TIFFTAG_XRESOLUTION, &x) == 1 &&
        lib.GetField(tif, TIFFTAG_YRESOLUTION, &y) == 1)
    {
        f.resolution = std::make_pair(x, y);
    }
    f.resolutionUnit = Tag<std::uint16_t>(lib, tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The depth test comes first, since it bounds the length of each channel to 256 values. The
    // arrays belong to libtiff and are copied, because the fields may not depend on the TIFF
    // staying open.
    if (f.bits <= 8 && lib.GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) == 1)
    {
        const std::size_t entries = std::size_t{1} << f.bits;
        f.colourMap.reserve(entries * 3);
        for (const std::uint16_t* channel : {red, green, blue})
        {
            f.colourMap.insert(f.colourMap.end(), channel, channel + entries);
        }
    }
    std::uint32_t tablesLength = 0;
    const unsigned char* tables = nullptr;
    if (f.compression == COMPRESSION_JPEG &&
        lib.GetField(tif, TIFFTAG_JPEGTABLES, &tablesLength, &tables) == 1)
    {
        // The length is passed explicitly, because the tables are binary and may contain zero
        // bytes.
        f.jpegTables.assign(reinterpret_cast<const char*>(tables), tablesLength);
    }
    return f;
}

void ReadResolution(const TiffFields& fields, PageImage& image)
{
    // Leaves the image's resolution untouched when there is no usable one. Written as "not greater
    // than zero" so that NaN is refused along with zero and negative values.
    if (!fields.resolution || !(fields.resolution->first > 0) ||
        !(fields.resolution->second > 0) || fields.resolutionUnit == RESUNIT_NONE)
    {
        return;
    }
    // Values per centimetre become values per inch: 118.11 times 2.54 is about 300.
    const double scale = fields.resolutionUnit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    image.xDpi = fields.resolution->first * scale;
    image.yDpi = fields.resolution->second * scale;
}

// The layout of a single, plain strip of whole samples.
bool SingleStrip(const TiffFields& f, const ImageFile& file)
{
    const std::uint64_t size = file.stamp.size;
    // The planar layout matters only with several samples, as a single sample has just one plane.
    // The last two tests keep the strip inside the file, and comparing with size - stripOffset
    // avoids a sum that could overflow.
    return f.photometric && !f.tiled && f.strips == 1 && f.fill == FILLORDER_MSB2LSB &&
           f.orientation == ORIENTATION_TOPLEFT && f.extraSamples == 0 &&
           f.sampleFormat == SAMPLEFORMAT_UINT &&
           (f.samples == 1 || f.planar == PLANARCONFIG_CONTIG) && f.stripLength != 0 &&
           f.stripOffset < size && f.stripLength <= size - f.stripOffset;
}

bool PlanPalette(const TiffFields& f, PageImage& image)
{
    // The depth limit and the presence of a map must hold before the channel pointers are formed,
    // as these assume three runs of 2^bits values.
    if (f.samples != 1 || f.bits > 8 || f.colourMap.empty())
    {
        return false;
    }
    const std::size_t entries = std::size_t{1} << f.bits;
    const std::uint16_t* red = f.colourMap.data();
    const std::uint16_t* green = red + entries;
    const std::uint16_t* blue = green + entries;
    // Colour maps are 16-bit; some writers put 8-bit values in them.
    const bool eightBit =
        std::all_of(f.colourMap.begin(), f.colourMap.end(), [](std::uint16_t v) { return v < 256; });
    // A 16-bit 0xFF00 shifted by 8 gives 255. In a map whose values all lie below 256, the same
    // shift would turn every colour black, so those are taken as they are.
    const int shift = eightBit ? 0 : 8;
    image.palette.resize(entries * 3);
    // Reorders the map from one run per channel to red, green and blue side by side for each
    // index: entry 2 of the palette occupies bytes 6 to 8.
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
bool PlanColourSpace(const TiffFields& f, PageImage& image)
{
    // Sets members of the image even when it goes on to return false, so after a refusal the image
    // must not be reused for another plan.
    const std::uint16_t bits = f.bits;
    image.bitsPerComponent = bits;
    switch (*f.photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        image.colourSpace = PageImage::ColourSpace::Gray;
        // In a white-is-zero image 0 means white, the reverse of PDF's gray, so the samples need
        // inverting when shown.
        image.inverted = *f.photometric == PHOTOMETRIC_MINISWHITE;
        return f.samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    case PHOTOMETRIC_RGB:
        image.colourSpace = PageImage::ColourSpace::Rgb;
        return f.samples == 3 && bits == 8;
    case PHOTOMETRIC_YCBCR: // only inside JPEG data
        // Named RGB because the JPEG decoder converts the data; PlanJpeg requests that through
        // colourTransform.
        image.colourSpace = PageImage::ColourSpace::Rgb;
        return f.samples == 3 && bits == 8 && f.compression == COMPRESSION_JPEG;
    case PHOTOMETRIC_PALETTE:
        return PlanPalette(f, image);
    default:
        return false;
    }
}

bool PlanGroup4(const TiffFields& f, const ImageFile& file, PageImage& image)
{
    // Relies on PlanColourSpace having set the colour space and the inversion. A one-bit palette
    // image is refused here and ends up being converted.
    if (f.bits != 1 || f.samples != 1 || f.group4Options != 0 ||
        image.colourSpace != PageImage::ColourSpace::Gray)
    {
        return false;
    }
    image.filter = "CCITTFaxDecode";
    // Group 4 codes black runs as 1 bits in the decoded TIFF samples; PDF's decoder
    // gives them 0 unless BlackIs1. With 0 as black the samples say white.
    image.blackIs1 = !image.inverted;
    // The filter parameter now carries the polarity; leaving this set would invert the picture a
    // second time.
    image.inverted = false;
    image.segments = {file.Range(f.stripOffset, f.stripLength)};
    return true;
}

// Uncompressed or Deflate samples, with or without the horizontal predictor.
bool PlanSamples(const TiffFields& f, const ImageFile& file, PageImage& image)
{
    if (f.predictor == PREDICTOR_HORIZONTAL)
    {
        if (f.bits != 8 || f.compression == COMPRESSION_NONE)
        {
            return false;
        }
        image.predictorColours = f.samples;
    }
    else if (f.predictor != PREDICTOR_NONE)
    {
        return false;
    }
    switch (f.compression)
    {
    case COMPRESSION_NONE:
    {
        const std::uint64_t rowBytes = (std::uint64_t{image.width} * f.samples * f.bits + 7) / 8;
        const std::uint64_t needed = rowBytes * image.height;
        if (needed > f.stripLength)
        {
            return false;
        }
        image.segments = {file.Range(f.stripOffset, needed)};
        return true;
    }
    case COMPRESSION_LZW:
        // Archival PDF takes no LZW: such samples are decoded and stored as Flate.
        return false;
    default:
        image.filter = "FlateDecode";
        break;
    }
    image.segments = {file.Range(f.stripOffset, f.stripLength)};
    return true;
}

// The strip is a JPEG stream that may leave its tables to the JPEGTables tag; they are
// put back after its start marker.
bool PlanJpeg(const TiffFields& f, const ImageFile& file, PageImage& image)
{
    unsigned char head[2] = {0, 0};
    // The strip must begin with the JPEG start marker FF D8, as its first two bytes are cut off
    // below and replaced by the prefix.
    if (f.bits != 8 || image.colourSpace == PageImage::ColourSpace::Indexed ||
        f.stripLength < 2 || !file.ReadAt(f.stripOffset, head, 2) || head[0] != 0xFF ||
        head[1] != 0xD8)
    {
        return false;
    }
    std::string start("\xFF\xD8", 2);
    const std::string& tables = f.jpegTables;
    // Fewer than 4 bytes cannot hold both a start and an end marker, so such tables count as
    // absent.
    if (tables.size() >= 4)
    {
        if (tables.compare(0, 2, "\xFF\xD8") != 0 || tables.compare(tables.size() - 2, 2, "\xFF\xD9") != 0)
        {
            return false;
        }
        // Drops the tables' own markers, as a second start or an early end would break the joined
        // stream: tables of 574 bytes add 570 to the prefix.
        start.append(tables, 2, tables.size() - 4);
    }
    PageImage::Segment prefix;
    prefix.bytes = std::move(start);
    image.filter = "DCTDecode";
    if (f.samples == 3)
    {
        // States outright whether the decoder should convert from YCbCr (1) or leave the
        // components alone (0), instead of letting it assume. One-sample images have nothing to
        // convert.
        image.colourTransform = *f.photometric == PHOTOMETRIC_YCBCR ? 1 : 0;
    }
    // The prefix already holds a start marker, so the strip continues from its third byte: 1000
    // bytes at offset 8 become 998 at offset 10.
    image.segments = {std::move(prefix), file.Range(f.stripOffset + 2, f.stripLength - 2)};
    return true;
}

// Plans the strip to be passed through unchanged. False when the layout needs
// converting.
bool PlanPassThrough(const TiffFields& f, const ImageFile& file, PageImage& image)
{
    // The order is required: PlanColourSpace dereferences the photometric value, which SingleStrip
    // has found to be present.
    if (!SingleStrip(f, file) || !PlanColourSpace(f, image))
    {
        return false;
    }
    switch (f.compression)
    {
    case COMPRESSION_CCITTFAX4:
        return PlanGroup4(f, file, image);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZW:
    case COMPRESSION_NONE:
        return PlanSamples(f, file, image);
    case COMPRESSION_JPEG:
        return PlanJpeg(f, file, image);
    default:
        return false;
    }
}

// A size the library takes and the file's data can hold: a few bytes can declare a
// page of gigabytes.
bool SizeTaken(const TiffFields& f, const ImageFile& file)
{
    return f.width != 0 && f.height != 0 && std::uint64_t{f.width} * f.height <= kMaxPixels &&
           platform::image::PlausibleSize(platform::image::CodingOfTiff(f.compression),
                                          file.stamp.size, f.width, f.height,
                                          std::uint64_t{f.bits} * f.samples);
}

// The image with its size and resolution, and nothing else yet.
PageImage Sized(const TiffFields& f)
{
    PageImage image;
    image.width = f.width;
    image.height = f.height;
    ReadResolution(f, image);
    return image;
}

// Writes the raster's rows as bilevel, gray or RGB samples.
void StoreRows(const std::vector<std::uint32_t>& raster, const PageImage& image, bool gray,
               bool bilevel, ConvertedStore& store)
{
    const std::size_t width = image.width;
    // One row buffer serves the whole image. A bilevel image is also gray, so its packed row fits
    // easily in the width bytes allotted.
    std::vector<unsigned char> row(gray ? width : width * 3);
    for (std::uint32_t y = 0; y < image.height; ++y)
    {
        const std::uint32_t* from = raster.data() + std::size_t{y} * width;
        std::size_t used = row.size();
        if (bilevel)
        {
            used = (width + 7) / 8;
            // The bits are only ever set below, so the previous row must be cleared first; this
            // also leaves the padding bits at zero.
            std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(used), 0);
            for (std::size_t x = 0; x < width; ++x)
            {
                if (TIFFGetR(from[x]) != 0)
                {
                    // The leftmost pixel goes into the highest bit: x = 10 sets 0x20 in byte 1.
                    // Any nonzero red counts as white, since ConvertTiff found only 0 and 255.
                    row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80U >> (x % 8)));
                }
            }
        }
        else if (gray)
        {
            for (std::size_t x = 0; x < width; ++x)
            {
                // Red alone suffices, as the three channels are equal in a gray raster.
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

// Decodes any layout libtiff can read to RGBA, turns it as its orientation says, lays
// what is transparent on white and keeps it as bilevel, gray or RGB Flate data,
// whichever holds every pixel exactly. False when libtiff complains while decoding.
bool ConvertTiff(const LibTiff& lib, TIFF* tif, Complaints& complaints, const TiffFields& f,
                 PageImage& image)
{
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    char message[1024] = "";
    if (pixels > kMaxConvertedPixels || lib.RGBAImageOK(tif, message) != 1)
    {
        return false;
    }
    // libtiff flips rows and columns but never turns a page a quarter: the rows come as
    // stored, and the orientation is applied here.
    const int turn = f.orientation >= 1 && f.orientation <= 8 ? f.orientation : 1;
    platform::image::RgbaRaster stored;
    stored.width = image.width;
    stored.height = image.height;
    stored.pixels.resize(static_cast<std::size_t>(pixels));
    complaints.listening = true;
    const bool decoded = lib.ReadRGBAImageOriented(tif, image.width, image.height,
                                                   stored.pixels.data(), turn, 1) == 1;
    complaints.listening = false;
    if (!decoded || complaints.heard)
    {
        return false;
    }
    // libtiff premultiplies colour with unassociated alpha, but not gray.
    std::uint16_t* kinds = nullptr;
    std::uint16_t extra = 0;
    lib.GetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    const bool straight = f.samples == 2 && extra == 1 && kinds != nullptr &&
                          kinds[0] == EXTRASAMPLE_UNASSALPHA;
    platform::image::LayOnWhite(stored, !straight);
    const platform::image::RgbaRaster raster = platform::image::Oriented(stored, turn);
    stored.pixels = {};
    if (platform::image::SwapsSides(turn))
    {
        std::swap(image.width, image.height);
        std::swap(image.xDpi, image.yDpi);
    }
    bool gray = true;
    bool bilevel = true;
    for (std::uint32_t p : raster.pixels)
    {
        const std::uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
        gray = gray && r == g && g == b;
        bilevel = bilevel && gray && (r == 0 || r == 255);
        if (!gray)
        {
            break;
        }
    }
    bilevel = bilevel && f.bits == 1 && f.samples == 1;
    image.colourSpace = gray ? PageImage::ColourSpace::Gray : PageImage::ColourSpace::Rgb;
    image.bitsPerComponent = bilevel ? 1 : 8;
    image.inverted = false;
    image.palette.clear();
    ConvertedStore store;
    StoreRows(raster.pixels, image, gray, bilevel, store);
    store.Finish(image);
    return true;
}

// Decodes the page's one strip row by row, as libtiff reads it: empty when every row
// comes without a complaint, else why not. The rows are dropped as they come.
std::string DecodeCheck(const ImageFile& file, CheckScratch& scratch)
{
    const LibTiff* lib = LoadLibTiff();
    if (lib == nullptr)
    {
        return file.path + ": libtiff cannot be loaded to check the image data";
    }
    Complaints complaints;
    std::unique_ptr<TIFF, TiffCloser> tif = OpenTiff(*lib, file, &complaints);
    const std::uint32_t height = tif ? Tag<std::uint32_t>(*lib, tif.get(), TIFFTAG_IMAGELENGTH, 0) : 0;
    const std::uint64_t rowBytes = tif ? lib->ScanlineSize64(tif.get()) : 0;
    if (height == 0 || rowBytes == 0)
    {
        return file.path + ": the image data cannot be read";
    }
    unsigned char* row = scratch.out.Room(static_cast<std::size_t>(rowBytes));
    complaints.listening = true;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        if (lib->ReadScanline(tif.get(), row, y, 0) != 1 || complaints.heard)
        {
            return file.path + ": the image data is damaged (row " + std::to_string(y + 1) +
                   " of " + std::to_string(height) + " cannot be decoded)";
        }
    }
    return {};
}

// Group 4 data, read by our own decoder of the changes of colour, which takes only the
// plain coding and data that holds every row; whatever it does not take, libtiff
// decodes and judges (DecodeCheck), so that a page passes exactly when libtiff would
// pass it.
std::string Group4Check(const ImageFile& file, const TiffFields& f, CheckScratch& scratch)
{
    constexpr std::uint64_t kMostRead = std::uint64_t{64} << 20;
    if (f.fill == FILLORDER_MSB2LSB && f.stripLength <= kMostRead)
    {
        const auto length = static_cast<std::size_t>(f.stripLength);
        unsigned char* data = scratch.in.Room(length);
        const bool whole = file.ReadAt(f.stripOffset, data, length) &&
                           DecodeGroup4(data, length, f.width, f.height);
        scratch.in.Trim(kMostKept);
        if (whole)
        {
            return {};
        }
    }
    return DecodeCheck(file, scratch);
}

// JPEG data with its tables put back, as the document will hold it, decoded by
// libjpeg: it must show the strip's size and samples, and decode without a complaint.
std::string JpegStripCheck(const ImageFile& file, const std::vector<PageImage::Segment>& segments,
                           std::uint32_t width, std::uint32_t height, int samples,
                           CheckScratch& scratch)
{
    std::size_t size = 0;
    for (const PageImage::Segment& segment : segments)
    {
        size += static_cast<std::size_t>(segment.Size());
    }
    unsigned char* bytes = scratch.in.Room(size);
    std::size_t at = 0;
    for (const PageImage::Segment& segment : segments)
    {
        const auto length = static_cast<std::size_t>(segment.Size());
        if (!segment.file)
        {
            std::memcpy(bytes + at, segment.bytes.data(), length);
        }
        else if (!ReadWhole(segment.file->Get(), segment.offset, bytes + at, length))
        {
            return file.path + ": the image data could not be read in full";
        }
        at += length;
    }
    platform::image::JpegFrame frame;
    const std::string damage = platform::image::JpegDamage(bytes, size, &frame);
    scratch.in.Trim(kMostKept);
    if (!damage.empty())
    {
        return file.path + ": the JPEG data is damaged (" + damage + ")";
    }
    if (frame.width != width || frame.height != height || frame.components != samples)
    {
        return file.path + ": the JPEG data does not hold the image the file declares";
    }
    return {};
}

// Inflates Deflate data to its end by zlib, so that its checksum is verified too
// (libtiff stops at the last row it needs): empty when it holds at least `needed` bytes
// and ends well.
std::string InflateCheck(const ImageFile& file, std::uint64_t offset, std::uint64_t length,
                         std::uint64_t needed, CheckScratch& scratch)
{
    z_stream zip{};
    if (inflateInit(&zip) != Z_OK)
    {
        throw std::bad_alloc();
    }
    struct End
    {
        z_stream* zip;
        ~End() { inflateEnd(zip); }
    } end{&zip};
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    unsigned char* in = scratch.in.Room(kBlock);
    unsigned char* out = scratch.out.Room(kBlock);
    std::uint64_t produced = 0;
    int status = Z_OK;
    for (std::uint64_t at = 0; at < length && status == Z_OK;)
    {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - at));
        if (!file.ReadAt(offset + at, in, chunk))
        {
            return file.path + ": the image data could not be read in full";
        }
        at += chunk;
        zip.next_in = in;
        zip.avail_in = static_cast<uInt>(chunk);
        do
        {
            zip.next_out = out;
            zip.avail_out = static_cast<uInt>(kBlock);
            status = inflate(&zip, Z_NO_FLUSH);
            produced += kBlock - zip.avail_out;
        } while (status == Z_OK && zip.avail_out == 0);
    }
    if (status != Z_STREAM_END || produced < needed)
    {
        return file.path + ": the image data is damaged (its Deflate data " +
               (status == Z_STREAM_END ? "ends before the last row" : "does not decode") + ")";
    }
    return {};
}

// Deflate data decoded in slices on several cores. A zlib stream made of pieces that
// were compressed each on its own (as the scanner pages are: each piece but the last
// ends on a sync or full flush, whose empty stored block 00 00 FF FF is a mark, and
// refers to nothing before it) decodes piece by piece as well as whole. Slice i runs
// from the first mark at or after i × 512 KiB into the data to the first mark at or
// after (i + 1) × 512 KiB (the last to the end of the data); its pieces are decoded
// by libdeflate one after the other, each as a stream of its own, ended by an empty
// final block put after its mark, and each must use every byte. The lengths and
// checksums of all pieces, combined, must be those of the whole stream. A mark that is
// not a piece's end, a piece that refers to the one before, any fault at all, and data
// without marks are left to zlib, which decodes the whole stream and gives the
// verdict: the slices only ever pass data that zlib passes.
class DeflateCheck final : public DataCheck
{
public:
    DeflateCheck(ImageFile file, std::uint64_t offset, std::uint64_t length, std::uint64_t needed)
        : m_file(std::move(file)), m_offset(offset), m_length(length), m_needed(needed)
    {
        const std::uint64_t body = length >= kFrame ? length - kFrame : 0;
        m_slices.resize(static_cast<std::size_t>(std::max<std::uint64_t>(1, (body + kSlice - 1) / kSlice)));
    }

    std::size_t Parts() const override { return m_slices.size(); }

    void RunPart(std::size_t part, CheckScratch& scratch) override
    {
        if (m_length >= kFrame)
        {
            m_slices[part] = Decode(part, scratch);
        }
    }

    std::string Verdict(CheckScratch& scratch) override
    {
        if (!Passes())
        {
            return InflateCheck(m_file, m_offset, m_length, m_needed, scratch);
        }
        return {};
    }

private:
    static constexpr std::uint64_t kSlice = std::uint64_t{512} << 10;
    // The zlib header and the Adler-32 checksum after the Deflate data.
    static constexpr std::uint64_t kFrame = 2 + 4;
    // A slice's data and what one of its pieces decodes to are held whole up to these
    // sizes (beyond, zlib decides): they bound each worker's memory.
    static constexpr std::size_t kMostIn = std::size_t{3} << 20;
    static constexpr std::size_t kMostOut = std::size_t{4} << 20;
    static constexpr std::size_t kBlock = std::size_t{256} << 10;
    // An empty final stored block, put after a piece's mark.
    static constexpr unsigned char kEnd[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};

    struct Slice
    {
        bool decoded = false; // each piece whole, as a stream of its own; or empty
        std::uint64_t produced = 0;
        std::uint32_t adler = 1;
    };

    std::uint64_t BodyBegin() const { return m_offset + 2; }
    std::uint64_t BodyEnd() const { return m_offset + m_length - 4; }

    // The slice's bytes, read into the worker's buffer from `from` on, block by block,
    // as far as the search for its marks needs.
    struct Reader
    {
        const ImageFile& file;
        ScratchBuffer& buffer;
        std::uint64_t from;  // file offset of the buffer's first byte
        std::uint64_t limit; // no byte at or after this is read
        std::size_t have = 0;
        unsigned char* bytes = nullptr;

        // Reads the next block; false at the limit, on a read error, or when the
        // buffer would exceed kMostIn.
        bool More(bool& failed)
        {
            const std::uint64_t at = from + have;
            if (at >= limit)
            {
                return false;
            }
            if (have + kBlock + sizeof kEnd > kMostIn)
            {
                failed = true;
                return false;
            }
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, limit - at));
            bytes = buffer.Room(have + chunk + sizeof kEnd, have);
            if (!file.ReadAt(at, bytes + have, chunk))
            {
                failed = true;
                return false;
            }
            have += chunk;
            return true;
        }
    };

    // The end of the first mark that lies whole in bytes[from, to), or 0 when none does.
    static std::size_t FindMark(const unsigned char* bytes, std::size_t from, std::size_t to)
    {
        while (from + 4 <= to)
        {
            const void* hit = std::memchr(bytes + from, 0x00, to - from - 3);
            if (hit == nullptr)
            {
                return 0;
            }
            const auto i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
            if (bytes[i + 1] == 0x00 && bytes[i + 2] == 0xFF && bytes[i + 3] == 0xFF)
            {
                return i + 4;
            }
            from = i + 1;
        }
        return 0;
    }

    // The first mark's end at or after `least` and before the data's end, searched from
    // buffer position `searched` on (reading as needed); 0 when there is none.
    std::uint64_t NextMark(Reader& reader, std::uint64_t least, std::size_t& searched, bool& failed) const
    {
        for (;;)
        {
            std::size_t start = searched;
            if (reader.from + start + 4 < least)
            {
                start = static_cast<std::size_t>(least - 4 - reader.from);
            }
            if (const std::size_t found = FindMark(reader.bytes, start, reader.have))
            {
                const std::uint64_t end = reader.from + found;
                searched = found - 3;
                return end >= BodyEnd() ? 0 : end;
            }
            searched = std::max(start, reader.have >= 3 ? reader.have - 3 : 0);
            if (!reader.More(failed))
            {
                return 0;
            }
        }
    }

    Slice Decode(std::size_t part, CheckScratch& scratch) const
    {
        const std::uint64_t nominal = BodyBegin() + part * kSlice;
        const std::uint64_t next = nominal + kSlice;
        // The buffer at its most from the start: it is not copied as it fills.
        scratch.in.Room(kMostIn);
        Reader reader{m_file, scratch.in, part == 0 ? BodyBegin() : nominal - 4, BodyEnd()};
        bool failed = false;
        std::size_t searched = 0;
        std::uint64_t begin = BodyBegin();
        if (part > 0)
        {
            begin = NextMark(reader, nominal, searched, failed);
            if (failed)
            {
                return {};
            }
            if (begin == 0 || begin >= next)
            {
                return Slice{true, 0, 1}; // the slice before runs through this one
            }
        }
        std::uint64_t end = next >= BodyEnd() ? 0 : NextMark(reader, next, searched, failed);
        if (failed)
        {
            return {};
        }
        const bool last = end == 0;
        if (last)
        {
            end = BodyEnd();
            while (reader.from + reader.have < end)
            {
                if (!reader.More(failed))
                {
                    return {};
                }
            }
        }
        // Piece by piece, from mark to mark: each is a stream of its own.
        unsigned char* out = scratch.out.Room(kMostOut);
        Slice slice{true, 0, 1};
        const auto stop = static_cast<std::size_t>(end - reader.from);
        for (auto at = static_cast<std::size_t>(begin - reader.from); at < stop;)
        {
            std::size_t to = FindMark(reader.bytes, at, stop);
            to = to == 0 ? stop : to;
            const bool ended = last && to == stop; // by the stream's final block
            unsigned char saved[sizeof kEnd];
            std::size_t size = to - at;
            if (!ended)
            {
                std::memcpy(saved, reader.bytes + to, sizeof kEnd);
                std::memcpy(reader.bytes + to, kEnd, sizeof kEnd);
                size += sizeof kEnd;
            }
            std::size_t used = 0;
            std::size_t produced = 0;
            const libdeflate_result result = libdeflate_deflate_decompress_ex(
                scratch.Inflater(), reader.bytes + at, size, out, kMostOut, &used, &produced);
            if (!ended)
            {
                std::memcpy(reader.bytes + to, saved, sizeof kEnd);
            }
            if (result != LIBDEFLATE_SUCCESS || used != size)
            {
                return {};
            }
            slice.adler = libdeflate_adler32(slice.adler, out, produced);
            slice.produced += produced;
            at = to;
        }
        return slice;
    }

    // Whether the slices decoded and add up to the whole stream with its checksum.
    bool Passes() const
    {
        unsigned char head[2];
        unsigned char tail[4];
        if (m_length < kFrame || !m_file.ReadAt(m_offset, head, 2) ||
            !m_file.ReadAt(BodyEnd(), tail, 4) || (head[0] & 0x0F) != 8 || (head[0] >> 4) > 7 ||
            (head[1] & 0x20) != 0 || (head[0] << 8 | head[1]) % 31 != 0)
        {
            return false;
        }
        std::uint64_t produced = 0;
        uLong adler = adler32(0, nullptr, 0);
        for (const Slice& slice : m_slices)
        {
            if (!slice.decoded)
            {
                return false;
            }
            adler = adler32_combine(adler, slice.adler, static_cast<z_off_t>(slice.produced));
            produced += slice.produced;
        }
        const std::uint32_t stored = std::uint32_t{tail[0]} << 24 | std::uint32_t{tail[1]} << 16 |
                                     std::uint32_t{tail[2]} << 8 | tail[3];
        return produced == m_needed && adler == stored;
    }

    const ImageFile m_file;
    const std::uint64_t m_offset;
    const std::uint64_t m_length;
    const std::uint64_t m_needed;
    std::vector<Slice> m_slices;
};

// The plan of a strip passed through, with the check of its data: Deflate data to its
// checksum, JPEG data by libjpeg, the other codings by libtiff's decoders.
PageImage Checked(PageImage image, const TiffFields& f, const ImageFile& file)
{
    if (image.filter == "FlateDecode")
    {
        const std::uint64_t needed =
            (std::uint64_t{f.width} * f.samples * f.bits + 7) / 8 * f.height;
        image.check = std::make_shared<DeflateCheck>(file, f.stripOffset, f.stripLength, needed);
    }
    else if (image.filter == "DCTDecode")
    {
        image.check = OnePartCheck(
            [file, segments = image.segments, width = f.width, height = f.height,
             samples = static_cast<int>(f.samples)](CheckScratch& scratch)
            { return JpegStripCheck(file, segments, width, height, samples, scratch); });
    }
    else if (image.filter == "CCITTFaxDecode" && f.compression == COMPRESSION_CCITTFAX4)
    {
        image.check = OnePartCheck([file, f](CheckScratch& scratch) { return Group4Check(file, f, scratch); });
    }
    else if (!image.filter.empty())
    {
        image.check = OnePartCheck([file](CheckScratch& scratch) { return DecodeCheck(file, scratch); });
    }
    return image;
}

} // namespace

std::optional<PageImage> LoadTiff(const ImageFile& file)
{
    if (const std::optional<TiffFields> fields = ReadTiffDirectory(file))
    {
        PageImage image = Sized(*fields);
        if (SizeTaken(*fields, file) && PlanPassThrough(*fields, file, image))
        {
            return Checked(std::move(image), *fields, file);
        }
    }
    return LoadTiffThroughLibTiff(file);
}

std::optional<PageImage> LoadTiffThroughLibTiff(const ImageFile& file)
{
    const LibTiff* lib = LoadLibTiff();
    if (lib == nullptr)
    {
        return std::nullopt;
    }
    Complaints complaints;
    std::unique_ptr<TIFF, TiffCloser> tif = OpenTiff(*lib, file, &complaints);
    // A file of several pages would give a document of its first page alone: refused.
    if (!tif || lib->LastDirectory(tif.get()) == 0)
    {
        return std::nullopt;
    }
    const TiffFields fields = FieldsOf(*lib, tif.get());
    if (!SizeTaken(fields, file))
    {
        return std::nullopt;
    }
    PageImage image = Sized(fields);
    if (PlanPassThrough(fields, file, image))
    {
        return Checked(std::move(image), fields, file);
    }
    PageImage converted = Sized(fields);
    if (ConvertTiff(*lib, tif.get(), complaints, fields, converted))
    {
        return converted;
    }
    return std::nullopt;
}

} // namespace pdflib
