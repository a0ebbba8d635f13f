// NeroGetDiscFolder: the files and folders on the disc in a drive, named by the drive's
// letter, so that a folder of a disc can be searched like a folder of the file system.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/DiscImageFile.h"
#include "platform/neroapi/internal/DriveLetters.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/Session.h"
#include "platform/neroapi/internal/VirtualDisc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace neroapi;

namespace
{

// Counts the terminator too, so the longest name that fits is one character shorter.
constexpr std::size_t kNameField = sizeof(NeroDiscEntry::name);

// Converts ASCII letters without regard to the locale, so 'e' and 'E' name the same drive; other
// characters pass through unchanged.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The folder as a path inside the disc: no leading, trailing or doubled separators.
// False for a component "." or "..", which would leave the disc's tree.
bool NormalFolder(const char* folder, std::string& normal)
{
    normal.clear();
    const std::string text = folder ? folder : "";
    std::size_t start = 0;
    // Empty parts are dropped, so "/a//b/" becomes "a/b", while null, "" and "/" all give an empty
    // string, the disc's root. The `<=` allows a last pass over an empty tail; `start` then moves
    // beyond the size and ends the loop.
    while (start <= text.size())
    {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        if (!part.empty())
            normal += (normal.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return true;
}

// The optical drive's device for a letter: the /dev/srN that DriveLetterFor maps to it.
std::string OpticalDeviceOf(char letter)
{
    // Maps the letter back by trying sr0 to sr31 in turn. It does not look whether the device
    // exists; ReadDriveFolder does that with stat.
    for (int number = 0; number < 32; ++number)
    {
        const std::string address = "/dev/sr" + std::to_string(number);
        if (DriveLetterFor(address) == letter)
            return address;
    }
    return {};
}

// /proc/self/mounts writes blanks, tabs, line breaks and backslashes as octal escapes.
std::string UnescapeMountField(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        // An escape needs a backslash and three more characters. A first digit of at most 3 keeps
        // the value within one byte (octal 377 is 255). "My\040Disc" turns into "My Disc": 040 is
        // 32, a blank, and `i` skips the three digits.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3')
        {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        }
        else
            text += field[i];
    }
    return text;
}

// Where the system has mounted the device, or empty when it is not mounted.
std::string MountPointOf(const std::string& device)
{
    char resolved[PATH_MAX] = {};
    // Both sides of the later comparison are resolved, so a mount listed under a link to the
    // device still matches.
    if (!realpath(device.c_str(), resolved))
        return {};
    std::FILE* mounts = std::fopen("/proc/self/mounts", "re");
    if (!mounts)
        return {};
    std::string found;
    char line[4096];
    // Stops at the first match, so a device mounted in several places yields the one listed first.
    while (found.empty() && std::fgets(line, sizeof line, mounts))
    {
        char source[2048] = {};
        char target[2048] = {};
        // Blanks inside a field are still escaped here, so %s takes each field whole; unescaping
        // before the split would break paths with blanks. The width 2047 leaves room for the
        // terminator.
        if (std::sscanf(line, "%2047s %2047s", source, target) != 2)
            continue;
        // Sources that realpath cannot resolve, as is usual for pseudo file systems, are passed
        // over.
        char sourceResolved[PATH_MAX] = {};
        const std::string sourcePath = UnescapeMountField(source);
        if (realpath(sourcePath.c_str(), sourceResolved) && std::strcmp(sourceResolved, resolved) == 0)
            found = UnescapeMountField(target);
    }
    std::fclose(mounts);
    return found;
}

// The entries of a folder of a mounted disc. Links are not followed: a disc's files
// are its own, and a link could name anything on the system.
bool ReadMountedFolder(const std::string& mountPoint, const std::string& folder,
                       std::vector<DiscFolderEntry>& entries)
{
    const std::string path = folder.empty() ? mountPoint : mountPoint + "/" + folder;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        ReportSystemError("Cannot read the disc's folder " + path, errno);
        return false;
    }
    // On success the stream owns `fd`, and closedir closes it; on failure it must be closed by
    // hand, after errno has been reported.
    DIR* dir = fdopendir(fd);
    if (!dir)
    {
        ReportSystemError("Cannot read the disc's folder " + path, errno);
        close(fd);
        return false;
    }
    while (const dirent* item = readdir(dir))
    {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info
        {
        };
        // Looks the name up relative to the open folder. An entry that cannot be examined is left
        // out and the rest still listed. A link is described as itself, so the type test below
        // drops it.
        if (fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            continue;
        DiscFolderEntry entry;
        entry.name = name;
        entry.isDirectory = S_ISDIR(info.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
        entry.modified = info.st_mtime;
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

// Picks one of three sources: the virtual disc's file, the mounted file system, or the device
// itself through DiscImageFile. `letter` must already be upper case and `folder` normalised, as
// NeroGetDiscFolder does.
bool ReadDriveFolder(char letter, const std::string& folder, std::vector<DiscFolderEntry>& entries)
{
    if (letter == VirtualDisc::kDriveLetter)
    {
        if (!VirtualDisc::HasData())
        {
            SetLastError("The disc in the virtual recorder is blank");
            return false;
        }
        return DiscImageFile::ReadFolder(VirtualDisc::DiscPath(),
                                         "The disc in the virtual recorder cannot be read", folder,
                                         entries);
    }
    const std::string device = OpticalDeviceOf(letter);
    struct stat info
    {
    };
    // Two cases share this message: no device maps to the letter, or one does but its node is
    // missing, and then the message names it.
    if (device.empty() || stat(device.c_str(), &info) != 0)
    {
        SetLastError(std::string("There is no drive ") + letter + ":" +
                     (device.empty() ? "" : " (no " + device + ")"));
        return false;
    }
    const std::string mountPoint = MountPointOf(device);
    // A mounted disc is read through the file system, and a failure there is final: the device is
    // not tried as a second way.
    if (!mountPoint.empty())
        return ReadMountedFolder(mountPoint, folder, entries);
    return DiscImageFile::ReadFolder(device, "The disc in " + device + " cannot be read", folder,
                                     entries);
}

} // namespace

// Returns null with an error on failure, but a list with count 0 for an empty folder, so callers
// can tell the two apart. List and entries are one block.
NEROAPI_EXPORT NeroDiscFolder* NeroGetDiscFolder(char driveLetter, const char* folder,
                                                 void* /*reserved*/)
{
    if (!SessionActive())
    {
        SetLastError("Cannot read a disc: the recording library is not initialised");
        return nullptr;
    }
    std::string normal;
    if (!NormalFolder(folder, normal))
    {
        SetLastError(std::string("Cannot read the folder ") + (folder ? folder : "") +
                     ": \".\" and \"..\" are no folders of a disc");
        return nullptr;
    }
    std::vector<DiscFolderEntry> entries;
    if (!ReadDriveFolder(Upper(driveLetter), normal, entries))
        return nullptr;
    // Names too long for the field are left out, not cut, because a cut name would no longer match
    // the file on the disc. The unchecked memcpy below relies on this step.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const DiscFolderEntry& entry)
                                 { return entry.name.empty() || entry.name.size() >= kNameField; }),
                  entries.end());
    // Compares bytes, so "Zoo" comes before "abc". The order is the same whichever source
    // delivered the entries.
    std::sort(entries.begin(), entries.end(),
              [](const DiscFolderEntry& a, const DiscFolderEntry& b) { return a.name < b.name; });

    // An empty folder still gets room for one entry.
    const std::size_t size = offsetof(NeroDiscFolder, entries) +
                             std::max<std::size_t>(entries.size(), 1) * sizeof(NeroDiscEntry);
    auto* list = static_cast<NeroDiscFolder*>(AllocateZeroed(size));
    if (!list)
        return nullptr;
    list->count = static_cast<std::uint32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        NeroDiscEntry& out = list->entries[i];
        // The extra byte copies the terminator.
        std::memcpy(out.name, entries[i].name.c_str(), entries[i].name.size() + 1);
        out.isDirectory = entries[i].isDirectory ? 1 : 0;
        out.size = entries[i].size;
        out.modified = entries[i].modified;
    }
    return list;
}
