/*
 * Answers path questions with direct system calls and turns a failed call into an empty string or
 * false. Nothing is cached: the program folder is cut from the executable's path on each call, and
 * the temporary folder is created if missing and checked again each time.
 */
#include "platform/fs/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{

std::string ModulePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminating zero, so the string is built from the length it returns.
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ProgramFolder()
{
    const std::string path = ModulePath();
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // "/opt/app/tool" gives "/opt/app"; "/tool" gives "/", because cutting at position 0 would
    // leave nothing.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string TempPath()
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base && *base) ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/ledgerly-" + std::to_string(getuid());

    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first: accept only our own real folder.
    struct stat info{};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return {};
    // An existing folder open to group or others is narrowed to the owner before its path is
    // handed out.
    if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder + "/";
}

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SetCurrentDirectory(const std::string& path)
{
    return chdir(path.c_str()) == 0;
}

} // namespace platform::fs
