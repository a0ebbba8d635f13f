// The burn's callbacks: what they print and what they tell the burn page.

#include "burn/BurnProgress.h"
#include "burn/EngineFlags.h"
#include "burn/EngineRun.h"
#include "platform/ui/Window.h"
#include "state/WizardState.h"
#include "support/FakeRecordingLibrary.h"
#include "support/write-WriteTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One message as the page saw it. The text is copied along with it because later callbacks
// overwrite the shared string.
struct Notification
{
    WPARAM wParam;
    LPARAM lParam;
    std::string engineText; // m_strEngineText while the page handled the message
};

// A burn page that records what reaches it.
class BurnPageFixture : public ::testing::Test
{
protected:
    // Each test starts from known shared state. The text "before" is a marker, so a test can tell
    // whether a callback replaced it.
    void SetUp() override
    {
        g_wizardState.m_strEngineText = "before";
        g_bAbort = false;
        m_page = ui::CreateWindowHandle(
            [this](UINT message, WPARAM wParam, LPARAM lParam)
            {
                // Copying the text inside the handler lets a test check the order of steps: the
                // copy holds the new text only if the callback stored it before sending the
                // message.
                if (message == WM_BURN_NOTIFY)
                    m_notifications.push_back({wParam, lParam, g_wizardState.m_strEngineText});
                return LRESULT{0};
            });
        // Callbacks find the page through this handle, so it is set once the window and its
        // handler exist.
        g_wizardState.m_hBurnPage = m_page;
    }
    void TearDown() override
    {
        // The handle is cleared before the window goes away, so that no callback can address a
        // destroyed window. The handler captures this, so the window must not outlive the fixture.
        g_wizardState.m_hBurnPage = nullptr;
        ui::DestroyWindowHandle(m_page);
        g_bAbort = false;
    }

    HWND m_page = nullptr;
    std::vector<Notification> m_notifications;
    write_test::CapturedOutput m_output;
};

// Expected bar of 74 cells. The argument must lie between 0 and 74, since a negative count would
// turn into a huge size in the casts.
std::string Bar(int hashes)
{
    return std::string(static_cast<std::size_t>(hashes), '#') +
           std::string(static_cast<std::size_t>(74 - hashes), '.');
}

// The number of hashes is percent * 74 / 100 rounded down: 1 gives 0, 2 gives 1, 99 gives 73. At
// 150 the bar stops at 74 cells, while the printed number and the value sent to the page stay 150.
// Each line ends in a carriage return, so the next one overwrites it.
TEST_F(BurnPageFixture, ProgressDrawsTheBarAndSendsEveryPercentage)
{
    const struct
    {
        std::uint32_t percent;
        std::string line;
    } cases[] = {
        {0, "000% " + Bar(0) + "\r"},    {1, "001% " + Bar(0) + "\r"},
        {2, "002% " + Bar(1) + "\r"},    {50, "050% " + Bar(37) + "\r"},
        {99, "099% " + Bar(73) + "\r"},  {100, "100% " + Bar(74) + "\r"},
        {150, "150% " + Bar(74) + "\r"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.percent);
        m_output.Clear();
        m_notifications.clear();
        EXPECT_EQ(OnProgress(&g_neroSettings, row.percent), 0);
        EXPECT_EQ(m_output.Text(), row.line);
        ASSERT_EQ(m_notifications.size(), 1u);
        // A wParam of 0 marks a percentage carried in lParam; the phase tests below expect 2 for a
        // text change.
        EXPECT_EQ(m_notifications[0].wParam, 0u);
        EXPECT_EQ(m_notifications[0].lParam, static_cast<LPARAM>(row.percent));
    }
    EXPECT_EQ(g_wizardState.m_strEngineText, "before");
}

// A nonzero result asks the engine to stop. The last call shows that the answer follows the flag
// at that moment: once it is cleared, progress returns 0 again.
TEST_F(BurnPageFixture, ProgressAndAbortedCallbackAnswerTheAbortRequest)
{
    g_bAbort = true;
    EXPECT_NE(OnProgress(nullptr, 10), 0);
    EXPECT_NE(OnIdle(nullptr), 0);
    g_bAbort = false;
    EXPECT_EQ(OnProgress(nullptr, 10), 0);
}

// The message carries no text, only wParam 2 and a zero lParam, so the page has to read the string
// from the wizard state. That is why the string must be in place when the message arrives.
TEST_F(BurnPageFixture, PhaseTextReachesThePageBeforeItIsPrinted)
{
    OnSetPhase(nullptr, "Writing lead-in");
    EXPECT_EQ(g_wizardState.m_strEngineText, "Writing lead-in");
    ASSERT_EQ(m_notifications.size(), 1u);
    EXPECT_EQ(m_notifications[0].wParam, 2u);
    EXPECT_EQ(m_notifications[0].lParam, 0);
    EXPECT_EQ(m_notifications[0].engineText, "Writing lead-in");
    // The phase has 15 characters, so 61 spaces fill the 76-column text field after the
    // four-column margin.
    EXPECT_EQ(m_output.Text(),
              "    " + std::string("Writing lead-in") + std::string(76 - 15, ' ') + "\n");
}

// The phase numbers have gaps, so the rows sample separate stretches of the table, including the
// negative entry -1. A known name goes to the page and to the console with the same "PHASE: "
// prefix.
TEST_F(BurnPageFixture, MajorPhasesAreNamedFromTheTable)
{
    const struct
    {
        std::int32_t phase;
        const char* name;
    } known[] = {
        {-1, "Unspecified"},
        {24, "Start cache"},
        {36, "Start write"},
        {38, "Fail write"},
        {39, "Abort write"},
        {68, "Abort write nospd"},
        {73, "Prepare items"},
        {90, "BUP activated"},
        {101, "Formatting failed"},
        {108, "Abort prepare CD"},
        {115, "Dvdvideo realloc failed"},
    };
    for (const auto& row : known)
    {
        SCOPED_TRACE(row.phase);
        m_output.Clear();
        m_notifications.clear();
        OnSetMajorPhase(nullptr, row.phase, nullptr);
        const std::string text = std::string("PHASE: ") + row.name;
        EXPECT_EQ(g_wizardState.m_strEngineText, text);
        ASSERT_EQ(m_notifications.size(), 1u);
        EXPECT_EQ(m_notifications[0].wParam, 2u);
        EXPECT_EQ(m_notifications[0].engineText, text);
        EXPECT_EQ(m_output.Text(), "    " + text + std::string(76 - text.size(), ' ') + "\n");
    }
}

// Several values sit right beside known ones: 23 before 24, 40 after 39, 116 after 115 and -2
// below -1. An off-by-one in the lookup would show up here.
TEST_F(BurnPageFixture, UnknownMajorPhasePrintsUnknownAndLeavesThePageAlone)
{
    // A known phase goes first, so the final check can prove that its text survives the unknown
    // ones. Its own notification is then dropped from the record.
    OnSetMajorPhase(nullptr, 36, nullptr);
    m_notifications.clear();
    for (std::int32_t phase : {0, 23, 40, 60, 116, -2})
    {
        SCOPED_TRACE(phase);
        m_output.Clear();
        OnSetMajorPhase(nullptr, phase, nullptr);
        EXPECT_EQ(m_output.Text(), "    PHASE: unknown" + std::string(76 - 14, ' ') + "\n");
    }
    EXPECT_TRUE(m_notifications.empty());
    EXPECT_EQ(g_wizardState.m_strEngineText, "PHASE: Start write");
}

// Zero announces that interruption is blocked and 1 that it is possible again. These lines are
// printed without the padding used for phases.
TEST_F(BurnPageFixture, DisableAbortPrintsBothLines)
{
    OnDisableAbort(nullptr, 0);
    OnDisableAbort(nullptr, 1);
    EXPECT_EQ(m_output.Text(), "[i] The current process cannot be interrupted\n"
                               "[i] The process can be interrupted again\n");
    EXPECT_TRUE(m_notifications.empty());
}

// Builds one expected 80-column piece: a four-column tag field, then text padded to 76. The text
// must not exceed 76 bytes, or the unsigned subtraction wraps around.
std::string Piece(const std::string& tag, const std::string& text)
{
    std::string piece = tag;
    piece.resize(4, ' ');
    return piece + text + std::string(76 - text.size(), ' ');
}

// Only the first piece carries the tag, and one line break follows the last piece. Pieces in
// between follow each other directly, as each fills 80 columns: 77 characters give 160 columns and
// then the break. An empty line inside the text gets a blank piece, but a trailing break adds
// none.
TEST(LogLineTest, PiecesAreEightyColumnsWithTheKindsTag)
{
    const std::string a76(76, 'a');
    const std::string b(10, 'b');
    const struct
    {
        const char* name;
        std::int32_t kind;
        std::string text;
        std::string printed;
    } cases[] = {
        {"info", NERO_TEXT_INFO, "hello", Piece("[i]", "hello") + "\n"},
        {"stop", NERO_TEXT_STOP, "x", Piece("[#]", "x") + "\n"},
        {"exclamation", NERO_TEXT_EXCLAMATION, "x", Piece("[!]", "x") + "\n"},
        {"question", NERO_TEXT_QUESTION, "x", Piece("[?]", "x") + "\n"},
        {"drive", NERO_TEXT_DRIVE, "x", Piece("[-]", "x") + "\n"},
        {"unknown kind", 9, "x", Piece("", "x") + "\n"},
        {"negative kind", -1, "x", Piece("", "x") + "\n"},
        {"empty text", NERO_TEXT_INFO, "", Piece("[i]", "") + "\n"},
        {"exactly 76", NERO_TEXT_INFO, a76, Piece("[i]", a76) + "\n"},
        {"77 continues", NERO_TEXT_INFO, a76 + "b", Piece("[i]", a76) + Piece("", "b") + "\n"},
        {"two lines", NERO_TEXT_STOP, "one\ntwo", Piece("[#]", "one") + Piece("", "two") + "\n"},
        {"long first line", NERO_TEXT_INFO, a76 + b + "\n" + "c",
         Piece("[i]", a76) + Piece("", b) + Piece("", "c") + "\n"},
        {"empty line inside", NERO_TEXT_INFO, "x\n\ny",
         Piece("[i]", "x") + Piece("", "") + Piece("", "y") + "\n"},
        {"trailing line break", NERO_TEXT_INFO, "x\n", Piece("[i]", "x") + "\n"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        write_test::CapturedOutput output;
        std::string text = row.text;
        OnAddLogLine(nullptr, row.kind, text.c_str());
        EXPECT_EQ(output.Text(), row.printed);
        // The callback splits the text into pieces without altering the caller's buffer.
        EXPECT_EQ(text, row.text);
    }
}

TEST(LogLineTest, WidthsCountCharactersNotBytes)
{
    // 80 two-byte characters: 76 in the first piece, 4 in the second, none cut in half.
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "\xC3\xA9";
    write_test::CapturedOutput output;
    OnAddLogLine(nullptr, NERO_TEXT_INFO, text.c_str());
    // 76 characters of two bytes each make 152 bytes, which leaves 8 bytes for the second piece.
    const std::string first = text.substr(0, 152);
    const std::string second = text.substr(152);
    // Piece() pads by bytes and would add 68 spaces after those 8 bytes, so the expected 72 are
    // written out here.
    EXPECT_EQ(output.Text(), "[i] " + first + "    " + second + std::string(72, ' ') + "\n");
}

TEST(LogLineTest, NullTextPrintsAnEmptyLine)
{
    write_test::CapturedOutput output;
    OnAddLogLine(nullptr, NERO_TEXT_DRIVE, nullptr);
    EXPECT_EQ(output.Text(), Piece("[-]", "") + "\n");
}

// The structure also carries the settings pointer that the engine hands back to the callbacks as
// user data.
TEST(CreateEngineProgressTest, InstallsEveryCallbackButTheSubTask)
{
    FakeRecordingLibrary fake;
    NeroProgress* progress = CreateEngineProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->progressCallback, &OnProgress);
    EXPECT_EQ(progress->abortedCallback, &OnIdle);
    EXPECT_EQ(progress->addLogLineCallback, &OnAddLogLine);
    EXPECT_EQ(progress->setPhaseCallback, &OnSetPhase);
    EXPECT_EQ(progress->userData, &g_neroSettings);
    EXPECT_EQ(progress->disableAbortCallback, &OnDisableAbort);
    EXPECT_EQ(progress->setMajorPhaseCallback, &OnSetMajorPhase);
    EXPECT_EQ(progress->subTaskProgressCallback, nullptr);
    // The caller owns the structure and gives it back through the library. A live count of 0 then
    // shows that creation left nothing else behind.
    fake.FreeMem(progress);
    EXPECT_EQ(fake.LiveProgress(), 0);
}

// Covers two failures: the creation function returns null, or the function itself is absent. The
// inner scope ends the first fake before the second is set up.
TEST(CreateEngineProgressTest, NullWhenTheLibraryGivesNone)
{
    {
        FakeRecordingLibrary fake;
        fake.m_refuseProgress = true;
        EXPECT_EQ(CreateEngineProgress(), nullptr);
    }
    FakeRecordingLibrary missing({"NeroCreateProgress"});
    EXPECT_EQ(CreateEngineProgress(), nullptr);
}

// Runs without the fixture, so it clears the page handle itself. The phase text is still stored
// when there is no page to notify.
TEST(ConsoleToolTest, CallbacksWithoutAPageSendNothingAndStillPrint)
{
    g_wizardState.m_hBurnPage = nullptr;
    write_test::CapturedOutput output;
    OnSetPhase(nullptr, "x");
    EXPECT_EQ(g_wizardState.m_strEngineText, "x");
    EXPECT_EQ(OnProgress(nullptr, 100), 0);
    EXPECT_EQ(output.Text(), "    x" + std::string(75, ' ') + "\n100% " + Bar(74) + "\r");
}

} // namespace
