// One zlib stream made of chunks of rows compressed side by side with libdeflate, as
// one stream that any inflater reads: every chunk but the last is raw deflate whose
// last-block bit is cleared and which ends on an empty stored block (byte-aligned, as
// zlib's sync flush ends), and the Adler-32 of the whole data closes it. A page image's
// single strip compresses in a fraction of the time one thread takes.
//
// Each chunk is inflated again by zlib on the thread that made it before it joins the
// stream: the walk finds the chunk's last block, and a chunk that does not give its
// rows back exactly fails the whole stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace image
{

class ParallelDeflate
{
public:
    // Writes rows [first, last) of the data, (last - first) × rowBytes bytes, to `to`;
    // runs on the chunk's thread, never on two calls for the same rows.
    using FillRows = std::function<void(std::uint8_t* to, std::size_t first, std::size_t last)>;

    // Rows of at most this many bytes make a chunk (at least one row each).
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    // Compresses rows × rowBytes bytes, which `fill` produces chunk by chunk, at the
    // libdeflate level (1 to 12). Returns the zlib stream, or nothing when memory is
    // short or a chunk does not inflate to its rows. Any thread; up to `threads` of its
    // own while it runs (at least 1); memory of its own beyond the stream: about two
    // chunks and a compressor per thread, and the chunks' compressed data.
    static std::optional<std::vector<std::uint8_t>> Compress(std::size_t rowBytes, std::size_t rows,
                                                             int level, unsigned threads,
                                                             const FillRows& fill,
                                                             std::size_t chunkBytes = kChunkBytes);
};

} // namespace image
