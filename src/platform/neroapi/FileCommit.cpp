/*
 * Writes a target file in two steps, so that its name never shows half-written content.
 * CreateTempBeside makes an empty hidden file in the target's own folder, the caller fills it, and
 * CommitTempFile syncs it and renames it over the target. A failed commit removes the temporary
 * file, and a caller that gives up uses DiscardTempFile.
 */
#include "platform/neroapi/internal/FileCommit.h"

#include "platform/neroapi/internal/ErrorConversion.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace neroapi
{
namespace
{

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a.iso" the slash is at 0 and substr would give an empty folder, so the root is named
    // outright.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncFile(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL; // some folders cannot be synced
    close(fd);
    return synced;
}

} // namespace

std::string CreateTempBeside(const std::string& target)
{
    // Not mkstemp: its files have mode 0600, and the rename would hand that mode to the
    // image a person files and shares. The umask decides, as for any file made here.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
    // Starts as EEXIST to enter the loop; afterwards only a name that is already taken earns
    // another try, up to 64.
    int error = EEXIST;
    for (int attempt = 0; attempt < 64 && error == EEXIST; ++attempt)
    {
        std::string path = stem;
        for (int i = 0; i < 6; ++i)
            path += kLetters[random() % (sizeof kLetters - 1)];
        path += ".part";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            close(fd);
            return path;
        }
        error = errno;
    }
    ReportSystemError("Cannot create a temporary file beside " + target, error);
    return {};
}

bool CommitTempFile(const std::string& temp, const std::string& target)
{
    // Synced before the rename, or a crash could leave the target's name on data that never
    // reached the disk.
    if (!SyncFile(temp, O_RDONLY))
    {
        const int error = errno;
        DiscardTempFile(temp);
        ReportSystemError("Cannot save " + target, error);
        return false;
    }
    if (rename(temp.c_str(), target.c_str()) != 0)
    {
        const int error = errno;
        DiscardTempFile(temp);
        ReportSystemError("Cannot save " + target, error);
        return false;
    }
    // The result is ignored because the rename has already taken effect.
    SyncFile(FolderOf(target), O_RDONLY | O_DIRECTORY);
    return true;
}

void DiscardTempFile(const std::string& temp)
{
    if (!temp.empty())
        unlink(temp.c_str());
}

} // namespace neroapi
