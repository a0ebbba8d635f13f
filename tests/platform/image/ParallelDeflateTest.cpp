/*
 * Checks that the zlib stream ParallelDeflate::Compress builds from chunks inflates back to the
 * exact input. Make generates repeatable bytes, the local Compress hands them over row by row
 * through a fill callback, and Inflate lets zlib itself judge the result, so compressor and
 * checker are independent. The first two tests run that round trip over shapes, thread counts,
 * levels and chunk sizes; the last one expects no stream for unusable arguments.
 */
#include "platform/image/ParallelDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

using image::ParallelDeflate;

// Make draws a kind for Mixed as a number from 0 to 2, so the three plain kinds must stay first
// and Mixed last.
enum class Content
{
    Zeros, // a few bits per chunk: its last block ends anywhere in a byte
    Noise, // incompressible: stored blocks, which end on a byte
    Text,  // repeats at every distance, dynamic blocks
    Mixed  // noise, text and runs in stretches of varying length
};

// Returns size bytes that depend only on the arguments, so a failing case can be repeated. A size
// of 0 gives an empty vector.
std::vector<std::uint8_t> Make(Content content, std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> data(size);
    std::uint32_t state = seed * 2654435761U + 1;
    auto next = [&]
    {
        state = state * 1103515245U + 12345U;
        // The low bits of a generator modulo 2^32 repeat after short periods, so only the upper
        // half is handed out.
        return state >> 16;
    };
    static const char words[] = "ledger page scan disc burn image strip row chunk ";
    std::size_t i = 0;
    while (i < size)
    {
        Content kind = content;
        // A plain kind fills everything in one pass of the outer loop.
        std::size_t stretch = size;
        if (content == Content::Mixed)
        {
            kind = static_cast<Content>(next() % 3);
            // From 1 to 5000 bytes; the 1 ensures that each pass moves i forward.
            stretch = 1 + next() % 5000;
        }
        for (std::size_t end = std::min(size, i + stretch); i < end; ++i)
        {
            switch (kind)
            {
            case Content::Zeros:
                data[i] = 0;
                break;
            case Content::Noise:
                data[i] = static_cast<std::uint8_t>(next());
                break;
            default:
                // The text has 49 characters without its final NUL. Steps of 7 pick positions 0,
                // 7, ... 42 and then 0 again, a period of 7 bytes; i / 331 shifts that pattern by
                // one character every 331 bytes.
                data[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 331) % (sizeof words - 1)]);
                break;
            }
        }
    }
    return data;
}

// The stream inflated by zlib as one zlib stream; nothing when zlib refuses it or
// bytes follow its end.
std::optional<std::vector<std::uint8_t>> Inflate(const std::vector<std::uint8_t>& stream,
                                                 std::size_t expected)
{
    // The spare byte lets a stream that is one byte too long show up as a longer result; anything
    // longer still does not fit and zlib reports an error.
    std::vector<std::uint8_t> out(expected + 1);
    uLongf outSize = static_cast<uLongf>(out.size());
    uLong inSize = static_cast<uLong>(stream.size());
    // uncompress2 sets inSize to the bytes it consumed, so a smaller value than the stream's size
    // means that something follows the end.
    if (uncompress2(out.data(), &outSize, stream.data(), &inSize) != Z_OK ||
        inSize != stream.size())
    {
        return std::nullopt;
    }
    out.resize(outSize);
    return out;
}

// rowBytes must not be 0, and a remainder of data that fills no whole row is left out. The
// callback copies rows first up to but not including last, and only reads the shared data.
std::optional<std::vector<std::uint8_t>> Compress(const std::vector<std::uint8_t>& data,
                                                  std::size_t rowBytes, int level, unsigned threads,
                                                  std::size_t chunkBytes)
{
    return ParallelDeflate::Compress(
        rowBytes, data.size() / rowBytes, level, threads,
        [&](std::uint8_t* to, std::size_t first, std::size_t last)
        { std::memcpy(to, data.data() + first * rowBytes, (last - first) * rowBytes); },
        chunkBytes);
}

TEST(ParallelDeflateTest, ChunksJoinIntoOneStreamThatInflatesToTheData)
{
    const struct
    {
        const char* name;
        Content content;
        std::size_t rowBytes, rows, chunkBytes;
    } cases[] = {
        {"one byte", Content::Noise, 1, 1, 1024},
        {"one row, one chunk", Content::Text, 7653, 1, 1024},
        {"rows wider than a chunk", Content::Mixed, 3001, 40, 1000},
        {"zeros, many small chunks", Content::Zeros, 10, 997, 30},
        {"noise, many small chunks", Content::Noise, 13, 500, 100},
        {"text, chunks not a multiple of the row", Content::Text, 7653, 300, 100000},
        {"mixed, last chunk short", Content::Mixed, 2551, 409, 65536},
        {"mixed, a page of gray in 1 MiB chunks", Content::Mixed, 2550, 3300,
         ParallelDeflate::kChunkBytes},
    };
    for (const auto& c : cases)
    {
        for (unsigned threads : {1U, 3U, 8U})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            const std::vector<std::uint8_t> data =
                Make(c.content, c.rowBytes * c.rows, static_cast<std::uint32_t>(c.rows));
            const auto stream = Compress(data, c.rowBytes, 6, threads, c.chunkBytes);
            ASSERT_TRUE(stream);
            // Two header bytes and four of Adler-32 checksum are the least a zlib stream carries;
            // this also guards the indexing below.
            ASSERT_GE(stream->size(), 6U);
            EXPECT_EQ((*stream)[0], 0x78);
            // The two header bytes, read as a big-endian number, must be a multiple of 31: 0x789C
            // is 30876, or 31 * 996.
            EXPECT_EQ((((*stream)[0] << 8) | (*stream)[1]) % 31, 0) << "zlib header check bits";
            const auto inflated = Inflate(*stream, data.size());
            ASSERT_TRUE(inflated) << "zlib reads it as one stream";
            EXPECT_TRUE(*inflated == data) << "the data comes back exactly";
        }
    }
}

// Chunks that end anywhere in a byte, at every level: many short chunks of mixed
// content give every position of the last block's end many times.
TEST(ParallelDeflateTest, EveryLevelAndChunkEndJoinsSoundly)
{
    for (int level = 1; level <= 12; ++level)
    {
        for (std::uint32_t seed = 0; seed < 4; ++seed)
        {
            SCOPED_TRACE("level " + std::to_string(level) + ", seed " + std::to_string(seed));
            const std::vector<std::uint8_t> data = Make(Content::Mixed, 200000 + seed * 777, seed);
            // Rows of one byte make every data size a whole number of rows. Size and chunk length
            // both vary with the seed: seed 1 gives 200777 bytes in chunks of 1591.
            const auto stream = Compress(data, 1, level, 4, 1500 + seed * 91);
            ASSERT_TRUE(stream);
            const auto inflated = Inflate(*stream, data.size());
            ASSERT_TRUE(inflated);
            EXPECT_TRUE(*inflated == data);
        }
    }
}

TEST(ParallelDeflateTest, NoRowsOrAnUnknownLevelGiveNoStream)
{
    const std::vector<std::uint8_t> data(100, 1);
    const ParallelDeflate::FillRows nothing = [](std::uint8_t*, std::size_t, std::size_t) {};
    // Called directly, because the helper above would divide by a row size of 0.
    EXPECT_FALSE(ParallelDeflate::Compress(0, 10, 6, 2, nothing)) << "no row bytes";
    EXPECT_FALSE(ParallelDeflate::Compress(10, 0, 6, 2, nothing)) << "no rows";
    // 100 bytes in rows of 10 are valid, which leaves the level as the only reason to refuse: 0
    // and 13 lie just outside the 1 to 12 tested above.
    EXPECT_FALSE(Compress(data, 10, 0, 2, 1024));
    EXPECT_FALSE(Compress(data, 10, 13, 2, 1024));
}

} // namespace
