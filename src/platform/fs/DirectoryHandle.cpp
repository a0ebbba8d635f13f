/*
 * Works on the entries of a folder held open by descriptor, so names are resolved against that
 * folder even if its path is later renamed or replaced. Open starts from a path, OpenChild
 * descends from an open handle, and the other methods take names relative to the handle. Failures
 * store an error number through SetLastError, and the two opening functions then return a closed
 * handle.
 */
#include "platform/fs/DirectoryHandle.h"

#include "platform/fs/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::fs
{
namespace
{

bool Fail()
{
    // Must run before another call can change errno; the false result lets callers chain it after
    // a failed test.
    SetLastError(static_cast<std::uint32_t>(errno));
    return false;
}

} // namespace

// Takes over fd and closes it when its device cannot be read, so an open handle has a known device
// for OpenChild to compare.
DirectoryHandle::DirectoryHandle(int fd) : m_fd(fd)
{
    struct stat info
    {
    };
    if (fstat(m_fd, &info) != 0)
    {
        Fail();
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_device = info.st_dev;
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_device(other.m_device)
{
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept
{
    if (this != &other)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle()
{
    if (m_fd >= 0)
        close(m_fd);
}

DirectoryHandle DirectoryHandle::Open(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        Fail();
        return {};
    }
    return DirectoryHandle(fd);
}

DirectoryHandle DirectoryHandle::OpenChild(const std::string& name) const
{
    const int fd = openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        Fail();
        return {};
    }
    DirectoryHandle child(fd);
    // A different device number means another file system is mounted there; the child's destructor
    // closes the refused descriptor.
    if (child.IsOpen() && child.m_device != m_device)
    {
        SetLastError(EXDEV);
        return {};
    }
    return child;
}

// The second descriptor is opened on "." and has its own read position, so each call starts at the
// first entry.
std::vector<std::string> DirectoryHandle::List() const
{
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given: give it a copy.
    const int copy = openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
    {
        Fail();
        return names;
    }
    DIR* dir = fdopendir(copy);
    if (!dir)
    {
        Fail();
        close(copy);
        return names;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    errno = 0;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // After a read error the names gathered so far are still returned.
    if (errno != 0)
        Fail();
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

DirectoryHandle::Kind DirectoryHandle::Classify(const std::string& name) const
{
    struct stat info
    {
    };
    if (fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        Fail();
        return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Unreadable;
    }
    // A symbolic link to a folder is Other, because the link itself was examined.
    return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
}

bool DirectoryHandle::IsReadOnly(const std::string& name) const
{
    struct stat info
    {
    };
    if (fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail();
    // Only the owner's write bit counts: mode 0464 is read-only here although the group may write.
    return !S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

bool DirectoryHandle::MakeWritable(const std::string& name) const
{
    struct stat info
    {
    };
    if (fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail();
    if (S_ISLNK(info.st_mode))
    {
        errno = ELOOP;
        return Fail();
    }
    // Keeps the other permission bits and adds owner write, so 0444 becomes 0644.
    return fchmodat(m_fd, name.c_str(), (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) ==
               0 ||
           Fail();
}

bool DirectoryHandle::Unlink(const std::string& name) const
{
    return unlinkat(m_fd, name.c_str(), 0) == 0 || Fail();
}

bool DirectoryHandle::RemoveFolder(const std::string& name) const
{
    return unlinkat(m_fd, name.c_str(), AT_REMOVEDIR) == 0 || Fail();
}

} // namespace platform::fs
