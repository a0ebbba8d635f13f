#include "platform/image/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <thread>

namespace image
{
namespace
{

// The most samples one piece of a band holds.
constexpr std::size_t kPiece = std::size_t{256} << 10;

struct Band
{
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<std::uint8_t> out;
    uLong adler = 0;
    bool ok = false;
};

void CompressBand(std::uint8_t* buffer, std::size_t rowBytes, int level, bool final, Band& band,
                  const ParallelDeflate::FillRows& fill)
{
    fill(buffer, band.first, band.last);
    std::uint8_t* data = buffer + band.first * rowBytes;
    const std::size_t size = (band.last - band.first) * rowBytes;
    band.adler = adler32_z(adler32(0, nullptr, 0), data, size);
    z_stream z{};
    // Raw deflate: the zlib header and checksum are written once for the whole stream.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        return;
    }
    try
    {
        // Each flush adds a few bytes beyond the bound of one deflate call.
        band.out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16 + (size / kPiece + 1) * 16);
    }
    catch (const std::bad_alloc&)
    {
        deflateEnd(&z);
        return;
    }
    z.next_out = band.out.data();
    z.avail_out = static_cast<uInt>(band.out.size());
    // Piece by piece, each but the band's last ended on a full flush: the mark a sync
    // flush leaves, after which nothing refers back. A reader can decode the pieces
    // side by side, each into a small buffer.
    int result = Z_OK;
    std::size_t at = 0;
    bool lastPiece = false;
    do
    {
        const std::size_t piece = std::min(kPiece, size - at);
        lastPiece = at + piece == size;
        z.next_in = data + at;
        z.avail_in = static_cast<uInt>(piece);
        result = deflate(&z, !lastPiece ? Z_FULL_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH);
        at += piece;
        // A flush is complete when it left room in the output.
    } while (!lastPiece && result == Z_OK && z.avail_in == 0 && z.avail_out > 0);
    band.ok = lastPiece && z.avail_in == 0 &&
              (final ? result == Z_STREAM_END : result == Z_OK && z.avail_out > 0);
    band.out.resize(band.out.size() - z.avail_out);
    deflateEnd(&z);
}

} // namespace

std::optional<std::vector<std::uint8_t>>
ParallelDeflate::Compress(std::uint8_t* buffer, std::size_t rowBytes, std::size_t rows, int level,
                          unsigned threads, const FillRows& fill)
{
    // Bands stay well under 4 GiB so that one deflate call takes each whole.
    const std::size_t maxBandRows = std::max<std::size_t>(1, (std::size_t{1} << 30) / rowBytes);
    std::size_t count = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(rows, 1));
    count = std::max(count, (rows + maxBandRows - 1) / maxBandRows);
    std::vector<Band> bands(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        bands[i].first = rows * i / count;
        bands[i].last = rows * (i + 1) / count;
    }
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < count; ++i)
        {
            try
            {
                workers.emplace_back(
                    [&, i]
                    { CompressBand(buffer, rowBytes, level, i + 1 == count, bands[i], fill); });
            }
            catch (const std::system_error&)
            {
                // No thread to spare: this thread takes the band after its own.
                CompressBand(buffer, rowBytes, level, i + 1 == count, bands[i], fill);
            }
        }
        CompressBand(buffer, rowBytes, level, count == 1, bands[0], fill);
    }
    std::size_t total = 2 + 4;
    uLong adler = adler32(0, nullptr, 0);
    for (const Band& band : bands)
    {
        if (!band.ok)
        {
            return std::nullopt;
        }
        total += band.out.size();
        adler = adler32_combine(adler, band.adler,
                                static_cast<z_off_t>((band.last - band.first) * rowBytes));
    }
    std::vector<std::uint8_t> stream;
    stream.reserve(total);
    // CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (fastest, header check bits).
    stream.push_back(0x78);
    stream.push_back(0x01);
    for (const Band& band : bands)
    {
        stream.insert(stream.end(), band.out.begin(), band.out.end());
    }
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

} // namespace image
