#include "platform/neroapi/internal/DiscImageFile.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/Session.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <libisofs/libisofs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace neroapi
{
namespace
{

constexpr std::size_t kBlock = 2048;
constexpr std::uint32_t kFirstDescriptor = 16;
// Descriptors past this many blocks are not looked for (an image has a handful).
constexpr std::uint32_t kDescriptorLimit = 64;

} // namespace

bool DiscImageFile::Read(const std::string& path, const std::string& what,
                         DiscImageContent& content)
{
    if (!SessionActive())
    {
        SetLastError(what + ": the recording library is not initialised (NeroInit)");
        return false;
    }
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
    {
        ReportSystemError(what + ": " + path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        SetLastError(what + ": " + path + " is not a regular file");
        return false;
    }
    // The system area and the first volume descriptor end at 17 blocks.
    if (info.st_size < 17 * 2048)
    {
        SetLastError(what + ": " + path + " is not an ISO 9660 image (too short)");
        return false;
    }

    IsoDataSource* source = nullptr;
    int result = iso_data_source_new_from_file(path.c_str(), &source);
    if (result < 0)
    {
        ReportIsoError(what + ": cannot open " + path, "iso_data_source_new_from_file", result);
        return false;
    }
    IsoReadOpts* options = nullptr;
    result = iso_read_opts_new(&options, 0);
    if (result < 0)
    {
        iso_data_source_unref(source);
        ReportIsoError(what, "iso_read_opts_new", result);
        return false;
    }
    // Prefer the Joliet tree: its volume name keeps case and characters that the
    // ISO 9660 name maps away.
    iso_read_opts_set_preferjoliet(options, 1);
    IsoImage* image = nullptr;
    result = iso_image_new("disc", &image);
    if (result < 0)
    {
        iso_read_opts_free(options);
        iso_data_source_unref(source);
        ReportIsoError(what, "iso_image_new", result);
        return false;
    }
    IsoReadImageFeatures* features = nullptr;
    result = iso_image_import(image, source, options, &features);
    iso_read_opts_free(options);
    iso_data_source_unref(source);
    if (result < 0)
    {
        iso_image_unref(image);
        ReportIsoError(what + ": " + path + " is not a readable ISO 9660 image", "iso_image_import",
                       result);
        return false;
    }
    const char* volume = iso_image_get_volume_id(image);
    content.volumeName = volume ? volume : "";
    while (!content.volumeName.empty() && content.volumeName.back() == ' ')
        content.volumeName.pop_back();
    content.blocks = iso_read_image_features_get_size(features);
    iso_read_image_features_destroy(features);
    iso_image_unref(image);
    CollectIsoMessages();
    return true;
}

bool DiscImageFile::ReadLabel(const std::string& path, const std::string& what,
                              DiscImageContent& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        ReportSystemError(what + ": " + path, errno);
        return false;
    }
    std::string volume;
    bool havePrimary = false;
    std::uint32_t blocks = 0;
    std::array<unsigned char, kBlock> descriptor{};
    for (std::uint32_t block = kFirstDescriptor;
         !havePrimary && block < kFirstDescriptor + kDescriptorLimit; ++block)
    {
        const ssize_t got =
            ::pread(fd, descriptor.data(), kBlock, static_cast<off_t>(block) * kBlock);
        if (got != static_cast<ssize_t>(kBlock) ||
            std::memcmp(descriptor.data() + 1, "CD001", 5) != 0 || descriptor[0] == 255)
            break;
        if (descriptor[0] != 1)
            continue;
        // libisofs's import names the volume after the primary descriptor's identifier
        // (also when it reads the Joliet tree), so this does too.
        havePrimary = true;
        volume.assign(reinterpret_cast<const char*>(descriptor.data()) + 40, 32);
        // The volume space size, both-endian: its little-endian half.
        blocks = std::uint32_t{descriptor[80]} | (std::uint32_t{descriptor[81]} << 8) |
                 (std::uint32_t{descriptor[82]} << 16) | (std::uint32_t{descriptor[83]} << 24);
    }
    ::close(fd);
    if (!havePrimary)
    {
        SetLastError(what + ": " + path +
                     " is not an ISO 9660 image (no primary volume descriptor)");
        return false;
    }
    while (!volume.empty() && (volume.back() == ' ' || volume.back() == '\0'))
        volume.pop_back();
    content.volumeName = volume;
    content.blocks = blocks;
    return true;
}

} // namespace neroapi
