// A process id that no longer runs, for files that name a killed writer.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

// Starts a child that ends at once and waits for its end: its id names no process
// (until the system hands it out again, which takes a full round of ids).
inline pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace testsupport
