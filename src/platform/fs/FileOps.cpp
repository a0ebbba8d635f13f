#include "platform/fs/FileOps.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{

thread_local std::uint32_t t_lastError = 0;

// A temporary file beside a path is "<path>.tmp-<pid>-<random number>".
constexpr std::string_view kTemporaryMark = ".tmp-";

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

bool MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
    {
        return Fail();
    }
    if (::link(from.c_str(), to.c_str()) != 0)
    {
        return Fail();
    }
    if (::unlink(from.c_str()) != 0)
    {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return Fail();
    }
    return true;
}

int CreateTemporaryBeside(const std::string& path, std::string& temporary)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = path + std::string(kTemporaryMark) + std::to_string(getpid()) + "-" + std::to_string(random());
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    return fd;
}

bool ReplaceFileContent(const std::string& path, const std::string& content)
{
    // The file that is replaced decides who may replace it and what the new one looks
    // like: a read-only file stays as it is, as an open for writing would leave it, and
    // the new file keeps its mode (and its owner, where the system allows).
    struct stat old
    {
    };
    const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && ((old.st_mode & S_IWUSR) == 0 ||
                      faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
    {
        errno = EACCES;
        return Fail();
    }

    std::string temporary;
    const int fd = CreateTemporaryBeside(path, temporary);
    if (fd < 0)
        return Fail();
    if (replacing)
    {
        // Only root may give a file away; for others the owner is already right.
        if (old.st_uid != geteuid() || old.st_gid != getegid())
            (void)!fchown(fd, old.st_uid, old.st_gid);
        // After the owner: a change of owner clears the set-id bits.
        fchmod(fd, old.st_mode & 07777);
    }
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

void RemoveLeftoverTemporaries(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + std::string(kTemporaryMark);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix))
            continue;
        // "<pid>-<number>", both in decimal, and nothing else.
        const std::string_view rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string_view::npos ||
            rest.find('-', dash + 1) != std::string_view::npos)
            continue;
        pid_t writer = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, writer);
        if (error != std::errc() || end != rest.data() + dash || writer <= 0)
            continue;
        // A writer that still runs (this process included) may be about to rename it.
        if (writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info
        {
        };
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

} // namespace platform::fs
