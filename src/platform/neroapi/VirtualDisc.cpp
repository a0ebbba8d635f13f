#include "platform/neroapi/internal/VirtualDisc.h"

#include "platform/fs/Paths.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/FileCommit.h"
#include "platform/text/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace neroapi
{
namespace
{

bool MakeFolder(const std::string& path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
    {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Creates every missing folder of `path` (like mkdir -p).
bool MakeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (!MakeFolder(path.substr(0, slash), 0755))
            return false;
    return MakeFolder(path, 0755);
}

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

// Moves `from` to `to` unless `to` exists; false with errno EEXIST when it does.
bool MoveNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

} // namespace

std::string VirtualDisc::ImageFolder()
{
    const char* configured = std::getenv("LEDGERLY_DISC_IMAGES");
    std::string folder = (configured && *configured)
                             ? std::string(configured)
                             : platform::fs::ProgramFolder() + "/Disc Images";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string VirtualDisc::DriveFolder()
{
    return ImageFolder() + "/.drive";
}

std::string VirtualDisc::DiscPath()
{
    return DriveFolder() + "/disc.iso";
}

bool VirtualDisc::Prepare()
{
    const std::string folder = ImageFolder();
    if (!MakeFolders(folder))
    {
        ReportSystemError("Cannot use the disc-image folder " + folder, errno);
        return false;
    }
    const std::string drive = DriveFolder();
    if (mkdir(drive.c_str(), 0700) != 0 && errno != EEXIST)
    {
        ReportSystemError("Cannot use the disc-image folder " + folder, errno);
        return false;
    }
    // The drive's folder holds the disc; a link or a file in its place is not ours.
    struct stat info
    {
    };
    if (lstat(drive.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        SetLastError("Cannot use the disc-image folder " + folder + ": " + drive +
                     " is not a folder");
        return false;
    }
    // Permission bits do not tell (root ignores them): try to create a file.
    std::string probe = drive + "/.probe.XXXXXX";
    std::vector<char> buffer(probe.begin(), probe.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
    {
        ReportSystemError("Cannot write into the disc-image folder " + folder, errno);
        return false;
    }
    close(fd);
    unlink(buffer.data());
    return true;
}

bool VirtualDisc::HasData()
{
    return Exists(DiscPath());
}

bool VirtualDisc::ReadContent(VirtualDiscContent& content)
{
    const std::string path = DiscPath();
    if (!Exists(path))
    {
        SetLastError("The disc in the virtual recorder is blank");
        return false;
    }
    return DiscImageFile::Read(path, "The disc in the virtual recorder cannot be read", content);
}

std::string VirtualDisc::CreateTempImage()
{
    if (!Prepare())
        return {};
    return CreateTempBeside(DiscPath());
}

bool VirtualDisc::PutImage(const std::string& finishedFile)
{
    if (!CommitTempFile(finishedFile, DiscPath()))
    {
        SetLastError("The image could not be put into the virtual recorder: " + LastError());
        return false;
    }
    return true;
}

bool VirtualDisc::Empty()
{
    const std::string path = DiscPath();
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
    {
        ReportSystemError("Cannot erase the disc in the virtual recorder (" + path + ")", errno);
        return false;
    }
    return true;
}

bool VirtualDisc::Eject(std::string& filedAs)
{
    filedAs.clear();
    if (!HasData())
        return true;
    // Only the volume name is needed: the descriptors are read, not the whole tree.
    VirtualDiscContent content;
    if (!DiscImageFile::ReadLabel(DiscPath(), "The disc in the virtual recorder cannot be read",
                                  content))
        return false;
    const std::string folder = ImageFolder();
    const std::string stem = SafeFileStem(content.volumeName);
    for (int number = 1; number < 10000; ++number)
    {
        const std::string target =
            folder + "/" + stem + (number > 1 ? " (" + std::to_string(number) + ")" : "") + ".iso";
        if (MoveNoReplace(DiscPath(), target))
        {
            filedAs = target;
            return true;
        }
        if (errno != EEXIST)
        {
            ReportSystemError("Cannot file the ejected disc as " + target, errno);
            return false;
        }
    }
    SetLastError("Cannot file the ejected disc: too many images named " + stem + " in " + folder);
    return false;
}

std::string VirtualDisc::SafeFileStem(const std::string& volumeName)
{
    std::string stem;
    for (const char c : volumeName)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        stem += (c == '/') ? '_' : c;
    }
    std::size_t start = 0;
    while (start < stem.size() && (stem[start] == '.' || stem[start] == ' '))
        ++start;
    stem.erase(0, start);
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    // Room for " (9999).iso" within a file name's 255 bytes, cut at a character boundary.
    stem.resize(text::FittingLength(stem, 200));
    return stem.empty() ? std::string("DISC") : stem;
}

} // namespace neroapi
