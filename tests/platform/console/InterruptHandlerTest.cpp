/*
 * Raises real signals in the test process and checks which installed handler is asked, with which
 * event, and what follows when it declines. The tests share one process and its installed
 * handlers, so they compare call counts before and after a signal instead of absolute values.
 * Cases that need an empty handler table, or that may end the process, run in a child through
 * EXPECT_EXIT and report by exit status or killing signal.
 */
#include "platform/console/InterruptHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace
{

using namespace platform::console;

// Handlers stay installed for the whole test program, so each answers what its switch
// says and counts its calls; the first keeps the process alive whatever the order.
std::atomic<int> g_firstCalls{0};
std::atomic<std::uint32_t> g_firstEvent{99};
std::atomic<int> g_secondCalls{0};
// Switches SecondHandler between handling and passing on without installing it again.
std::atomic<bool> g_secondHandles{false};

bool FirstHandler(std::uint32_t event)
{
    g_firstEvent = event;
    ++g_firstCalls;
    return true;
}

bool SecondHandler(std::uint32_t)
{
    ++g_secondCalls;
    return g_secondHandles;
}

bool Refusing(std::uint32_t)
{
    return false;
}

// Each N is a separate function with its own address, so 17 values of N give 17 different handlers
// from one body.
template <int N> bool Numbered(std::uint32_t)
{
    return N >= 0;
}

TEST(InterruptHandler, SignalsBecomeEventsAndTheProcessGoesOn)
{
    ASSERT_TRUE(InstallInterruptHandler(FirstHandler));
    const std::pair<int, std::uint32_t> signals[] = {
        {SIGINT, CONSOLE_CTRL_C_EVENT},
        {SIGHUP, CONSOLE_CLOSE_EVENT},
        {SIGTERM, CONSOLE_SHUTDOWN_EVENT},
    };
    for (const auto& [signalNumber, event] : signals)
    {
        SCOPED_TRACE(signalNumber);
        // Read anew for each signal, as earlier signals and tests have already raised it. The
        // check follows raise directly, so the handler must have run before raise returns.
        const int before = g_firstCalls;
        raise(signalNumber);
        EXPECT_EQ(g_firstCalls, before + 1);
        EXPECT_EQ(g_firstEvent, event);
    }
}

TEST(InterruptHandler, InstallingTwiceAsksOnce)
{
    ASSERT_TRUE(InstallInterruptHandler(FirstHandler));
    ASSERT_TRUE(InstallInterruptHandler(FirstHandler));
    const int before = g_firstCalls;
    raise(SIGINT);
    EXPECT_EQ(g_firstCalls, before + 1);
}

TEST(InterruptHandler, LastInstalledIsAskedFirstAndMayPassOn)
{
    ASSERT_TRUE(InstallInterruptHandler(FirstHandler));
    ASSERT_TRUE(InstallInterruptHandler(SecondHandler));

    // SecondHandler was installed last and returns true, so the event stops there: its count grows
    // by one and FirstHandler's stays.
    g_secondHandles = true;
    int first = g_firstCalls, second = g_secondCalls;
    raise(SIGINT);
    EXPECT_EQ(g_secondCalls, second + 1);
    EXPECT_EQ(g_firstCalls, first);

    // Now it returns false, so the same signal must reach both handlers and each count grows by
    // one.
    g_secondHandles = false;
    first = g_firstCalls;
    second = g_secondCalls;
    raise(SIGINT);
    EXPECT_EQ(g_secondCalls, second + 1);
    EXPECT_EQ(g_firstCalls, first + 1);
}

TEST(InterruptHandler, NullHandlerIsRefused)
{
    EXPECT_FALSE(InstallInterruptHandler(nullptr));
}

TEST(InterruptHandlerDeathTest, UnhandledSignalTakesItsDefaultCourse)
{
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit FirstHandler from earlier tests, which returns true and would keep SIGTERM from
    // ending the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallInterruptHandler(Refusing);
            raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(InterruptHandlerDeathTest, IgnoredSignalStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SIG_IGN has to be set before the install, since the installer must find it there. Status 3
    // is reached only if the child survives raise; the default action of SIGHUP would kill it.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            InstallInterruptHandler(Refusing);
            raise(SIGHUP);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

// Installs 17 distinct handlers into a fresh process; true when exactly 16 fit and one
// already in the full table is still accepted.
bool SixteenFit()
{
    const ConsoleHandler handlers[] = {
        Numbered<0>,  Numbered<1>,  Numbered<2>,  Numbered<3>,  Numbered<4>,  Numbered<5>,
        Numbered<6>,  Numbered<7>,  Numbered<8>,  Numbered<9>,  Numbered<10>, Numbered<11>,
        Numbered<12>, Numbered<13>, Numbered<14>, Numbered<15>, Numbered<16>};
    int accepted = 0;
    for (const ConsoleHandler handler : handlers)
        accepted += InstallInterruptHandler(handler) ? 1 : 0;
    return accepted == 16 && InstallInterruptHandler(Numbered<3>);
}

TEST(InterruptHandlerDeathTest, TableHoldsSixteenHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SixteenFit runs only in the child, so the parent's table isn't filled up for other tests.
    EXPECT_EXIT(std::exit(SixteenFit() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
