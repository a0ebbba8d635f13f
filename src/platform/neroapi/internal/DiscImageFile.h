// Reads what an ISO 9660 image file holds (volume name, size) with libisofs.
// Threads: the session's thread (libisofs must be initialised: SessionActive()).
#pragma once

#include <cstdint>
#include <string>

namespace neroapi
{

// What an ISO image holds, read from its volume descriptors.
struct DiscImageContent
{
    std::string volumeName;   // as recorded (the Joliet name when the image has one)
    std::uint32_t blocks = 0; // image size in 2048-byte blocks
};

class DiscImageFile
{
public:
    // Reads `path`. False when it is not a regular file, cannot be opened, or is no
    // ISO 9660 image; the last error then says "<what>: <why>".
    static bool Read(const std::string& path, const std::string& what, DiscImageContent& content);

    // The same from the primary volume descriptor alone: the directory tree (which
    // libisofs's import reads whole, 50,000 nodes for 50,000 files) is not read, so it
    // costs the same for any image. Gives the same volume name as Read. False with the
    // last error set when the file has no primary volume descriptor.
    static bool ReadLabel(const std::string& path, const std::string& what,
                          DiscImageContent& content);
};

} // namespace neroapi
