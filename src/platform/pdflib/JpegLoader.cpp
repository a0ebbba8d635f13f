// JPEG page images: the markers are read up to the frame header, and the file itself
// becomes the image's stream.
#include "platform/pdflib/DataCheck.h"
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/ImageLoader.h"

#include "platform/image/JpegCheck.h"

#include <cstdio>

namespace pdflib
{
namespace
{

// Reads the file front to back in blocks.
class Reader
{
public:
    explicit Reader(const ImageFile& file) : m_file(file) {}

    // Gives 0 to 255, or EOF both at the end of the file and when a read fails. The block is of
    // unsigned char, so a data byte of 0xFF comes out as 255 and can't be taken for EOF.
    int Byte()
    {
        if (m_next == m_end && !Fill())
        {
            return EOF;
        }
        return m_block[m_next++];
    }

    // On failure `into` already has its full length, with zeros after the bytes that were read, so
    // its content counts only when this returns true. A length of 0 succeeds and empties it.
    bool Read(std::string& into, std::size_t length)
    {
        into.resize(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const int c = Byte();
            if (c == EOF)
            {
                return false;
            }
            into[i] = static_cast<char>(c);
        }
        return true;
    }

private:
    bool Fill()
    {
        // The size in the stamp sets the end, not the file's present length. A file of 20000 bytes
        // is read as 16384 and then 3616; if it has shrunk since, ReadAt fails.
        if (m_offset >= m_file.stamp.size)
        {
            return false;
        }
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof m_block, m_file.stamp.size - m_offset));
        if (!m_file.ReadAt(m_offset, m_block, want))
        {
            return false;
        }
        m_offset += want;
        m_next = 0;
        m_end = want;
        return true;
    }

    // Held by reference: the ImageFile must outlive the reader.
    const ImageFile& m_file;
    unsigned char m_block[16384];
    std::uint64_t m_offset = 0;
    std::size_t m_next = 0;
    std::size_t m_end = 0;
};

// Needs a body of at least 12 bytes, which the caller checks.
void ReadJfifResolution(const std::string& body, PageImage& image)
{
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    const int units = b[7];
    const int x = b[8] << 8 | b[9], y = b[10] << 8 | b[11];
    // Units of 0 give only the pixels' shape, not a resolution, so the image's values stay as they
    // were.
    if ((units == 1 || units == 2) && x > 0 && y > 0)
    {
        // Units of 2 are dots per centimetre: 118 becomes 299.72 dpi.
        image.xDpi = units == 2 ? x * 2.54 : x;
        image.yDpi = units == 2 ? y * 2.54 : y;
    }
}

// The frame header: size and components.
bool ReadFrame(const std::string& body, bool adobe, PageImage& image)
{
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    if (body.size() < 6 || b[0] != 8)
    {
        return false;
    }
    // Sizes are big-endian, height first: 0D B4 is 3508 rows.
    image.height = static_cast<std::uint32_t>(b[1] << 8 | b[2]);
    image.width = static_cast<std::uint32_t>(b[3] << 8 | b[4]);
    if (image.width == 0 || image.height == 0 ||
        std::uint64_t{image.width} * image.height > kMaxPixels)
    {
        return false;
    }
    switch (b[5])
    {
    case 1:
        image.colourSpace = PageImage::ColourSpace::Gray;
        break;
    case 3:
        image.colourSpace = PageImage::ColourSpace::Rgb;
        break;
    case 4:
        image.colourSpace = PageImage::ColourSpace::Cmyk;
        // Adobe's CMYK JPEGs hold their inks inverted. The marker counts only if it came before
        // the frame header, where the reading ends.
        image.invertedCmyk = adobe;
        break;
    default:
        return false;
    }
    image.bitsPerComponent = 8;
    image.filter = "DCTDecode";
    return true;
}

} // namespace

std::optional<PageImage> LoadJpeg(const ImageFile& file)
{
    Reader in(file);
    if (in.Byte() != 0xFF || in.Byte() != 0xD8)
    {
        return std::nullopt;
    }
    PageImage image;
    bool adobe = false;
    std::string body;
    for (;;)
    {
        int c = in.Byte();
        if (c != 0xFF)
        {
            return std::nullopt;
        }
        // Any number of 0xFF fill bytes may stand before a marker's code.
        while (c == 0xFF)
        {
            c = in.Byte();
        }
        if (c == EOF || c == 0xD9 || c == 0xDA)
        {
            return std::nullopt; // no frame header before the data
        }
        // Taking a length here would swallow the start of the next marker.
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7))
        {
            continue; // markers without a length
        }
        const int high = in.Byte(), low = in.Byte();
        if (high == EOF || low == EOF)
        {
            return std::nullopt;
        }
        // The length counts its own two bytes: 00 10 leaves a body of 14. A coded 0 or 1 turns
        // negative and is refused.
        const int length = (high << 8 | low) - 2;
        if (length < 0 || !in.Read(body, static_cast<std::size_t>(length)))
        {
            return std::nullopt;
        }
        if (c == 0xE0 && length >= 12 && body.compare(0, 5, std::string("JFIF\0", 5)) == 0)
        {
            ReadJfifResolution(body, image);
        }
        else if (c == 0xEE && length >= 5 && body.compare(0, 5, "Adobe") == 0)
        {
            adobe = true;
        }
        else if (c == 0xC0 || c == 0xC1 || c == 0xC2)
        {
            // Baseline, extended and progressive Huffman frames; PDF 1.4 readers take
            // no lossless, hierarchical or arithmetic-coded JPEG.
            if (!ReadFrame(body, adobe, image))
            {
                return std::nullopt;
            }
            image.segments = {file.Range(0, file.stamp.size)};
            image.check = OnePartCheck(
                [file](CheckScratch& scratch)
                {
                    // The lambda holds its own copy of `file`, and so a share of the open handle,
                    // because it can run after the loader has returned.
                    const auto size = static_cast<std::size_t>(file.stamp.size);
                    unsigned char* bytes = scratch.in.Room(size);
                    if (!file.ReadAt(0, bytes, size))
                    {
                        return file.path + ": the image data could not be read in full";
                    }
                    const std::string damage = platform::image::JpegDamage(bytes, size);
                    scratch.in.Trim(kMostKept);
                    // An empty string means no damage was found.
                    return damage.empty() ? damage
                                          : file.path + ": the JPEG data is damaged (" + damage + ")";
                });
            return image;
        }
        else if (c >= 0xC3 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC)
        {
            // The other frame types end the load. C4, C8 and CC lie in the same range but begin no
            // frame, so their bodies, already read, are passed over like those of unknown
            // segments.
            return std::nullopt;
        }
    }
}

} // namespace pdflib
