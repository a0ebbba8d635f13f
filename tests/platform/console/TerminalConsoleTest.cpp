/*
 * Exercises the console functions against a real pseudo-terminal: a child process calls them and
 * prints what they return, while the parent types, reads the output and inspects the terminal
 * mode. The parent waits for the mode or output it needs before the next key or signal, because
 * bytes typed too early would be echoed. The last tests replace standard input with a pipe and
 * standard output with /dev/null to cover the case without a terminal.
 */
#include "platform/console/Console.h"

#include "PtySession.h"
#include "platform/console/InterruptHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

using namespace platform::console;

// Compares with the full mask, as a plain non-zero test would also pass with just one of the two
// flags back on.
bool ModeIsRestored(const termios& mode)
{
    return (mode.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON);
}

// The child's side: reads keys until Enter or no key, printing each value.
int PrintKeysUntilEnter()
{
    for (int count = 0; count < 64; ++count)
    {
        const int key = ReadKey();
        std::printf("%d ", key);
        // The values carry no line feed, so without the flush they would sit in the buffer while
        // the parent waits for them.
        std::fflush(stdout);
        if (key == KEY_ENTER || key == KEY_NONE)
            break;
    }
    return 0;
}

TEST(TerminalConsolePty, KeysAreReadUnechoedAndDecoded)
{
    PtySession session(PrintKeysUntilEnter);
    ASSERT_TRUE(session.Started());
    struct Step
    {
        const char* bytes;
        const char* printed;
    };
    // Arrows print two values, 224 and then 77 for right or 75 for left. The lone escape is safe
    // from merging with the next step because that one is sent only after "27 " has appeared. The
    // final "\r" ends the child's loop.
    const Step steps[] = {
        {"\x1b[C", "224 77 "}, {"\x1b[D", "224 75 "}, {"\x1bOC", "224 77 "}, {"\x1bOD", "224 75 "},
        {"a", "97 "},          {"\x1b", "27 "},       {"\x1bq", "27 113 "},  {"\r", "13 "},
    };
    std::string expected;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.printed);
        ASSERT_TRUE(session.WaitForKeyWait()) << session.Output();
        session.Send(step.bytes);
        // Grows with each step so that the whole output so far is matched. The third step prints
        // "224 77 " like the first, and looking for that alone would succeed before the key was
        // read.
        expected += step.printed;
        ASSERT_TRUE(session.WaitForOutput(expected)) << session.Output();
    }
    const int status = session.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Nothing was echoed: the output is exactly the printed values.
    EXPECT_EQ(session.Output(), expected);
    // Still readable after the child has gone, because the session keeps its own descriptor of the
    // terminal open.
    EXPECT_TRUE(ModeIsRestored(session.Mode()));
}

TEST(TerminalConsolePty, ReportsTerminalAndHeight)
{
    PtySession session(
        []
        {
            std::printf("in=%d out=%d rows=%d\n", IsInputTerminal(), IsOutputTerminal(),
                        OutputRows());
            return 0;
        });
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(WIFEXITED(session.WaitForExit()));
    EXPECT_EQ(session.Output(), "in=1 out=1 rows=24\n");
}

TEST(TerminalConsolePty, LinesAreReadWithinTheBuffer)
{
    PtySession session(
        []
        {
            for (int line = 0; line < 3; ++line)
            {
                char buffer[16];
                // The buffer is larger than the 8 bytes ReadLine is told about, so a '#' still at
                // index 8 shows that nothing was written past the limit.
                std::memset(buffer, '#', sizeof buffer);
                const bool read = ReadLine(buffer, 8);
                std::printf("<%d:%s:%c>", read, buffer, buffer[8]);
                std::fflush(stdout);
            }
            return 0;
        });
    ASSERT_TRUE(session.Started());
    // Line editing is on while a line is read: the terminal echoes what is typed.
    session.Send("disc\n");
    // The leading "<1:" matters: the terminal's echo also contains "disc", but only the child's
    // own print has the prefix.
    ASSERT_TRUE(session.WaitForOutput("<1:disc\n:#>")) << session.Output();
    session.Send("abcdefghijkl\n");
    // Eight bytes hold seven characters and the terminator, so the line is cut after 'g' and has
    // no line feed, unlike the short lines.
    ASSERT_TRUE(session.WaitForOutput("<1:abcdefg:#>")) << session.Output();
    // The rest of the long line was dropped; the next line is read whole.
    session.Send("xy\n");
    ASSERT_TRUE(session.WaitForOutput("<1:xy\n:#>")) << session.Output();
    EXPECT_TRUE(WIFEXITED(session.WaitForExit()));
}

TEST(TerminalConsolePty, SignalThatEndsTheWaitRestoresTheMode)
{
    PtySession session(
        []
        {
            ReadKey();
            return 0;
        });
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForKeyWait());
    // Sent only once the mode has been changed, otherwise there would be nothing to restore. The
    // child must still die of SIGTERM itself, not exit normally.
    kill(session.Pid(), SIGTERM);
    const int status = session.WaitForExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(ModeIsRestored(session.Mode()));
}

// The child counts in its own copy after the fork, so the parent can't read the result here and
// the child prints it.
std::atomic<int> g_interrupts{0};

bool CountInterrupt(std::uint32_t event)
{
    if (event == CONSOLE_CTRL_C_EVENT)
        ++g_interrupts;
    return true;
}

TEST(TerminalConsolePty, TypedInterruptEndsTheWaitWithNoKey)
{
    PtySession session(
        []
        {
            InstallInterruptHandler(CountInterrupt);
            const int key = ReadKey();
            // Read in the child before it exits, which shows the mode is already back when ReadKey
            // returns.
            termios mode{};
            tcgetattr(STDIN_FILENO, &mode);
            std::printf("key=%d interrupts=%d restored=%d\n", key, g_interrupts.load(),
                        ModeIsRestored(mode));
            return 0;
        });
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForKeyWait());
    session.Send("\x03"); // Ctrl+C: the terminal raises SIGINT
    const int status = session.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(session.Output().find("key=-1 interrupts=1 restored=1\n"), std::string::npos)
        << session.Output();
}

// Standard input and output that are no terminal: nothing waits.
class RedirectedStandardInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(m_pipe), 0);
        m_savedInput = dup(STDIN_FILENO);
        ASSERT_GE(m_savedInput, 0);
        // The write end stays open: a read that waited would wait for ever.
        ASSERT_EQ(dup2(m_pipe[0], STDIN_FILENO), STDIN_FILENO);
        // Should a read block after all, SIGALRM ends the test program after 20 seconds instead of
        // letting it hang.
        alarm(20);
    }
    void TearDown() override
    {
        // Cancelled first so that it can't go off during a later test. Standard input is then put
        // back from the saved copy before that copy is closed.
        alarm(0);
        dup2(m_savedInput, STDIN_FILENO);
        close(m_savedInput);
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    // TearDown runs even when SetUp fails, and with -1 its dup2 and close calls merely fail,
    // leaving standard input alone.
    int m_pipe[2] = {-1, -1};
    int m_savedInput = -1;
};

TEST_F(RedirectedStandardInput, ReadKeyAndReadLineAnswerAtOnce)
{
    EXPECT_FALSE(IsInputTerminal());
    EXPECT_EQ(ReadKey(), KEY_NONE);
    // Filled beforehand, so the empty string checked below proves that ReadLine ended the buffer
    // although it returned false.
    char buffer[8] = "xxxxxxx";
    EXPECT_FALSE(ReadLine(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

TEST(RedirectedStandardOutput, HasNoHeight)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The redirection happens in the child, so the parent's own test report keeps its output.
    EXPECT_EXIT(
        {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            std::exit(!IsOutputTerminal() && OutputRows() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
