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

// An imported image and what the import learnt; both released together.
class ImportedImage
{
public:
    ImportedImage() = default;
    ImportedImage(const ImportedImage&) = delete;
    ImportedImage& operator=(const ImportedImage&) = delete;
    ~ImportedImage()
    {
        if (features)
            iso_read_image_features_destroy(features);
        if (image)
            iso_image_unref(image);
    }
    IsoImage* image = nullptr;
    IsoReadImageFeatures* features = nullptr;
};

// Checks that `path` can hold an image and imports its tree (the Joliet tree when there
// is one: its names keep case and characters that the ISO 9660 names map away).
bool Import(const std::string& path, const std::string& what, bool deviceAllowed,
            ImportedImage& imported)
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
    const bool device = deviceAllowed && S_ISBLK(info.st_mode);
    if (!S_ISREG(info.st_mode) && !device)
    {
        SetLastError(what + ": " + path + " is not a regular file");
        return false;
    }
    // The system area and the first volume descriptor end at 17 blocks. A device's
    // size says nothing here; the import finds out.
    if (!device && info.st_size < 17 * 2048)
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
    iso_read_opts_set_preferjoliet(options, 1);
    result = iso_image_new("disc", &imported.image);
    if (result < 0)
    {
        imported.image = nullptr;
        iso_read_opts_free(options);
        iso_data_source_unref(source);
        ReportIsoError(what, "iso_image_new", result);
        return false;
    }
    result = iso_image_import(imported.image, source, options, &imported.features);
    iso_read_opts_free(options);
    iso_data_source_unref(source);
    if (result < 0)
    {
        imported.features = nullptr;
        ReportIsoError(what + ": " + path + " is not a readable ISO 9660 image", "iso_image_import",
                       result);
        return false;
    }
    CollectIsoMessages();
    return true;
}

// Appends the UTF-8 form of the code point `c`.
void AppendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// True for a supplementary volume descriptor with one of Joliet's three UCS-2 escape
// sequences.
bool IsJolietDescriptor(const std::array<unsigned char, kBlock>& descriptor)
{
    return descriptor[0] == 2 && descriptor[88] == '%' && descriptor[89] == '/' &&
           (descriptor[90] == '@' || descriptor[90] == 'C' || descriptor[90] == 'E');
}

// The volume id of a Joliet descriptor in UTF-8, trailing blanks removed. libisofs keeps
// only the primary descriptor's id, which is upper case and maps most other characters
// to '_'; this one is the name as it was given.
std::string JolietVolumeId(const std::array<unsigned char, kBlock>& descriptor)
{
    std::string name;
    // 32 bytes at offset 40: 16 UTF-16 big-endian code units.
    for (int i = 0; i < 16; ++i)
    {
        const auto unitAt = [&](int index)
        { return (std::uint32_t{descriptor[40 + 2 * index]} << 8) | descriptor[41 + 2 * index]; };
        std::uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < 16)
        {
            const std::uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000)
            {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit < 0xE000)
            unit = 0xFFFD; // half a pair
        AppendUtf8(name, unit);
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace

bool DiscImageFile::Read(const std::string& path, const std::string& what,
                         DiscImageContent& content)
{
    ImportedImage imported;
    if (!Import(path, what, false, imported))
        return false;
    const char* volume = iso_image_get_volume_id(imported.image);
    content.volumeName = volume ? volume : "";
    while (!content.volumeName.empty() && content.volumeName.back() == ' ')
        content.volumeName.pop_back();
    DiscImageContent label;
    if (ReadLabel(path, what, label))
        content.jolietVolumeName = label.jolietVolumeName;
    content.blocks = iso_read_image_features_get_size(imported.features);
    return true;
}

bool DiscImageFile::ReadFolder(const std::string& path, const std::string& what,
                               const std::string& folder, std::vector<DiscFolderEntry>& entries)
{
    entries.clear();
    ImportedImage imported;
    if (!Import(path, what, true, imported))
        return false;
    IsoNode* node = nullptr;
    const std::string inImage = "/" + folder;
    if (iso_tree_path_to_node(imported.image, inImage.c_str(), &node) != 1 || !node ||
        iso_node_get_type(node) != LIBISO_DIR)
    {
        SetLastError(what + ": the disc has no folder " + inImage);
        return false;
    }
    IsoDirIter* iter = nullptr;
    const int result = iso_dir_get_children(reinterpret_cast<IsoDir*>(node), &iter);
    if (result < 0)
    {
        ReportIsoError(what + ": cannot list " + inImage, "iso_dir_get_children", result);
        return false;
    }
    IsoNode* child = nullptr;
    while (iso_dir_iter_next(iter, &child) == 1)
    {
        const IsoNodeType type = iso_node_get_type(child);
        // Links and special files (Rock Ridge) are no files of the disc's data.
        if (type != LIBISO_DIR && type != LIBISO_FILE)
            continue;
        DiscFolderEntry entry;
        entry.name = iso_node_get_name(child);
        entry.isDirectory = type == LIBISO_DIR;
        if (type == LIBISO_FILE)
            entry.size = iso_file_get_size(reinterpret_cast<IsoFile*>(child));
        entry.modified = iso_node_get_mtime(child);
        entries.push_back(std::move(entry));
    }
    iso_dir_iter_free(iter);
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
    std::string joliet;
    bool haveJoliet = false;
    for (std::uint32_t block = kFirstDescriptor;
         !(havePrimary && haveJoliet) && block < kFirstDescriptor + kDescriptorLimit; ++block)
    {
        const ssize_t got =
            ::pread(fd, descriptor.data(), kBlock, static_cast<off_t>(block) * kBlock);
        if (got != static_cast<ssize_t>(kBlock) ||
            std::memcmp(descriptor.data() + 1, "CD001", 5) != 0 || descriptor[0] == 255)
            break;
        if (!haveJoliet && IsJolietDescriptor(descriptor))
        {
            haveJoliet = true;
            joliet = JolietVolumeId(descriptor);
            continue;
        }
        if (descriptor[0] != 1 || havePrimary)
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
    content.jolietVolumeName = joliet;
    content.blocks = blocks;
    return true;
}

} // namespace neroapi
