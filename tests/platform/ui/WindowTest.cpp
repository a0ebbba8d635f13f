#include "platform/ui/Window.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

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
