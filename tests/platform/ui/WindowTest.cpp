#include "platform/ui/Window.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

TEST(Window, DeadAndNullHandlesDoNothing)
{
    int calls = 0;
    HWND hwnd = ui::CreateWindowHandle([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 1);
    ui::DestroyWindowHandle(hwnd);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(PostMessage(hwnd, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);
    EXPECT_EQ(calls, 1);
    // A new window never gets the old number back.
    HWND next = ui::CreateWindowHandle([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_NE(next, hwnd);
    ui::DestroyWindowHandle(next);
}

TEST(Window, SendFromWorkerRunsOnOwnerThreadAndWaits)
{
    auto executor = std::make_shared<ui::QueueExecutor>();
    const auto owner = std::this_thread::get_id();
    std::thread::id ranOn;
    HWND hwnd = ui::CreateWindowHandle(
        [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
        {
            ranOn = std::this_thread::get_id();
            return static_cast<LRESULT>(message + wParam) + lParam;
        },
        executor);
    LRESULT result = 0;
    std::atomic<bool> returned{false};
    std::thread worker(
        [&]
        {
            result = SendMessage(hwnd, 1027, 2, 40);
            returned = true;
        });
    while (!returned)
        executor->RunPending();
    worker.join();
    EXPECT_EQ(result, 1069);
    EXPECT_EQ(ranOn, owner);

    // Posted messages wait for the owner's turn, in order.
    std::vector<WPARAM> seen;
    HWND poster = ui::CreateWindowHandle(
        [&](UINT, WPARAM wParam, LPARAM) -> LRESULT
        {
            seen.push_back(wParam);
            return 0;
        },
        executor);
    EXPECT_EQ(PostMessage(poster, WM_USER, 1, 0), TRUE);
    EXPECT_EQ(PostMessage(poster, WM_USER, 2, 0), TRUE);
    EXPECT_TRUE(seen.empty());
    executor->RunPending();
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
    ui::DestroyWindowHandle(hwnd);
    ui::DestroyWindowHandle(poster);
}

// An owner thread's queue that tells a waiting test when a task arrived, and can hand a
// task over: Post returns only after the owner has run it.
class HandOverExecutor : public ui::Executor
{
public:
    bool IsOwnerThread() const override { return std::this_thread::get_id() == m_owner; }
    void Post(std::function<void()> task) override
    {
        std::unique_lock lock(m_mutex);
        const int number = ++m_posted;
        m_tasks.push_back(std::move(task));
        m_changed.notify_all();
        if (m_handOver)
            m_changed.wait(lock, [&] { return m_ran >= number; });
    }
    // Owner thread: waits up to two seconds for `count` tasks to have been posted.
    bool WaitForPosted(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_posted >= count; });
    }
    // Owner thread: runs the queued tasks.
    void RunPending()
    {
        for (;;)
        {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            std::lock_guard lock(m_mutex);
            ++m_ran;
            m_changed.notify_all();
        }
    }
    void SetHandOver(bool handOver) { m_handOver = handOver; }

private:
    const std::thread::id m_owner = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    int m_posted = 0;
    int m_ran = 0;
    bool m_handOver = false;
};

// Runs `send` on a worker while the owner runs `owner`; true when the worker's send
// returned within two seconds (a send that never returns is a lost reply).
bool SendReturns(const std::function<void()>& send, const std::function<void()>& owner,
                 HandOverExecutor& executor)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread worker(
        [send, returned]
        {
            send();
            *returned = true;
        });
    owner();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!*returned && std::chrono::steady_clock::now() < deadline)
    {
        executor.RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!*returned)
    {
        // It waits for ever; leave it, so the failure is reported instead of a hang.
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

TEST(Window, ASendQueuedForAWindowThatIsThenDestroyedReturnsZero)
{
    auto executor = std::make_shared<HandOverExecutor>();
    int calls = 0;
    HWND hwnd = ui::CreateWindowHandle(
        [&](UINT, WPARAM, LPARAM) -> LRESULT
        {
            ++calls;
            return 7;
        },
        executor);
    LRESULT result = -1;
    const bool returned = SendReturns([&] { result = SendMessage(hwnd, WM_USER, 0, 0); },
                                      [&]
                                      {
                                          // The send is queued, not yet run: the window goes away
                                          // meanwhile.
                                          ASSERT_TRUE(executor->WaitForPosted(1));
                                          ui::DestroyWindowHandle(hwnd);
                                      },
                                      *executor);
    ASSERT_TRUE(returned) << "the sender still waits for a window that is gone";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(ui::IsWindow(hwnd));
}

TEST(Window, AReplyThatComesBeforeTheSenderWaitsIsNotLost)
{
    auto executor = std::make_shared<HandOverExecutor>();
    // Post hands the task to the owner and returns after it ran: the reply is there
    // before the sender begins to wait.
    executor->SetHandOver(true);
    HWND hwnd = ui::CreateWindowHandle([](UINT, WPARAM wParam, LPARAM) -> LRESULT
                                       { return static_cast<LRESULT>(wParam) * 2; },
                                       executor);
    LRESULT result = 0;
    const bool returned = SendReturns([&] { result = SendMessage(hwnd, WM_USER, 21, 0); },
                                      [&] { ASSERT_TRUE(executor->WaitForPosted(1)); }, *executor);
    ASSERT_TRUE(returned) << "the early reply was lost";
    EXPECT_EQ(result, 42);
    ui::DestroyWindowHandle(hwnd);
}

TEST(MessageBox, HookAnswersAndDefaultsFollowTheType)
{
    std::string asked;
    auto previous = ui::SetMessageBoxHook(
        [&](const ui::MessageBoxRequest& request)
        {
            asked = request.caption + "|" + request.text;
            return IDNO;
        });
    EXPECT_EQ(AfxMessageBox("Question?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(asked, ui::ApplicationCaption() + "|Question?");
    ui::SetMessageBoxHook(previous);

    EXPECT_EQ(ui::DefaultAnswer(MB_OK), IDOK);
    EXPECT_EQ(ui::DefaultAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    EXPECT_EQ(ui::DefaultAnswer(MB_RETRYCANCEL), IDRETRY);
}

TEST(Window, HandlersTellPostedMessagesFromSentOnes)
{
    auto executor = std::make_shared<ui::QueueExecutor>();
    std::vector<std::pair<UINT, bool>> seen;
    HWND target = nullptr;
    target = ui::CreateWindowHandle(
        [&](UINT message, WPARAM, LPARAM) -> LRESULT
        {
            seen.emplace_back(message, ui::IsDeliveringPostedMessage());
            // A message sent from inside a posted one is a sent message.
            if (message == WM_USER + 1)
                SendMessage(target, WM_USER + 2, 0, 0);
            return 0;
        },
        executor);
    PostMessage(target, WM_USER + 1, 0, 0);
    std::thread worker([&] { SendMessage(target, WM_USER + 3, 0, 0); });
    while (seen.size() < 3)
        executor->RunPending();
    worker.join();
    EXPECT_FALSE(ui::IsDeliveringPostedMessage());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(WM_USER + 1, true));
    EXPECT_EQ(seen[1], std::make_pair(WM_USER + 2, false));
    EXPECT_EQ(seen[2], std::make_pair(WM_USER + 3, false));
    ui::DestroyWindowHandle(target);
}

} // namespace
