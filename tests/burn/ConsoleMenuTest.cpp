#include "burn/ConsoleMenu.h"

#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "support/questions-ScriptedConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

namespace console = platform::console;

constexpr MenuChoice kChoices[] = {{"First", 1}, {"Second", 2}, {"Third", 3}, {nullptr, 0}};

const std::string kRow0 = "\r>First<  Second   Third  ";
const std::string kRow1 = "\r First  >Second<  Third  ";
const std::string kRow2 = "\r First   Second  >Third< ";
const std::string kEntered = "\r" + std::string(80, ' ');

constexpr int R = -100; // the right arrow: its two key values
constexpr int L = -101; // the left arrow

struct MenuCase
{
    const char* name;
    int defaultIndex;
    bool inputTerminal;
    bool noInteraction;
    std::vector<int> keys;
    std::string printed;
    std::int32_t answer;
    int keysRead;
};

void PrintTo(const MenuCase& test, std::ostream* out)
{
    *out << test.name;
}

class ConsoleMenuTest : public ::testing::TestWithParam<MenuCase>
{
protected:
    void SetUp() override
    {
        g_bNoInteraction = false;
        m_previousSink =
            engine_console::SetSink([this](std::string_view text) { m_printed += text; });
    }
    void TearDown() override
    {
        engine_console::SetSink(m_previousSink);
        g_bNoInteraction = false;
    }

    std::string m_printed;
    engine_console::Sink m_previousSink;
};

TEST_P(ConsoleMenuTest, PrintsRowsAndAnswersChosenEntry)
{
    const MenuCase& test = GetParam();
    ScriptedConsole scripted;
    scripted.m_bInputTerminal = test.inputTerminal;
    for (int key : test.keys)
    {
        if (key == R || key == L)
        {
            scripted.m_keys.push_back(console::KEY_EXTENDED);
            scripted.m_keys.push_back(key == R ? console::KEY_RIGHT : console::KEY_LEFT);
        }
        else
            scripted.m_keys.push_back(key);
    }
    ScopedConsole scope(scripted);
    g_bNoInteraction = test.noInteraction;

    ConsoleMenu menu(kChoices, test.defaultIndex);
    EXPECT_EQ(menu.Run(), test.answer);
    EXPECT_EQ(m_printed, test.printed);
    EXPECT_EQ(scripted.m_nKeysRead, test.keysRead);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleMenuTest,
    ::testing::Values(
        MenuCase{"NoTerminalAnswersDefaultAtOnce", 1, false, false, {13}, kRow1 + "\n", 2, 0},
        MenuCase{"NoInteractionAnswersDefaultAtOnce", 1, true, true, {13}, kRow1 + "\n", 2, 0},
        MenuCase{"EnterTakesTheDefault", 1, true, false, {13}, kRow1 + kEntered, 2, 1},
        MenuCase{"ArrowsMoveAndReprint",
                 0,
                 true,
                 false,
                 {R, R, L, 13},
                 kRow0 + kRow1 + kRow2 + kRow1 + kEntered,
                 2,
                 7},
        MenuCase{"LeftAtFirstEntryStays", 0, true, false, {L, 13}, kRow0 + kEntered, 1, 3},
        MenuCase{"RightAtLastEntryStays", 2, true, false, {R, 13}, kRow2 + kEntered, 3, 3},
        MenuCase{"OtherKeysAreIgnored",
                 0,
                 true,
                 false,
                 {'x', 27, ' ', console::KEY_EXTENDED, console::KEY_UP, console::KEY_EXTENDED,
                  console::KEY_UNKNOWN, 13},
                 kRow0 + kEntered,
                 1,
                 8},
        MenuCase{"EndOfInputAnswersSelected", 0, true, false, {R}, kRow0 + kRow1 + "\n", 2, 3},
        MenuCase{"EndOfInputAfterPrefixAnswersSelected",
                 2,
                 true,
                 false,
                 {console::KEY_EXTENDED},
                 kRow2 + "\n",
                 3,
                 2},
        MenuCase{"DefaultOutOfRangeSelectsFirst", 5, false, false, {}, kRow0 + "\n", 1, 0}),
    [](const ::testing::TestParamInfo<MenuCase>& param) { return std::string(param.param.name); });

TEST(ConsoleMenuSingleEntry, ArrowsStayOnTheOnlyEntry)
{
    constexpr MenuChoice kOk[] = {{"OK", 0}, {nullptr, 0}};
    ScriptedConsole scripted;
    scripted.m_keys = {console::KEY_EXTENDED, console::KEY_RIGHT, console::KEY_EXTENDED,
                       console::KEY_LEFT, console::KEY_ENTER};
    ScopedConsole scope(scripted);
    std::string printed;
    const auto previous =
        engine_console::SetSink([&printed](std::string_view text) { printed += text; });
    EXPECT_EQ(ConsoleMenu(kOk, 0).Run(), 0);
    engine_console::SetSink(previous);
    EXPECT_EQ(printed, "\r>OK< " + kEntered);
}

} // namespace
