#include "platform/neroapi/internal/FileCommit.h"

#include "platform/neroapi/internal/ErrorConversion.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
    const std::string suffix = ".part";
    std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
    {
        ReportSystemError("Cannot create a temporary file beside " + target, errno);
        return {};
    }
    close(fd);
    return std::string(buffer.data());
}

bool CommitTempFile(const std::string& temp, const std::string& target)
{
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
    SyncFile(FolderOf(target), O_RDONLY | O_DIRECTORY);
    return true;
}

void DiscardTempFile(const std::string& temp)
{
    if (!temp.empty())
        unlink(temp.c_str());
}

} // namespace neroapi
