// Our Group 4 decoder against libtiff's, for the decoder's tests and its fuzzer: the
// pixels of the changes it reports, and libtiff's decoding of the same data.
#pragma once

#include "platform/pdflib/Group4Decoder.h"

#include <tiffio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_g4
{

using Rows = std::vector<std::vector<std::uint8_t>>; // packed, most significant bit first, 1 black

// Rebuilds the pixels from the decoder's changes.
class Pixels : public pdflib::Group4Rows
{
public:
    explicit Pixels(std::uint32_t width) : m_width(width) {}

    bool Row(std::span<const std::uint32_t> changes) override
    {
        std::vector<std::uint8_t> row((m_width + 7) / 8, 0);
        for (std::size_t i = 0; i < changes.size(); i += 2)
        {
            const std::uint32_t end = i + 1 < changes.size() ? changes[i + 1] : m_width;
            for (std::uint32_t x = changes[i]; x < end; ++x)
            {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        rows.push_back(std::move(row));
        return true;
    }

    Rows rows;

private:
    std::uint32_t m_width;
};

// A new file of one Group 4 strip of `width` × `height`, open for writing; null when
// libtiff cannot make it.
inline TIFF* CreateGroup4(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t != nullptr)
    {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    }
    return t;
}

inline bool& Complained()
{
    static bool complained = false;
    return complained;
}

inline void Complain(const char*, const char*, va_list)
{
    Complained() = true;
}

// libtiff's rows of the Group 4 `data`, or nothing when it complains on the way (its
// messages are caught for the time of the call).
inline std::optional<Rows> LibTiffRows(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                       std::uint32_t height)
{
    const int fd = ::memfd_create("page.tif", MFD_CLOEXEC);
    if (fd < 0)
    {
        return std::nullopt;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(Complain);
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(Complain);
    Complained() = false;
    std::optional<Rows> rows;
    if (TIFF* t = CreateGroup4(path, width, height))
    {
        std::vector<std::uint8_t> raw(data, data + size);
        TIFFWriteRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
        TIFFClose(t);
        Complained() = false;
        if ((t = TIFFOpen(path.c_str(), "r")) != nullptr)
        {
            rows.emplace();
            std::vector<std::uint8_t> row((width + 7) / 8);
            for (std::uint32_t y = 0; y < height && !Complained(); ++y)
            {
                Complained() = Complained() || TIFFReadScanline(t, row.data(), y, 0) != 1;
                rows->push_back(row);
            }
            TIFFClose(t);
        }
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    ::close(fd);
    if (Complained())
    {
        return std::nullopt;
    }
    return rows;
}

// Fuzz bytes (two bytes of width, one of height, then the data): empty when our decoder
// refuses them or libtiff decodes them without a complaint to the same pixels, else what
// differs.
inline std::string Disagreement(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 3)
    {
        return {};
    }
    const std::uint32_t width = 1 + (std::uint32_t{bytes[0]} << 8 | bytes[1]) % 3000;
    const std::uint32_t height = 1 + bytes[2] % 64U;
    Pixels ours(width);
    if (!pdflib::DecodeGroup4(bytes + 3, size - 3, width, height, &ours))
    {
        return {};
    }
    const std::optional<Rows> theirs = LibTiffRows(bytes + 3, size - 3, width, height);
    if (!theirs)
    {
        return "libtiff complains of data the decoder took";
    }
    if (*theirs != ours.rows)
    {
        return "libtiff decodes other pixels";
    }
    return {};
}

} // namespace testing_g4
