// The watch over libburn's threads: a write may end only when every thread that ran our
// callbacks has ended, whatever the order, and the writing thread itself never counts.
#include "platform/neroapi/internal/LibraryThreadWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using neroapi::LibraryThreadWatch;
using namespace std::chrono_literals;

namespace
{

// A thread that enlists (as often as asked) and then runs until it is let go.
class HeldThread
{
public:
    HeldThread(std::shared_ptr<LibraryThreadWatch> watch, int enlistments)
        : m_thread(
              [this, watch = std::move(watch), enlistments]
              {
                  for (int i = 0; i < enlistments; ++i)
                      watch->Enlist();
                  m_enlisted = true;
                  while (!m_go)
                      std::this_thread::sleep_for(1ms);
              })
    {
        while (!m_enlisted)
            std::this_thread::sleep_for(1ms);
    }
    ~HeldThread() { LetGo(); }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    void LetGo()
    {
        m_go = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_enlisted{false};
    std::atomic<bool> m_go{false};
    std::thread m_thread;
};

} // namespace

TEST(LibraryThreadWatchTest, WaitsUntilEveryEnlistedThreadHasEnded)
{
    const std::shared_ptr<LibraryThreadWatch> watch = LibraryThreadWatch::Create();
    HeldThread first(watch, 1);
    // Enlisting again and again (a read per block) counts the thread once.
    HeldThread second(watch, 1000);
    EXPECT_TRUE(watch->Observed());
    EXPECT_FALSE(watch->WaitUntilEnded(20ms));
    second.LetGo();
    EXPECT_FALSE(watch->WaitUntilEnded(20ms));
    first.LetGo();
    EXPECT_TRUE(watch->WaitUntilEnded(5s));
}

TEST(LibraryThreadWatchTest, TheWritingThreadItselfIsNeverWatched)
{
    const std::shared_ptr<LibraryThreadWatch> watch = LibraryThreadWatch::Create();
    watch->Enlist();
    EXPECT_FALSE(watch->Observed());
    EXPECT_TRUE(watch->WaitUntilEnded(0ms));
}

TEST(LibraryThreadWatchTest, AThreadThatOutlivesTheWaitKeepsTheWatchAlive)
{
    std::shared_ptr<LibraryThreadWatch> watch = LibraryThreadWatch::Create();
    const std::weak_ptr<LibraryThreadWatch> seen = watch;
    HeldThread hung(watch, 1);
    EXPECT_FALSE(watch->WaitUntilEnded(10ms));
    // The writer gives up and drops its share; the thread's end must still find the watch.
    watch.reset();
    EXPECT_FALSE(seen.expired());
    hung.LetGo();
    EXPECT_TRUE(seen.expired());
}

TEST(LibraryThreadWatchTest, EachWriteHasItsOwnWatch)
{
    const std::shared_ptr<LibraryThreadWatch> last = LibraryThreadWatch::Create();
    const std::shared_ptr<LibraryThreadWatch> next = LibraryThreadWatch::Create();
    HeldThread thread(last, 1);
    EXPECT_FALSE(next->Observed());
    EXPECT_TRUE(next->WaitUntilEnded(0ms));
    EXPECT_FALSE(last->WaitUntilEnded(10ms));
}
