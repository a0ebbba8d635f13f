// The sources of an ISO track's files, looked at when the compilation is planned: each
// must be a regular file that can be read, so that a file nobody may read fails the plan
// instead of reaching the disc as zeros. A source that is a link (the file search reports
// only links to files inside the searched folder) is planned as its target.
//
// A look is one lstat and one access check, without opening the file: the write opens
// each file once, when its data are read, and tells there by the descriptor whether it is
// still the file planned here (IsoLocalFileStream). For tens of thousands of files the
// looks are most of the planning, so they run on several threads at once, each looking up
// the names of one folder through that folder's descriptor, while the tree is still
// built in order on the caller's thread.
//
// Threads: PlanAll on the session's thread; it runs its own workers and has joined them
// when it returns. Plan on any thread (it touches no shared state).
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

namespace neroapi
{

struct PlannedSource
{
    enum class Problem
    {
        None,
        Missing,    // the source (or a link's target) cannot be looked at; `error` says why
        NotRegular, // the source is not a regular file
        Unreadable, // it may not be read; `error` says why
    };
    Problem problem = Problem::None;
    int error = 0;
    // The path the write opens (without following links): the link's target for a
    // link, else empty (the source itself).
    std::string resolved;
    // The file's identity, size and times when it was looked at.
    struct stat info
    {
    };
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
