#include "platform/fs/FileOps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{

thread_local std::uint32_t t_lastError = 0;

bool Fail()
{
    t_lastError = static_cast<std::uint32_t>(errno);
    return false;
}

bool WriteAll(int fd, const std::string& content)
{
    std::size_t written = 0;
    while (written < content.size())
    {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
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
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty() && name.front() == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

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

bool ReplaceFileContent(const std::string& path, const std::string& content)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(random());
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return Fail();
    }
    if (fd < 0)
        return Fail();
    const bool written = WriteAll(fd, content) && fsync(fd) == 0;
    const int error = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0)
    {
        errno = written && closed ? errno : error;
        Fail();
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform::fs
