#include "platform/neroapi/internal/SourcePlanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace neroapi
{
namespace
{

// Below this many files the threads would cost more than they save.
constexpr std::size_t kParallelFrom = 256;
constexpr unsigned int kMostThreads = 8;
// The sources a worker takes at a time: neighbours in the tree, mostly of one folder.
constexpr std::size_t kBatch = 64;

PlannedSource Problem(PlannedSource::Problem problem, int error = 0)
{
    PlannedSource planned;
    planned.problem = problem;
    planned.error = error;
    return planned;
}

// The rest of a look once the entry `name` of the folder `folderFd` (AT_FDCWD with a
// whole path) has been found to be no link.
PlannedSource CheckEntry(PlannedSource planned, int folderFd, const char* name)
{
    if (!S_ISREG(planned.info.st_mode))
        return Problem(PlannedSource::Problem::NotRegular);
    if (::faccessat(folderFd, name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return Problem(PlannedSource::Problem::Unreadable, errno);
    return planned;
}

// A worker's folder: the descriptor of the folder of the sources it looked at last.
class FolderCache
{
public:
    FolderCache() = default;
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;
    ~FolderCache()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The descriptor of `folder`, or -1 when it cannot be opened.
    int Of(std::string_view folder)
    {
        if (m_fd >= 0 && folder == m_folder)
            return m_fd;
        if (m_fd >= 0)
            ::close(m_fd);
        m_folder = folder;
        m_fd = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return m_fd;
    }

private:
    std::string m_folder;
    int m_fd = -1;
};

// Looks at `source` by its name in its folder's descriptor; a link, a source without a
// folder part or a folder that cannot be opened is looked at by its whole path.
PlannedSource PlanInFolder(const std::string& source, FolderCache& folders)
{
    const std::size_t slash = source.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == source.size())
        return SourcePlanner::Plan(source);
    const int folderFd = folders.Of(std::string_view(source).substr(0, slash));
    if (folderFd < 0)
        return SourcePlanner::Plan(source);
    const char* name = source.c_str() + slash + 1;
    PlannedSource planned;
    if (::fstatat(folderFd, name, &planned.info, AT_SYMLINK_NOFOLLOW) != 0)
        return Problem(PlannedSource::Problem::Missing, errno);
    if (S_ISLNK(planned.info.st_mode))
        return SourcePlanner::Plan(source);
    return CheckEntry(std::move(planned), folderFd, name);
}

} // namespace

PlannedSource SourcePlanner::Plan(const std::string& source)
{
    using P = PlannedSource::Problem;
    if (source.empty())
        return Problem(P::Missing, ENOENT);
    PlannedSource planned;
    if (::lstat(source.c_str(), &planned.info) != 0)
        return Problem(P::Missing, errno);
    if (S_ISLNK(planned.info.st_mode))
    {
        char* resolved = ::realpath(source.c_str(), nullptr);
        if (!resolved)
            return Problem(P::Missing, errno);
        planned.resolved = resolved;
        std::free(resolved);
        if (::lstat(planned.resolved.c_str(), &planned.info) != 0)
            return Problem(P::Missing, errno);
    }
    const std::string path = planned.resolved.empty() ? source : planned.resolved;
    return CheckEntry(std::move(planned), AT_FDCWD, path.c_str());
}

std::vector<PlannedSource> SourcePlanner::PlanAll(const std::vector<std::string>& sources)
{
    std::vector<PlannedSource> planned(sources.size());
    const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned int threads =
        sources.size() < kParallelFrom ? 1u : std::min(cores, kMostThreads);
    std::atomic<std::size_t> next{0};
    const auto work = [&]
    {
        FolderCache folders;
        for (std::size_t first = next.fetch_add(kBatch); first < sources.size();
             first = next.fetch_add(kBatch))
            for (std::size_t i = first; i < std::min(first + kBatch, sources.size()); ++i)
                planned[i] = PlanInFolder(sources[i], folders);
    };
    std::vector<std::thread> workers;
    for (unsigned int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    return planned;
}

} // namespace neroapi
