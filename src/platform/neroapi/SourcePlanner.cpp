/*
 * Checks source files ahead of a write and notes for each either its stat data, with the resolved
 * path if it was a link, or the problem found. Plan handles one path, and PlanAll spreads a list
 * over at most eight threads while keeping results in the order of the sources.
 */
#include "platform/neroapi/internal/SourcePlanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace neroapi
{
namespace
{

// Below this many files the threads would cost more than they save.
constexpr std::size_t kParallelFrom = 256;
constexpr unsigned int kMostThreads = 8;

PlannedSource Problem(PlannedSource::Problem problem, int error = 0)
{
    PlannedSource planned;
    planned.problem = problem;
    planned.error = error;
    return planned;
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
    if (!S_ISREG(planned.info.st_mode))
        return Problem(P::NotRegular);
    const std::string& path = planned.resolved.empty() ? source : planned.resolved;
    // O_NOFOLLOW refuses a link put at the path since the lstat, and O_NONBLOCK keeps the open
    // from hanging if a FIFO has taken its place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Problem(P::Unreadable, errno);
    struct stat opened
    {
    };
    // Device and inode together identify a file, so a replacement under the same name is reported
    // as Changed.
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      opened.st_dev == planned.info.st_dev && opened.st_ino == planned.info.st_ino;
    ::close(fd);
    if (!same)
        return Problem(P::Changed);
    planned.info = opened;
    return planned;
}

std::vector<PlannedSource> SourcePlanner::PlanAll(const std::vector<std::string>& sources)
{
    std::vector<PlannedSource> planned(sources.size());
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned int threads =
        sources.size() < kParallelFrom ? 1u : std::min(cores, kMostThreads);
    std::atomic<std::size_t> next{0};
    const auto work = [&]
    {
        // The atomic counter hands out each index once, so the threads write different elements
        // and need no lock.
        for (std::size_t i = next++; i < sources.size(); i = next++)
            planned[i] = Plan(sources[i]);
    };
    std::vector<std::thread> workers;
    // Counting from 1 leaves a share for the calling thread: with 4 threads, 3 are started here.
    for (unsigned int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    return planned;
}

} // namespace neroapi
