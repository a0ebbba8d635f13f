#include "platform/neroapi/internal/SourcePlanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace neroapi
{
namespace
{

// Below this many files the threads would cost more than they save.
constexpr std::size_t kParallelFrom = 256;
constexpr unsigned int kMostThreads = 8;

std::atomic<long> g_held{0};

// How many planned files the process may hold open: its limit of open files, raised to
// the hard limit once, less room for whatever else it opens meanwhile.
long HeldLimit()
{
    static const long limit = []
    {
        struct rlimit files
        {
        };
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
            return 0L;
        if (files.rlim_cur < files.rlim_max)
        {
            struct rlimit raised = files;
            raised.rlim_cur = files.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                files = raised;
        }
        if (files.rlim_cur == RLIM_INFINITY)
            files.rlim_cur = 1 << 20;
        const long soft = static_cast<long>(files.rlim_cur);
        return soft - std::min(soft / 2, 1024L);
    }();
    return limit;
}

PlannedSource Problem(PlannedSource::Problem problem, int error = 0)
{
    PlannedSource planned;
    planned.problem = problem;
    planned.error = error;
    return planned;
}

} // namespace

bool HeldDescriptors::Reserve()
{
    const long limit = HeldLimit();
    if (g_held.fetch_add(1, std::memory_order_relaxed) < limit)
        return true;
    g_held.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void HeldDescriptors::Return()
{
    g_held.fetch_sub(1, std::memory_order_relaxed);
}

PlannedDescriptor& PlannedDescriptor::operator=(PlannedDescriptor&& other) noexcept
{
    if (this != &other)
    {
        PlannedDescriptor dropped(Take());
        m_fd = other.Take();
    }
    return *this;
}

PlannedDescriptor::~PlannedDescriptor()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        HeldDescriptors::Return();
    }
}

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
    if (!HeldDescriptors::Reserve())
    {
        // Beyond the descriptors the process may hold, the file is only asked whether it
        // can be read; the write opens it by its path (with its own checks).
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
            return Problem(P::Unreadable, errno);
        return planned;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
    {
        const int error = errno;
        HeldDescriptors::Return();
        return Problem(P::Unreadable, error);
    }
    PlannedDescriptor descriptor(fd); // closed with its count unless it is kept
    struct stat opened
    {
    };
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      opened.st_dev == planned.info.st_dev && opened.st_ino == planned.info.st_ino;
    if (!same)
        return Problem(P::Changed);
    planned.descriptor = std::move(descriptor);
    planned.info = opened;
    return planned;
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
        for (std::size_t i = next++; i < sources.size(); i = next++)
            planned[i] = Plan(sources[i]);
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
