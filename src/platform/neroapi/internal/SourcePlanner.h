// The sources of an ISO track's files, looked at when the compilation is planned: each
// must be a regular file that can be read, so that a file nobody may read fails the plan
// instead of reaching the disc as zeros. A source that is a link (the file search reports
// only links to files inside the searched folder) is planned as its target.
//
// Looking costs a few system calls per file (lstat, open, fstat), which for tens of
// thousands of files is most of the planning; the files are looked at on several threads
// at once, while the tree is still built in order on the caller's thread. The descriptor
// a look opened is kept for the write, which then neither looks the path up nor opens the
// file again, as long as the process may hold that many open files (HeldDescriptors);
// beyond that the write reopens the file by its path.
//
// Threads: PlanAll on the session's thread; it runs its own workers and has joined them
// when it returns. Plan on any thread (it touches no shared state).
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

namespace neroapi
{

// The process's count of planned files held open for a later write, kept below its limit
// of open files with room to spare for everything else the process opens. The first
// use raises the soft limit to the hard one.
class HeldDescriptors
{
public:
    // True when one more descriptor may be held; it then counts until Return.
    static bool Reserve();
    static void Return();
};

// The descriptor of a planned file, counted in HeldDescriptors; closed when dropped
// unless taken.
class PlannedDescriptor
{
public:
    PlannedDescriptor() = default;
    explicit PlannedDescriptor(int fd) : m_fd(fd) {}
    PlannedDescriptor(PlannedDescriptor&& other) noexcept : m_fd(other.Take()) {}
    PlannedDescriptor& operator=(PlannedDescriptor&& other) noexcept;
    PlannedDescriptor(const PlannedDescriptor&) = delete;
    PlannedDescriptor& operator=(const PlannedDescriptor&) = delete;
    ~PlannedDescriptor();

    // The descriptor (-1 when none) and its count, now the caller's.
    int Take()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

struct PlannedSource
{
    enum class Problem
    {
        None,
        Missing,    // the source (or a link's target) cannot be looked at; `error` says why
        NotRegular, // the source is not a regular file
        Unreadable, // it cannot be opened for reading; `error` says why
        Changed,    // it changed between the look and the open
    };
    Problem problem = Problem::None;
    int error = 0;
    // The path the write reopens (without following links): the link's target for a
    // link, else empty (the source itself).
    std::string resolved;
    // The file's identity, size and times when it was looked at.
    struct stat info
    {
    };
    // The file opened (read-only, without following a link, without blocking) when it
    // was looked at, if it could be kept open.
    PlannedDescriptor descriptor;
};

class SourcePlanner
{
public:
    // Looks at one source.
    static PlannedSource Plan(const std::string& source);

    // Looks at every source, in parallel when there are many; the result i belongs to
    // sources[i].
    static std::vector<PlannedSource> PlanAll(const std::vector<std::string>& sources);
};

} // namespace neroapi
