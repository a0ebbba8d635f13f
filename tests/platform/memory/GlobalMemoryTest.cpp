/*
 * Follows handle-based memory blocks through their life: GlobalAlloc gives a handle, GlobalLock
 * turns it into an address, GlobalUnlock counts the locks down and GlobalFree ends the handle.
 * GlobalFree reports success with null and failure by returning the handle, the reverse of
 * GlobalAlloc. The cases cover the lock count, dead handles, extreme sizes and eight threads
 * allocating at once.
 */
#include "platform/memory/GlobalMemory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

TEST(GlobalMemory, MovableZeroedBlockLocksUnlocksAndFrees)
{
    HGLOBAL h = GlobalAlloc(GHND, 4096);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 4096U);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(bytes, nullptr);
    for (std::size_t i = 0; i < 4096; ++i)
    {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    bytes[10] = 42;
    // A second lock gives the same bytes; the count goes down one by one.
    auto* again = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(GlobalUnlock(h), TRUE);
    // Two locks were taken: the first unlock leaves 1 and returns TRUE, this one reaches 0 and
    // returns FALSE.
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalUnlock(h), FALSE) << "unlocking an unlocked block";
    // The bytes survive while the block is unlocked; this lock stays open for the free below.
    EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(h))[10], 42);
    EXPECT_EQ(GlobalFree(h), nullptr) << "a locked block is freed too";
}

TEST(GlobalMemory, DeadAndNullHandlesAreRefused)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GlobalFree(h), nullptr);
    for (HGLOBAL dead : {h, static_cast<HGLOBAL>(nullptr)})
    {
        SCOPED_TRACE(dead == nullptr ? "null" : "freed");
        EXPECT_EQ(GlobalLock(dead), nullptr);
        EXPECT_EQ(GlobalUnlock(dead), FALSE);
        EXPECT_EQ(GlobalSize(dead), 0U);
        EXPECT_EQ(GlobalFree(dead), dead);
    }
    // A later block never takes the freed number.
    HGLOBAL next = GlobalAlloc(GHND, 16);
    EXPECT_NE(next, h);
    GlobalFree(next);
}

TEST(GlobalMemory, EmptyAndHugeRequests)
{
    HGLOBAL empty = GlobalAlloc(GHND, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0U);
    EXPECT_NE(GlobalLock(empty), nullptr);
    GlobalFree(empty);
    EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlock + 1), nullptr);
    // The largest size_t: adding even one byte wraps to 0, so a limit check made after such a sum
    // would pass it.
    EXPECT_EQ(GlobalAlloc(GHND, static_cast<std::size_t>(-1)), nullptr);
}

TEST(GlobalMemory, HandlesFromManyThreadsStayApart)
{
    std::vector<std::thread> threads;
    // One slot per thread, sized before the threads start, so the counters need no lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [t, &failures]
            {
                for (int i = 0; i < 200; ++i)
                {
                    HGLOBAL h = GlobalAlloc(GHND, 64);
                    auto* p = static_cast<unsigned char*>(GlobalLock(h));
                    p[0] = static_cast<unsigned char>(t);
                    if (static_cast<unsigned char*>(GlobalLock(h))[0] != t ||
                        GlobalFree(h) != nullptr)
                    {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

} // namespace
