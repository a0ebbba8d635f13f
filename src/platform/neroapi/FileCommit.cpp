#include "platform/neroapi/internal/FileCommit.h"

#include "platform/fs/DurableFile.h"
#include "platform/neroapi/internal/ErrorConversion.h"

#include <cerrno>
#include <unistd.h>

namespace neroapi
{

std::string CreateTempBeside(const std::string& target)
{
    // Hidden beside the target. Not mkstemp: its files have mode 0600, and the rename
    // would hand that mode to the image a person files and shares. The umask decides,
    // as for any file made here.
    const auto slash = target.find_last_of('/');
    const std::string stem = platform::fs::FolderOf(target) + "/." +
                             (slash == std::string::npos ? target : target.substr(slash + 1));
    std::string path;
    const int fd = platform::fs::CreateTemporaryBeside(stem, path);
    if (fd < 0)
    {
        ReportSystemError("Cannot create a temporary file beside " + target, errno);
        return {};
    }
    close(fd);
    return path;
}

bool CommitTempFile(const std::string& temp, const std::string& target)
{
    if (!platform::fs::CommitTemporary(temp, target))
    {
        ReportSystemError("Cannot save " + target, errno);
        return false;
    }
    return true;
}

void DiscardTempFile(const std::string& temp)
{
    if (!temp.empty())
        unlink(temp.c_str());
}

} // namespace neroapi
