// Runs a piece of a test as an unprivileged user, so that file permissions apply as they
// do to a person even when the tests run as root (root reads a chmod-000 file).
//
// The work runs on a thread of its own whose user and group become "nobody" (65534) by
// the raw system calls, which change the calling thread only (glibc's wrappers would
// change every thread of the process); the thread's capabilities go with its root ids.
// The rest of the test process stays as it was. Folders the work must pass through need
// permissions for others.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace test_support
{

inline void AsUnprivileged(const std::function<void()>& work)
{
    if (geteuid() != 0)
    {
        work();
        return;
    }
    std::thread thread(
        [&]
        {
            if (syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
                syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            {
                ADD_FAILURE() << "cannot become nobody on a thread of the test";
                return;
            }
            work();
        });
    thread.join();
}

} // namespace test_support
