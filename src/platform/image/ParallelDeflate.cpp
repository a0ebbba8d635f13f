#include "platform/image/ParallelDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace image
{
namespace
{

struct Chunk
{
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<std::uint8_t> out;
    std::uint32_t adler = 1;
};

// The empty stored block that ends every chunk but the last: its three header bits
// (not last, stored) and its zero length with the length's complement.
constexpr std::uint8_t kEmptyStored[] = {0x00, 0x00, 0xFF, 0xFF};

struct CompressorFree
{
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One thread's tools, made once and used for every chunk it takes.
class Worker
{
public:
    Worker(std::size_t rowBytes, std::size_t chunkRows, int level)
        : m_rowBytes(rowBytes), m_compressor(libdeflate_alloc_compressor(level))
    {
        if (!m_compressor || inflateInit2(&m_inflate, -15) != Z_OK)
        {
            return;
        }
        m_inflating = true;
        const std::size_t inBytes = chunkRows * rowBytes;
        // Room for the chunk's empty stored block and the byte its header may need.
        m_outBytes = libdeflate_deflate_compress_bound(m_compressor.get(), inBytes) + 1 +
                     sizeof kEmptyStored;
        try
        {
            m_in = std::make_unique_for_overwrite<std::uint8_t[]>(inBytes);
            m_out = std::make_unique_for_overwrite<std::uint8_t[]>(m_outBytes);
            m_scratch = std::make_unique_for_overwrite<std::uint8_t[]>(kScratchBytes);
        }
        catch (const std::bad_alloc&)
        {
            m_in.reset();
        }
    }
    ~Worker()
    {
        if (m_inflating)
        {
            inflateEnd(&m_inflate);
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool Ready() const { return m_in && m_out && m_scratch; }

    // Compresses the chunk; the last chunk of the stream keeps its last-block bit.
    bool Compress(Chunk& chunk, bool final, const ParallelDeflate::FillRows& fill)
    {
        const std::size_t size = (chunk.last - chunk.first) * m_rowBytes;
        fill(m_in.get(), chunk.first, chunk.last);
        chunk.adler = libdeflate_adler32(1, m_in.get(), size);
        std::size_t length = libdeflate_deflate_compress(m_compressor.get(), m_in.get(), size,
                                                         m_out.get(), m_outBytes);
        if (length == 0)
        {
            return false;
        }
        std::size_t headerByte = 0;
        unsigned headerMask = 0;
        unsigned unusedBits = 0;
        if (!Walk(length, size, headerByte, headerMask, unusedBits))
        {
            return false;
        }
        if (!final)
        {
            std::uint8_t* out = m_out.get();
            out[headerByte] = static_cast<std::uint8_t>(out[headerByte] & ~headerMask);
            // The bits after the last block are zero, and the empty stored block's
            // header goes there when three of them are free, else into a new byte.
            out[length - 1] = static_cast<std::uint8_t>(out[length - 1] & (0xFFU >> unusedBits));
            if (unusedBits < 3)
            {
                out[length++] = 0;
            }
            std::memcpy(out + length, kEmptyStored, sizeof kEmptyStored);
            length += sizeof kEmptyStored;
        }
        try
        {
            chunk.out.assign(m_out.get(), m_out.get() + length);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kScratchBytes = 64 * 1024;

    // Inflates the chunk's compressed data block by block against its rows. Gives the
    // place of the last block's header bit (the byte and the bit's mask) and the bits
    // left free in the data's last byte; false when the data does not give back
    // exactly the rows or holds more than one deflate stream.
    bool Walk(std::size_t length, std::size_t size, std::size_t& headerByte, unsigned& headerMask,
              unsigned& unusedBits)
    {
        if (inflateReset(&m_inflate) != Z_OK)
        {
            return false;
        }
        const std::uint8_t* data = m_out.get();
        m_inflate.next_in = m_out.get();
        m_inflate.avail_in = static_cast<uInt>(length);
        // The first block's header starts the data.
        headerByte = 0;
        headerMask = 1;
        unusedBits = 0;
        std::size_t afterLast = 0;
        std::size_t produced = 0;
        for (;;)
        {
            m_inflate.next_out = m_scratch.get();
            m_inflate.avail_out = static_cast<uInt>(kScratchBytes);
            const int result = inflate(&m_inflate, Z_BLOCK);
            const std::size_t got = kScratchBytes - m_inflate.avail_out;
            if (got > size - produced ||
                std::memcmp(m_scratch.get(), m_in.get() + produced, got) != 0)
            {
                return false;
            }
            produced += got;
            if (result == Z_STREAM_END)
            {
                break;
            }
            if (result != Z_OK)
            {
                return false;
            }
            // Stopped between two blocks, before the last one (64: the block just
            // inflated was the last): the next block's header starts at the first bit
            // not used yet, in the last byte taken or else in the next one.
            if ((m_inflate.data_type & (128 | 64)) == 128)
            {
                const unsigned unused = static_cast<unsigned>(m_inflate.data_type & 7);
                const std::size_t used = static_cast<std::size_t>(m_inflate.next_in - data);
                headerByte = unused != 0 ? used - 1 : used;
                headerMask = unused != 0 ? 0x100U >> unused : 1U;
            }
            // Stopped after the last block: the bits of its last byte it left free
            // (the inflater skips them before it reports the end).
            else if ((m_inflate.data_type & (128 | 64)) == (128 | 64))
            {
                unusedBits = static_cast<unsigned>(m_inflate.data_type & 7);
                afterLast = static_cast<std::size_t>(m_inflate.next_in - data);
            }
        }
        return produced == size && m_inflate.avail_in == 0 && afterLast == length &&
               headerByte < length && (data[headerByte] & headerMask) != 0;
    }

    std::size_t m_rowBytes;
    std::unique_ptr<libdeflate_compressor, CompressorFree> m_compressor;
    z_stream m_inflate{};
    bool m_inflating = false;
    std::size_t m_outBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_in;
    std::unique_ptr<std::uint8_t[]> m_out;
    std::unique_ptr<std::uint8_t[]> m_scratch;
};

// The zlib header's second byte for the level (its check bits make the pair a
// multiple of 31); the level field only informs.
std::uint8_t HeaderFlags(int level)
{
    return level < 2 ? 0x01 : level < 6 ? 0x5E : level == 6 ? 0x9C : 0xDA;
}

} // namespace

std::optional<std::vector<std::uint8_t>>
ParallelDeflate::Compress(std::size_t rowBytes, std::size_t rows, int level, unsigned threads,
                          const FillRows& fill, std::size_t chunkBytes)
{
    if (rowBytes == 0 || rows == 0 || level < 1 || level > 12)
    {
        return std::nullopt;
    }
    // Chunks stay well under 4 GiB so that zlib takes each in one call.
    const std::size_t chunkRows = std::clamp<std::size_t>(
        chunkBytes / rowBytes, 1, std::max<std::size_t>(1, (std::size_t{1} << 30) / rowBytes));
    const std::size_t count = (rows + chunkRows - 1) / chunkRows;
    std::vector<Chunk> chunks(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        chunks[i].first = i * chunkRows;
        chunks[i].last = std::min(rows, (i + 1) * chunkRows);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]
    {
        Worker worker(rowBytes, std::min(chunkRows, rows), level);
        if (!worker.Ready())
        {
            failed = true;
            return;
        }
        for (std::size_t i = next++; i < count && !failed; i = next++)
        {
            if (!worker.Compress(chunks[i], i + 1 == count, fill))
            {
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t helperCount = std::clamp<std::size_t>(threads, 1, count) - 1;
        for (std::size_t i = 0; i < helperCount; ++i)
        {
            try
            {
                helpers.emplace_back(work);
            }
            catch (const std::system_error&)
            {
                break; // no thread to spare: the others take its chunks
            }
        }
        work();
    }
    if (failed)
    {
        return std::nullopt;
    }
    std::size_t total = 2 + 4;
    uLong adler = adler32(0, nullptr, 0);
    for (const Chunk& chunk : chunks)
    {
        total += chunk.out.size();
        adler = adler32_combine(adler, chunk.adler,
                                static_cast<z_off_t>((chunk.last - chunk.first) * rowBytes));
    }
    std::vector<std::uint8_t> stream;
    try
    {
        stream.reserve(total);
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
    // CMF 0x78: deflate with a 32 KiB window.
    stream.push_back(0x78);
    stream.push_back(HeaderFlags(level));
    for (Chunk& chunk : chunks)
    {
        stream.insert(stream.end(), chunk.out.begin(), chunk.out.end());
        // Each chunk's data goes as soon as it is in the stream.
        std::vector<std::uint8_t>().swap(chunk.out);
    }
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

} // namespace image
