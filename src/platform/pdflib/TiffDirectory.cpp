/*
 * Parses the first directory of a classic TIFF into TiffFields, or gives nothing once it meets
 * something it does not take. ReadTiffDirectory makes a DirectoryReader, whose Read settles the
 * byte order, loads one block at the directory and copies the entries of known tags into m_entries
 * undecoded. Only then does Fields decode and judge them, through getters that refuse a wrong type
 * or count. The byte order must be known before a number is decoded, and the table must be
 * complete before Fields runs, because several checks turn on which tags are absent.
 */
#include "platform/pdflib/TiffDirectory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace pdflib
{
namespace
{

// The TIFF 6.0 tags and values this reader knows.
enum Tag : std::uint16_t
{
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kFillOrder = 266,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfig = 284,
    kT6Options = 293,
    kResolutionUnit = 296,
    kPredictor = 317,
    kColorMap = 320,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kExtraSamples = 338,
    kSampleFormat = 339,
    kJpegTables = 347,
    // Tags libtiff checks against the samples per pixel, failing the whole directory
    // where they do not fit: left to it.
    kMinSampleValue = 280,
    kMaxSampleValue = 281,
    kSMinSampleValue = 340,
    kSMaxSampleValue = 341,
    kDataType = 32996,
    // SGI's depth tags, which libtiff takes only with one value.
    kImageDepth = 32997,
    kTileDepth = 32998,
};

// The value types the reader can size. A known tag stored with another type makes TypeSize return
// 0, and Read then gives the file up.
enum Type : std::uint16_t
{
    kByte = 1,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
};

constexpr std::uint16_t kPalette = 3; // photometric interpretation

// The codings Fields lets through. Uncompressed data (1, also the value assumed when the tag is
// absent) is not among them.
enum Compression : std::uint16_t
{
    kGroup4 = 4,
    kLzw = 5,
    kJpeg = 7,
    kDeflate = 8,
    kAdobeDeflate = 32946,
};

// A tag's position here is its index in m_entries. Get does not check that its tag was found, so a
// tag passed to Has or Get must be listed here, or the index falls one past the array.
constexpr std::uint16_t kKnownTags[] = {
    kImageWidth,   kImageLength,   kBitsPerSample,  kCompression,     kPhotometric,
    kFillOrder,    kStripOffsets,  kOrientation,    kSamplesPerPixel, kRowsPerStrip,
    kStripByteCounts, kXResolution, kYResolution,   kPlanarConfig,    kT6Options,
    kResolutionUnit, kPredictor,   kColorMap,       kTileWidth,       kTileLength,
    kTileOffsets,  kTileByteCounts, kExtraSamples,  kSampleFormat,    kJpegTables,
    kMinSampleValue, kMaxSampleValue, kSMinSampleValue, kSMaxSampleValue, kDataType,
    kImageDepth,   kTileDepth,
};

// The directory and the values after it usually fit here, in one read.
constexpr std::size_t kBlock = 4096;
// Larger than any scanner's JPEG tables (a few hundred bytes); libtiff takes the rest.
constexpr std::uint32_t kMostJpegTables = 65536;

// One directory entry, its value bytes still in the file's byte order. A count of 0 means the tag
// is absent, which holds because Read refuses a stored count of 0.
struct Entry
{
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    unsigned char value[4] = {}; // the value itself when it fits, else its offset
};

std::size_t TypeSize(std::uint16_t type)
{
    switch (type)
    {
    case kByte:
    case kUndefined:
        return 1;
    case kShort:
        return 2;
    case kLong:
        return 4;
    case kRational:
        return 8;
    default:
        return 0;
    }
}

// Reads one file once: Read does not reset m_entries, so a second call would take the known tags
// for duplicates. The file is held by reference and must outlive the reader.
class DirectoryReader
{
public:
    explicit DirectoryReader(const ImageFile& file) : m_file(file), m_size(file.stamp.size) {}

    std::optional<TiffFields> Read()
    {
        unsigned char header[8];
        if (m_size < 8 || !m_file.ReadAt(0, header, 8))
        {
            return std::nullopt;
        }
        if (header[0] == 'I' && header[1] == 'I')
        {
            m_little = true;
        }
        else if (header[0] != 'M' || header[1] != 'M')
        {
            return std::nullopt;
        }
        if (Unsigned(header + 2, 2) != 42) // BigTIFF is libtiff's
        {
            return std::nullopt;
        }
        const std::uint64_t at = Unsigned(header + 4, 4);
        // The upper bound keeps the two count bytes inside the file and the subtraction in Load
        // from wrapping; m_size is at least 8 here, so m_size - 2 cannot wrap either.
        if (at < 8 || at > m_size - 2 || !Load(at))
        {
            return std::nullopt;
        }
        unsigned char countBytes[2];
        if (!ReadAt(at, countBytes, 2))
        {
            return std::nullopt;
        }
        const std::uint64_t count = Unsigned(countBytes, 2);
        // The count has 16 bits, so the sum cannot overflow. Ten entries in a directory at 8 end
        // at 8 + 2 + 120 = 130, where the offset of the next directory stands.
        if (count == 0 || at + 2 + count * 12 > m_size)
        {
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < count; ++i)
        {
            unsigned char raw[12];
            if (!ReadAt(at + 2 + i * 12, raw, 12))
            {
                return std::nullopt;
            }
            const auto tag = static_cast<std::uint16_t>(Unsigned(raw, 2));
            const auto known = std::find(std::begin(kKnownTags), std::end(kKnownTags), tag);
            // A tag outside the table is passed over before its type and count are looked at, so
            // an unfamiliar tag does not cost the file its quick path.
            if (known == std::end(kKnownTags))
            {
                continue;
            }
            Entry& entry = m_entries[static_cast<std::size_t>(known - std::begin(kKnownTags))];
            if (entry.count != 0)
            {
                return std::nullopt; // the same tag twice
            }
            entry.type = static_cast<std::uint16_t>(Unsigned(raw + 2, 2));
            entry.count = static_cast<std::uint32_t>(Unsigned(raw + 4, 4));
            // A stored count of 0 would later pass for an absent tag, and would also hide a
            // duplicate from the test above.
            if (entry.count == 0 || TypeSize(entry.type) == 0)
            {
                return std::nullopt;
            }
            // Kept as raw bytes because a short value fills only the first two of the four: a
            // SHORT of 1 is 01 00 00 00 in a little-endian file and 00 01 00 00 in a big-endian
            // one. Decoding with the type's size gives 1 for both.
            std::memcpy(entry.value, raw + 8, 4);
        }
        // A file of several pages is libtiff's to judge (the library places none).
        unsigned char next[4];
        if (!ReadAt(at + 2 + count * 12, next, 4) || Unsigned(next, 4) != 0)
        {
            return std::nullopt;
        }
        return Fields();
    }

private:
    // Turns the filled table into fields. The order matters: the per-sample tags need f.samples,
    // the codec tags need f.compression, and the colour map needs f.bits.
    std::optional<TiffFields> Fields()
    {
        TiffFields f;
        // The presence of one of these is enough, whatever its value. They are in kKnownTags only
        // to be noticed here, since Read skips tags that are not listed.
        for (Tag left : {kTileWidth, kTileLength, kTileOffsets, kTileByteCounts, kMinSampleValue,
                         kMaxSampleValue, kSMinSampleValue, kSMaxSampleValue, kDataType,
                         kImageDepth, kTileDepth})
        {
            if (Has(left))
            {
                return std::nullopt;
            }
        }
        std::optional<std::uint32_t> width = Scalar(kImageWidth);
        std::optional<std::uint32_t> height = Scalar(kImageLength);
        if (!width || !height || *width == 0 || *height == 0)
        {
            return std::nullopt;
        }
        f.width = *width;
        f.height = *height;
        const std::optional<std::uint16_t> compression = Short(kCompression, 1);
        const std::optional<std::uint16_t> samples = Short(kSamplesPerPixel, 1);
        const std::optional<std::uint16_t> planar = Short(kPlanarConfig, 1);
        const std::optional<std::uint16_t> fill = Short(kFillOrder, 1);
        const std::optional<std::uint16_t> orientation = Short(kOrientation, 1);
        const std::optional<std::uint16_t> unit = Short(kResolutionUnit, 2);
        // Fill order, orientation and extra samples are not copied to the result: the only values
        // accepted are the ones TiffFields starts with. An empty optional here means a tag that is
        // present but malformed, not a missing one.
        if (!compression || !samples || !planar || !fill || !orientation || !unit ||
            *samples == 0 || *samples > 16 || (*planar != 1 && *planar != 2) || *fill != 1 ||
            *orientation != 1 || *unit < 1 || *unit > 3 || Has(kExtraSamples))
        {
            return std::nullopt;
        }
        f.compression = *compression;
        f.samples = *samples;
        f.planar = *planar;
        f.resolutionUnit = *unit;
        const bool deflateOrLzw =
            f.compression == kDeflate || f.compression == kAdobeDeflate || f.compression == kLzw;
        if (!deflateOrLzw && f.compression != kGroup4 && f.compression != kJpeg)
        {
            return std::nullopt;
        }
        const std::optional<std::uint16_t> bits = PerSample(kBitsPerSample, f.samples, 1);
        const std::optional<std::uint16_t> format = PerSample(kSampleFormat, f.samples, 1);
        // Comparing the optional itself with 1 also refuses an empty one, so a malformed sample
        // format does not pass.
        if (!bits || *bits == 0 || *bits > 16 || format != 1)
        {
            return std::nullopt;
        }
        f.bits = *bits;
        f.photometric = Has(kPhotometric) ? Short(kPhotometric, 0) : std::nullopt;
        if (!f.photometric)
        {
            return std::nullopt; // libtiff guesses one
        }
        // Where these tags are missing, libtiff assumes other values than its defaults
        // for some kinds of image.
        const bool gray = *f.photometric <= 1;
        // Gray images may omit both tags, palette images only the samples per pixel, and other
        // kinds neither. An RGB image without SamplesPerPixel is thus left to libtiff instead of
        // being taken as one sample.
        if ((!Has(kSamplesPerPixel) && !gray && *f.photometric != kPalette) ||
            (!Has(kBitsPerSample) && !gray))
        {
            return std::nullopt;
        }
        // One strip: every row in it, one offset and one byte count.
        if (Has(kRowsPerStrip))
        {
            const std::optional<std::uint32_t> rows = Scalar(kRowsPerStrip);
            // A value above the height is fine, as the strip simply ends with the image. For 3508
            // rows, 3508 or 4294967295 means one strip, while 1000 would mean four.
            if (!rows || *rows < f.height)
            {
                return std::nullopt;
            }
        }
        f.strips = 1;
        // Scalar takes exactly one value, so separate planes of three samples, which need three
        // strips, are refused here too. Whether the range lies inside the file is tested later, by
        // SingleStrip in the loader.
        const std::optional<std::uint32_t> offset = Scalar(kStripOffsets);
        const std::optional<std::uint32_t> length = Scalar(kStripByteCounts);
        if (!offset || !length || *length == 0)
        {
            return std::nullopt;
        }
        f.stripOffset = *offset;
        f.stripLength = *length;
        // The codec's own tags count only for their codec, as in libtiff.
        if (deflateOrLzw)
        {
            // The value is passed on unjudged; PlanSamples decides which predictors can be passed
            // through.
            const std::optional<std::uint16_t> predictor = Short(kPredictor, 1);
            if (!predictor)
            {
                return std::nullopt;
            }
            f.predictor = *predictor;
        }
        if (f.compression == kGroup4 && Has(kT6Options))
        {
            const Entry& options = Get(kT6Options);
            // Stricter than Scalar, which would take a SHORT as well.
            if (options.type != kLong || options.count != 1)
            {
                return std::nullopt;
            }
            f.group4Options = static_cast<std::uint32_t>(Unsigned(options.value, 4));
        }
        if (f.compression == kJpeg && Has(kJpegTables) && !Bytes(kJpegTables, f.jpegTables))
        {
            return std::nullopt;
        }
        if (Has(kXResolution) != Has(kYResolution))
        {
            return std::nullopt;
        }
        if (Has(kXResolution))
        {
            f.resolution = Resolution();
            if (!f.resolution)
            {
                return std::nullopt;
            }
        }
        // The limit on the bits comes before ColourMap, which shifts by them. A map with deeper
        // samples is ignored, leaving colourMap empty, so a palette image of that depth is refused
        // just below.
        if (Has(kColorMap) && f.bits <= 8 && !ColourMap(f))
        {
            return std::nullopt;
        }
        // A palette image without its map is taken for a gray one by libtiff.
        if (*f.photometric == kPalette && f.colourMap.empty())
        {
            return std::nullopt;
        }
        return f;
    }

    bool Has(Tag tag) const { return Get(tag).count != 0; }

    const Entry& Get(Tag tag) const
    {
        const auto known = std::find(std::begin(kKnownTags), std::end(kKnownTags), tag);
        return m_entries[static_cast<std::size_t>(known - std::begin(kKnownTags))];
    }

    // A SHORT or LONG tag of one value.
    std::optional<std::uint32_t> Scalar(Tag tag) const
    {
        const Entry& entry = Get(tag);
        if (entry.count != 1 || (entry.type != kShort && entry.type != kLong))
        {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(Unsigned(entry.value, TypeSize(entry.type)));
    }

    // A tag of one value that fits 16 bits; `fallback` when absent.
    std::optional<std::uint16_t> Short(Tag tag, std::uint16_t fallback) const
    {
        if (!Has(tag))
        {
            return fallback;
        }
        const std::optional<std::uint32_t> value = Scalar(tag);
        if (!value || *value > 0xFFFF)
        {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(*value);
    }

    // A SHORT tag of one value per sample, all the same; `fallback` when absent.
    std::optional<std::uint16_t> PerSample(Tag tag, std::uint16_t samples, std::uint16_t fallback)
    {
        if (!Has(tag))
        {
            return fallback;
        }
        const Entry& entry = Get(tag);
        std::vector<std::uint16_t> values;
        // The count is compared before Shorts reads, which limits the read to 16 values. With
        // three samples, 8 8 8 gives 8, while 5 6 5 is refused below.
        if (entry.type != kShort || entry.count != samples || !Shorts(entry, values))
        {
            return std::nullopt;
        }
        // Searches for the first two neighbours that differ; finding none means all are equal. The
        // list is not empty, since samples is at least 1.
        if (std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) != values.end())
        {
            return std::nullopt;
        }
        return values.front();
    }

    // Callers must have checked that the type is SHORT: the loop takes two bytes per value, and
    // raw is only as long as the entry's type makes it. They also bound the count, which sets the
    // size of both buffers.
    bool Shorts(const Entry& entry, std::vector<std::uint16_t>& values)
    {
        std::string raw;
        if (!Values(entry, raw))
        {
            return false;
        }
        values.resize(entry.count);
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            values[i] = static_cast<std::uint16_t>(
                Unsigned(reinterpret_cast<const unsigned char*>(raw.data()) + i * 2, 2));
        }
        return true;
    }

    bool Bytes(Tag tag, std::string& bytes)
    {
        const Entry& entry = Get(tag);
        // The length is tested before Values, so an oversized count allocates nothing.
        return (entry.type == kUndefined || entry.type == kByte) &&
               entry.count <= kMostJpegTables && Values(entry, bytes);
    }

    // libtiff's float of the rational, as it keeps X and Y resolution.
    std::optional<std::pair<float, float>> Resolution()
    {
        float both[2] = {0, 0};
        for (int i = 0; i < 2; ++i)
        {
            const Entry& entry = Get(i == 0 ? kXResolution : kYResolution);
            std::string raw;
            // A rational takes 8 bytes, so Values fetches it from its offset: a numerator, then a
            // denominator. 300 over 1 gives 300; a zero denominator gives 0, which ReadResolution
            // later treats as no resolution.
            if (entry.type != kRational || entry.count != 1 || !Values(entry, raw))
            {
                return std::nullopt;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
            const std::uint64_t numerator = Unsigned(bytes, 4);
            const std::uint64_t denominator = Unsigned(bytes + 4, 4);
            both[i] = denominator == 0 ? 0.0F
                                       : static_cast<float>(static_cast<double>(numerator) /
                                                            static_cast<double>(denominator));
        }
        return std::make_pair(both[0], both[1]);
    }

    bool ColourMap(TiffFields& f)
    {
        const Entry& entry = Get(kColorMap);
        // Three channels of 2^bits entries: 6 values for 1 bit, 48 for 4 bits, 768 for 8 bits.
        // PlanPalette steps through the channels by that size, so another count must not get
        // through.
        return entry.type == kShort && entry.count == 3U << f.bits && Shorts(entry, f.colourMap);
    }

    // The entry's values as stored: in the entry when they fit, else at its offset.
    bool Values(const Entry& entry, std::string& raw)
    {
        // Multiplied in 64 bits: in 32 bits a count of 0x20000001 rationals would wrap to a length
        // of 8. Two SHORTs make 4 bytes and sit in the entry; three make 6 and sit at the offset.
        const std::uint64_t length = std::uint64_t{entry.count} * TypeSize(entry.type);
        if (length <= 4)
        {
            raw.assign(reinterpret_cast<const char*>(entry.value), static_cast<std::size_t>(length));
            return true;
        }
        const std::uint64_t at = Unsigned(entry.value, 4);
        // Testing the offset first keeps the subtraction from wrapping. Done before the resize, it
        // also holds the allocation to the file's size, whatever count the entry claims.
        if (at > m_size || length > m_size - at)
        {
            return false;
        }
        raw.resize(static_cast<std::size_t>(length));
        return ReadAt(at, raw.data(), static_cast<std::size_t>(length));
    }

    // Builds the number from its most significant byte down, which is the last byte in a
    // little-endian file. There 2C 01 is taken as 01, then 2C, giving 0x012C, or 300.
    std::uint64_t Unsigned(const unsigned char* bytes, std::size_t size) const
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            const std::size_t at = m_little ? size - 1 - i : i;
            value = value << 8 | bytes[at];
        }
        return value;
    }

    // Reads the block at the directory, so that it and the values near it take one read.
    bool Load(std::uint64_t at)
    {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m_size - at));
        if (!m_file.ReadAt(at, m_block.data(), length))
        {
            return false;
        }
        // Set only after a successful read. Until then the length is 0, and ReadAt goes to the
        // file.
        m_blockAt = at;
        m_blockLength = length;
        return true;
    }

    // Copies from the block when the whole range lies in it, else reads the whole range from the
    // file. With the block at 8, it ends at 4104: 6 bytes at 200 come from memory, 8 bytes at 4100
    // from the file. The test compares differences, so a large offset cannot wrap past it.
    bool ReadAt(std::uint64_t at, void* into, std::size_t length) const
    {
        if (at >= m_blockAt && at - m_blockAt <= m_blockLength &&
            length <= m_blockLength - (at - m_blockAt))
        {
            std::memcpy(into, m_block.data() + (at - m_blockAt), length);
            return true;
        }
        return m_file.ReadAt(at, into, length);
    }

    const ImageFile& m_file;
    // The size recorded in the file's stamp, against which offsets from the file are checked.
    std::uint64_t m_size;
    bool m_little = false;
    // In the order of kKnownTags, with zeroed entries for tags not met.
    std::array<Entry, std::size(kKnownTags)> m_entries{};
    std::array<char, kBlock> m_block{};
    std::uint64_t m_blockAt = 0;
    std::size_t m_blockLength = 0;
};

} // namespace

std::optional<TiffFields> ReadTiffDirectory(const ImageFile& file)
{
    return DirectoryReader(file).Read();
}

} // namespace pdflib
