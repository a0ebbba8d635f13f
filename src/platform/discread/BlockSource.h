// The 2048-byte blocks of a disc or of a disc image, read by number.
//
// Threads: one object is read by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace discread
{

inline constexpr std::uint32_t kBlockSize = 2048;

class BlockSource
{
public:
    virtual ~BlockSource() = default;

    // The number of blocks the source holds (an image file: its size, rounded down).
    virtual std::uint32_t Blocks() const = 0;

    // Reads `count` blocks from block `first` into `buffer` (count * 2048 bytes). True
    // when all of them were read; false with `error` saying why (a block past the end,
    // an I/O error). Reading past Blocks() fails.
    virtual bool Read(std::uint32_t first, std::uint32_t count, char* buffer,
                      std::string& error) = 0;
};

// The blocks of an image file or of a drive's block device (/dev/sr0), opened read-only.
// Null with `error` set when it cannot be opened.
std::unique_ptr<BlockSource> OpenBlockFile(const std::string& path, std::string& error);

} // namespace discread
