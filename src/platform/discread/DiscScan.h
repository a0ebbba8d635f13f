// One pass over a disc's blocks, front to back at the speed of reading, that hashes
// every file of its tree (SHA-256, and MD5 when asked) on all cores beside the session's
// MD5. A block that cannot be read is counted and makes every file over it unreadable;
// the pass goes on after it.
//
// Threads: the calling thread reads and takes the session's MD5; worker threads of the
// call's own hash the files (each file on one worker, in its order). `progress` is
// called on the calling thread.
#pragma once

#include "platform/discread/BlockSource.h"
#include "platform/discread/DiscTree.h"
#include "platform/hash/Sha256.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace discread
{

struct ScanOptions
{
    bool fileSha256 = true;
    bool fileMd5 = false;
    // Worker threads for the files; 0: one per core but one, at least one.
    unsigned threads = 0;
};

struct FileDigest
{
    bool readable = true;
    std::string error; // why not, when not readable
    hash::Sha256Digest sha256{};
    std::array<char, 16> md5{};
};

struct ScanResult
{
    std::vector<FileDigest> files; // one per file of the tree, in its order
    // The session's MD5 range (when the tree records one): read whole, and matching.
    bool sessionRead = false;
    bool sessionMatches = false;
    std::uint32_t unreadableBlocks = 0;
    std::uint32_t firstUnreadable = 0; // valid when unreadableBlocks > 0
    std::uint32_t blocksRead = 0;      // the blocks the pass covered
    bool aborted = false;
};

// Called now and then with the blocks done and the blocks to do; false stops the pass
// (the result is then `aborted`).
using ScanProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

ScanResult ScanDisc(BlockSource& source, const DiscTree& tree, const ScanOptions& options,
                    const ScanProgress& progress = {});

} // namespace discread
