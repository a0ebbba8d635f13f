// A menu and a question answered from a real terminal: the child runs on a
// pseudo-terminal, the test types the arrow keys and Enter as a terminal sends them.
#include "burn/ConsoleMenu.h"

#include "../platform/console/PtySession.h"
#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/EngineRun.h"
#include "burn/UserDialog.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each entry pairs a label with the value Run() returns, which is not its index. The null label
// ends the list.
constexpr MenuChoice kChoices[] = {{"First", 1}, {"Second", 2}, {"Third", 3}, {nullptr, 0}};

// The marks around the selected label replace spaces, so all three rows have the same width and a
// redraw after the carriage return leaves no remains.
const std::string kRow0 = "\r>First<  Second   Third  ";
const std::string kRow1 = "\r First  >Second<  Third  ";
const std::string kRow2 = "\r First   Second  >Third< ";
// Enter wipes the menu row with 80 blanks.
const std::string kEntered = "\r" + std::string(80, ' ');

constexpr const char* kRightArrow = "\x1b[C";
constexpr const char* kLeftArrow = "\x1b[D";

// Types each key once the child waits for one, then waits for the row it prints.
void Type(PtySession& session, const char* key, const std::string& expected)
{
    // Waiting first matters: a key sent before the menu is reading could be echoed by the terminal
    // and spoil the exact output comparison.
    ASSERT_TRUE(session.WaitForKeyWait()) << session.Output();
    session.Send(key);
    ASSERT_TRUE(session.WaitForOutput(expected)) << session.Output();
}

// Starts at index 0 and moves right, right, left, ending on index 1, whose value 2 becomes the
// child's exit status.
TEST(ConsoleMenuPty, ArrowKeysMoveTheSelectionAndEnterChooses)
{
    PtySession session(
        []
        {
            const std::int32_t answer = ConsoleMenu(kChoices, 0).Run();
            engine_console::Print("\nanswer=%d\n", answer);
            engine_console::Flush();
            return answer;
        });
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForOutput(kRow0));
    Type(session, kRightArrow, kRow0 + kRow1);
    Type(session, kRightArrow, kRow0 + kRow1 + kRow2);
    // The expected text is the whole transcript so far. The second row alone would already match
    // its first drawing, before this key had any effect.
    Type(session, kLeftArrow, kRow0 + kRow1 + kRow2 + kRow1);
    Type(session, "\r", kRow0 + kRow1 + kRow2 + kRow1 + kEntered);

    const int status = session.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(session.Output(), kRow0 + kRow1 + kRow2 + kRow1 + kEntered + "\nanswer=2\n");
    // Echo and line mode must both be on again once the menu is done.
    EXPECT_EQ(session.Mode().c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
}

// The preselected index 2 is drawn once and its value 3 returned. The line break before the answer
// comes from the menu, as the child prints none there.
TEST(ConsoleMenuPty, QuietProcessDoesNotWaitForKeys)
{
    PtySession session(
        []
        {
            g_bNoInteraction = true;
            const std::int32_t answer = ConsoleMenu(kChoices, 2).Run();
            engine_console::Print("answer=%d\n", answer);
            engine_console::Flush();
            return answer;
        });
    ASSERT_TRUE(session.Started());
    const int status = session.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(session.Output(), kRow2 + "\nanswer=3\n");
}

// The menu opens on Cancel, so one step left selects Eject disc, which returns 4.
TEST(ConsoleMenuPty, NonEmptyDiscQuestionEjectsOnRequest)
{
    PtySession session(
        []
        {
            EngineRun run;
            // Both flags start out true, so the zeros in the final line prove that answering the
            // question cleared them.
            run.m_bInteractionNeeded = true;
            g_bAbort = true;
            const std::int32_t answer = OnUserDialog(&run, 22, nullptr);
            engine_console::Print("\nanswer=%d abort=%d mark=%d\n", answer, g_bAbort.load(),
                                  run.m_bInteractionNeeded);
            engine_console::Flush();
            return 0;
        });
    ASSERT_TRUE(session.Started());
    // The line is blanked before the question, so a progress bar left there by a carriage return
    // would not show through.
    const std::string start = "\r" + std::string(80, ' ') + "\rThis disc is not empty.\n" +
                              "\r Erase disc   Eject disc  >Cancel< ";
    ASSERT_TRUE(session.WaitForOutput(start));
    Type(session, kLeftArrow, start + "\r Erase disc  >Eject disc<  Cancel  ");
    Type(session, "\r", kEntered);
    // The transcript is searched only after the child has exited, when the answer line has been
    // written.
    ASSERT_TRUE(WIFEXITED(session.WaitForExit()));
    EXPECT_NE(session.Output().find(kEntered + "\nanswer=4 abort=0 mark=0\n"), std::string::npos)
        << session.Output();
}

} // namespace
