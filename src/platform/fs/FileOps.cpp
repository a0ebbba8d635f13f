/*
 * Wraps single POSIX file calls and keeps the reason for a failure in a per-thread error code. A
 * step that fails goes through Fail(), which copies errno into t_lastError; GetLastError() reads
 * that copy, so later calls that disturb errno do not change it. Attributes are read with lstat,
 * so a symbolic link is judged as itself.
 */
#include "platform/fs/FileOps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{

thread_local std::uint32_t t_lastError = 0;

// Must run straight after the failed call, before anything else can change errno; its false
// becomes the result of `call == 0 || Fail()`.
bool Fail()
{
    t_lastError = static_cast<std::uint32_t>(errno);
    return false;
}

} // namespace

std::uint32_t GetLastError()
{
    return t_lastError;
}

void SetLastError(std::uint32_t code)
{
    t_lastError = code;
}

std::string ErrorText(std::uint32_t code)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

bool DeleteFile(const std::string& path)
{
    return unlink(path.c_str()) == 0 || Fail();
}

bool RemoveDirectory(const std::string& path)
{
    return rmdir(path.c_str()) == 0 || Fail();
}

bool CreateDirectory(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0 || Fail();
}

std::uint32_t GetFileAttributes(const std::string& path)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
    {
        Fail();
        return INVALID_FILE_ATTRIBUTES;
    }
    std::uint32_t attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((info.st_mode & S_IWUSR) == 0 && !S_ISLNK(info.st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // "/a/.cfg" gives ".cfg" and is hidden; "/a/.git/" gives an empty name and is not.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty() && name.front() == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Adds only the owner's write bit and keeps the other mode bits: 0444 becomes 0644.
bool SetFileAttributesNormal(const std::string& path)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
        return Fail();
    if (S_ISLNK(info.st_mode))
    {
        errno = ELOOP;
        return Fail();
    }
    // Changing the mode without following links closes the gap between the check and
    // the change.
    return fchmodat(AT_FDCWD, path.c_str(), (info.st_mode & 07777) | S_IWUSR,
                    AT_SYMLINK_NOFOLLOW) == 0 ||
           Fail();
}

} // namespace platform::fs
