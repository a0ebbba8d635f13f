// Reads what an ISO 9660 image holds (volume name, size, the entries of a folder) with
// libisofs. The image is a file, or a device holding a data disc.
// Threads: the session's thread (libisofs must be initialised: SessionActive()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace neroapi
{

// What an ISO image holds, read from its volume descriptors.
struct DiscImageContent
{
    std::string volumeName;   // the ISO 9660 volume id, as recorded
    std::string jolietVolumeName; // the Joliet volume id (UTF-8); empty without Joliet
    std::uint32_t blocks = 0; // image size in 2048-byte blocks
};

// One file or folder of a folder in an image.
struct DiscFolderEntry
{
    std::string name; // the Joliet name when the image has Joliet names
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970-01-01 UTC
};

class DiscImageFile
{
public:
    // Reads `path`. False when it is not a regular file, cannot be opened, or is no
    // ISO 9660 image; the last error then says "<what>: <why>".
    static bool Read(const std::string& path, const std::string& what, DiscImageContent& content);

    // The same from the primary volume descriptor alone: the directory tree (which
    // libisofs's import reads whole, 50,000 nodes for 50,000 files) is not read, so it
    // costs the same for any image. Gives the same volume names as Read. False with the
    // last error set when the file has no primary volume descriptor.
    static bool ReadLabel(const std::string& path, const std::string& what,
                          DiscImageContent& content);
    // The files and folders of `folder` ("" for the root, else components joined by
    // '/') in the image at `path` (a regular file or a block device), unsorted. False
    // as Read, and also when the folder does not exist in the image.
    static bool ReadFolder(const std::string& path, const std::string& what,
                           const std::string& folder, std::vector<DiscFolderEntry>& entries);
};

} // namespace neroapi
