// Test support: makes large allocations fail, as on a machine that is out of memory,
// while the command's small ones (strings, lists) go on. The test program's global
// operator new reads the limit; it lives in AllocationLimit.cpp.
#pragma once

#include <cstddef>

namespace testsupport
{

// For its lifetime, every operator new of `bytes` or more throws std::bad_alloc (the
// nothrow forms give null). One at a time, on the test's thread.
class AllocationLimit
{
public:
    explicit AllocationLimit(std::size_t bytes);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

} // namespace testsupport
