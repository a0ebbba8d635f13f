#include "AllocationLimit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

// 0: no limit.
std::atomic<std::size_t> g_failFrom{0};

} // namespace

namespace testsupport
{

AllocationLimit::AllocationLimit(std::size_t bytes)
{
    g_failFrom = bytes;
}

AllocationLimit::~AllocationLimit()
{
    g_failFrom = 0;
}

} // namespace testsupport

// The replaceable allocation functions of the whole test program. They stay in this
// file of their own, so that no caller sees malloc and free behind new and delete.
void* operator new(std::size_t size)
{
    const std::size_t limit = g_failFrom.load();
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

// The forms that answer null instead of throwing: the same blocks, so that every
// delete finds its new here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return ::operator new(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept
{
    return ::operator new(size, nothrow);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

