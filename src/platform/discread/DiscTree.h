// The file tree of a written disc, read through libisofs's reading API from its blocks:
// every file's path (the Rock Ridge names, or Joliet's where there are none), size and
// extents, the MD5 that libisofs recorded for it, and the session's MD5 range.
//
// Threads: any thread, one call at a time per source; libisofs must be initialised
// (InitLibrary, or the recording library's session).
#pragma once

#include "platform/discread/BlockSource.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace discread
{

struct Extent
{
    std::uint32_t block = 0;
    std::uint32_t bytes = 0;
};

struct DiscFile
{
    std::string path; // relative to the root, '/' between folders
    std::uint64_t size = 0;
    std::vector<Extent> extents;
    bool hasMd5 = false; // libisofs recorded the file's MD5 (AAIP, isofs.cx)
    std::array<char, 16> md5{};
};

struct DiscTree
{
    std::vector<DiscFile> files; // in the tree's order, folders' files after their parent's
    // The session's recorded MD5: the blocks [md5Start, md5End) have the MD5 `md5`.
    bool hasSessionMd5 = false;
    std::uint32_t md5Start = 0;
    std::uint32_t md5End = 0;
    std::array<char, 16> md5{};
    // The blocks the volume descriptor says the session holds.
    std::uint32_t volumeBlocks = 0;
    std::string volumeName;
};

// Initialises libisofs for a program that does not record (the console check and the
// wizard's check); messages are kept, never printed. Idempotent; any thread.
bool InitLibrary();

// Reads the tree of the disc on `source`. False with `error` saying why when the source
// holds no readable ISO 9660 file system.
bool ReadTree(BlockSource& source, DiscTree& tree, std::string& error);

} // namespace discread
