// A zlib stream made of bands compressed side by side, one thread per band, as one
// stream that any inflater reads (each band but the last ends on a sync flush). A page
// image's single strip compresses in a fraction of the time one thread takes. Within
// a band, every 256 KiB of samples end on a full flush: the stream is a row of pieces
// that each decode on their own, and a reader can check them on several cores.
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
    // Fills rows [first, last) of the buffer before they are compressed; runs on the
    // band's thread, on no other band's rows.
    using FillRows = std::function<void(std::uint8_t* buffer, std::size_t first, std::size_t last)>;

    // Compresses rows × rowBytes bytes of `buffer` (after `fill` wrote each band) at the
    // zlib level. Returns the zlib stream, or nothing when memory is short or zlib fails.
    // Any thread; `threads` of its own while it runs (at least 1).
    static std::optional<std::vector<std::uint8_t>> Compress(std::uint8_t* buffer,
                                                             std::size_t rowBytes, std::size_t rows,
                                                             int level, unsigned threads,
                                                             const FillRows& fill);
};

} // namespace image
