#include "platform/neroapi/internal/VirtualDisc.h"

#include "platform/fs/DurableFile.h"
#include "platform/fs/Paths.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/FileCommit.h"
#include "platform/text/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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

void RemoveLeftovers(const std::string& drive)
{
    for (const std::string& removed : platform::fs::RemoveDeadTemporaries(drive))
        AppendLog("Removed " + removed + ", left by a run that ended without cleaning up");
}

// The process that holds the drive, as it wrote itself into the lock file.
std::string Holder(int fd)
{
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string pid(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    return pid.empty() ? std::string() : " (process " + pid + ")";
}

// Copies the bytes of `in` to `out`; errno tells why when false.
bool CopyBytes(int in, int out)
{
    for (;;)
    {
        const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break; // this pair of file systems cannot copy in the kernel: copy by hand
    }
    std::vector<char> buffer(1 << 20);
    for (;;)
    {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;)
        {
            const ssize_t wrote =
                write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0)
                return false;
            done += wrote;
        }
    }
}

// A synced copy of `from` in a new temporary file beside `to`, for filing across file
// systems (rename cannot move a file there). Returns its path; empty (errno set, no
// copy left behind) when it cannot be made.
std::string CopyBeside(const std::string& from, const std::string& to)
{
    const std::string temp = CreateTempBeside(to);
    if (temp.empty())
        return {};
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int out = in < 0 ? -1 : open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool copied = in >= 0 && out >= 0 && CopyBytes(in, out) && fsync(out) == 0;
    int error = errno;
    if (out >= 0 && close(out) != 0 && copied)
    {
        copied = false;
        error = errno;
    }
    if (in >= 0)
        close(in);
    if (copied)
        return temp;
    DiscardTempFile(temp);
    errno = error;
    return {};
}

} // namespace

bool VirtualDisc::TakeDrive(int& lockFd, std::chrono::milliseconds wait,
                            const std::function<bool()>& whileWaiting)
{
    lockFd = -1;
    const std::string path = DriveFolder() + "/lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        ReportSystemError("Cannot use the drive folder " + DriveFolder(), errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
        {
            close(fd);
            ReportSystemError("Cannot lock the drive folder " + DriveFolder(), error);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            SetLastError("drive in use by another run" + Holder(fd) +
                         "; try again when it has finished");
            close(fd);
            return false;
        }
        if (whileWaiting && !whileWaiting())
        {
            SetLastError("the wait for the drive was given up; it is in use by another run" +
                         Holder(fd));
            close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0)
    {
        const ssize_t wrote = pwrite(fd, pid.data(), pid.size(), 0);
        (void)wrote; // only a hint for the message of a run that waits
    }
    RemoveLeftovers(DriveFolder());
    RemoveLeftovers(ImageFolder()); // copies of discs filed across file systems
    lockFd = fd;
    return true;
}

void VirtualDisc::ReleaseDrive(int& lockFd)
{
    if (lockFd < 0)
        return;
    // Closing the last descriptor of the lock's open file lets go of the lock.
    close(lockFd);
    lockFd = -1;
}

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
    std::string probe;
    const int fd = platform::fs::CreateTemporaryBeside(drive + "/.probe", probe);
    if (fd < 0)
    {
        ReportSystemError("Cannot write into the disc-image folder " + folder, errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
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
    const std::string stem = SetDiscStem(SafeFileStem(FilingName(content)));
    // What is moved into place: the disc itself, or its copy in the image folder when
    // the two folders lie on different file systems (a mount at either).
    std::string source = DiscPath();
    const auto giveUp = [&]
    {
        if (source != DiscPath())
            DiscardTempFile(source);
        return false;
    };
    for (int number = 1; number < 10000; ++number)
    {
        const std::string target =
            folder + "/" + stem + (number > 1 ? " (" + std::to_string(number) + ")" : "") + ".iso";
        if (platform::fs::MoveWithoutReplacing(source, target))
        {
            // The copy is in place for good; only now does the disc leave the drive.
            if (source != DiscPath())
                unlink(DiscPath().c_str());
            filedAs = target;
            return true;
        }
        if (errno == EXDEV && source == DiscPath())
        {
            source = CopyBeside(DiscPath(), target);
            if (source.empty())
            {
                source = DiscPath();
                ReportSystemError("Cannot file the ejected disc in " + folder +
                                      " (it is copied there from another file system)",
                                  errno);
                return false;
            }
            --number; // the same name again, now with the copy
            continue;
        }
        if (errno != EEXIST)
        {
            ReportSystemError("Cannot file the ejected disc as " + target, errno);
            return giveUp();
        }
    }
    SetLastError("Cannot file the ejected disc: too many images named " + stem + " in " + folder);
    return giveUp();
}

std::string VirtualDisc::FilingName(const VirtualDiscContent& content)
{
    const std::string& joliet = content.jolietVolumeName;
    const std::string& iso = content.volumeName;
    // Joliet holds 16 characters; a longer name survives only in the ISO 9660 id.
    const std::size_t jolietLength = text::CountCharacters(joliet);
    const bool cut = jolietLength >= 16 && text::CountCharacters(iso) > jolietLength;
    return joliet.empty() || cut ? iso : joliet;
}

std::string VirtualDisc::SetDiscStem(const std::string& stem)
{
    // "NAME K of N": NAME, a space, two numbers of digits only, K from 1.
    const std::size_t of = stem.rfind(" of ");
    if (of == std::string::npos)
        return stem;
    const std::size_t space = stem.rfind(' ', of == 0 ? 0 : of - 1);
    if (space == std::string::npos || space == 0 || space + 1 == of)
        return stem;
    const auto digits = [&](std::size_t from, std::size_t to)
    {
        if (from >= to || stem[from] == '0')
            return false;
        for (std::size_t i = from; i < to; ++i)
            if (stem[i] < '0' || stem[i] > '9')
                return false;
        return true;
    };
    if (!digits(space + 1, of) || !digits(of + 4, stem.size()))
        return stem;
    return stem.substr(0, space) + " (" + stem.substr(space + 1) + ")";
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
