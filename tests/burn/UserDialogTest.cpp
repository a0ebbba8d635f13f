/*
 * Runs the dialog callback OnUserDialog one question at a time and compares the text it prints,
 * the number it answers and the state it leaves in the run and in the globals. The base fixture
 * swaps in a scripted console and a sink that collects output; a test then parses options with
 * Options, queues keys or lines, calls Ask and checks m_printed. Options has to come before Ask,
 * because the options decide whether a menu waits for a key or takes its default. g_bAbort and
 * g_bNoInteraction are process-wide, so they are reset around each test, and loops that reuse one
 * fixture clear m_printed themselves.
 */
#include "burn/UserDialog.h"

#include "burn/ArgumentParser.h"
#include "burn/EngineConsole.h"
#include "burn/EngineFlags.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"
#include "support/FakeRecordingLibrary.h"
#include "support/questions-ScriptedConsole.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

namespace console = platform::console;

// Goes back to the first column, overwrites 80 columns with blanks and goes back again, so the
// next text starts on a cleared line. Expected outputs put it first because the callback prints it
// before looking at the question, even for questions it does not know.
const std::string kWipe = "\r" + std::string(80, ' ') + "\r";
// Printed when Enter ends a menu. Unlike kWipe it has no closing carriage return, so text that
// follows is expected directly after the 80 blanks.
const std::string kEntered = "\r" + std::string(80, ' ');

// ---------------------------------------------------------------------------------
// A run with the options of an argument vector, the library faked, the console
// scripted and the engine's output captured.

// The handle of the run's open device; the fake never reads through it.
const NeroDeviceHandle kDevice = reinterpret_cast<NeroDeviceHandle>(0x5eed);

// Holds one simulated run. GoogleTest builds a new object for each test, so the fake, the console
// and the run start fresh, while the sink, the console pointer and the two flags live outside the
// object and need SetUp and TearDown.
class UserDialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_bAbort = false;
        g_bNoInteraction = false;
        m_fake.m_erasingTime = 30;
        // SetSink hands back the sink it replaces, which is kept for TearDown. The new one
        // captures this, so it must be gone before the fixture is destroyed.
        m_previousSink =
            engine_console::SetSink([this](std::string_view text) { m_printed += text; });
        // Installs the scripted console by address; it is a member, so the pointer stays valid
        // until TearDown puts the earlier console back.
        m_previousConsole = console::SetConsole(&m_console);
        m_run.m_hDevice = kDevice;
    }
    void TearDown() override
    {
        console::SetConsole(m_previousConsole);
        engine_console::SetSink(m_previousSink);
        // The flags outlive the fixture, and a value left here would change the answers of tests
        // that run later in the same process.
        g_bAbort = false;
        g_bNoInteraction = false;
    }

    // Parses the options of the run (the engine's own grammar) after "--listdrives".
    void Options(std::vector<std::string> arguments)
    {
        // Starts from default options, so a second call within one test does not inherit switches
        // from the first, such as a quiet pass followed by an asking one.
        m_run.m_options = EngineOptions();
        m_arguments = std::move(arguments);
        // Has to happen before the pointers are collected, since inserting at the front moves the
        // strings and would leave earlier c_str() pointers dangling. The vector carries no program
        // name: index 0 is "--listdrives" itself.
        m_arguments.insert(m_arguments.begin(), "--listdrives");
        m_argv.clear();
        for (const std::string& argument : m_arguments)
            m_argv.push_back(argument.c_str());
        // Parser messages go to a separate string, so m_printed holds dialog output only and a
        // failed parse can still show its reason.
        std::string parseOutput;
        const auto sink =
            engine_console::SetSink([&parseOutput](std::string_view text) { parseOutput += text; });
        const bool parsed =
            ParseArguments(m_run.m_options, static_cast<int>(m_argv.size()), m_argv.data());
        // Put back before the assertion, because a failing ASSERT_TRUE returns at once and the
        // temporary sink refers to a local string.
        engine_console::SetSink(sink);
        ASSERT_TRUE(parsed) << parseOutput;
    }

    // Replaces whatever is still queued, so a loop can call it again without keys left over from
    // the previous round.
    void Keys(std::vector<int> keys) { m_console.m_keys.assign(keys.begin(), keys.end()); }

    // Calls the callback as the library would, with the run as the untyped context pointer. The
    // callback changes m_run directly, which is why tests inspect its members afterwards.
    std::int32_t Ask(std::int32_t question, void* data)
    {
        return OnUserDialog(&m_run, question, data);
    }

    FakeRecordingLibrary m_fake;
    ScriptedConsole m_console;
    EngineRun m_run;
    // The sink only appends, so a test that asks more than once must clear this between questions
    // or the texts run together.
    std::string m_printed;
    std::vector<std::string> m_arguments;
    // Points into the strings of m_arguments; both are members, so the argument vector stays valid
    // after Options returns.
    std::vector<const char*> m_argv;

private:
    engine_console::Sink m_previousSink;
    console::Console* m_previousConsole = nullptr;
};

// An arrow key arrives as two codes, the extended prefix and then the direction, so one move uses
// up two entries of the key queue.
constexpr int kRight[] = {console::KEY_EXTENDED, console::KEY_RIGHT};
constexpr int kLeft[] = {console::KEY_EXTENDED, console::KEY_LEFT};

// Turns readable moves into key codes. For example, {"left", "enter"} becomes three codes: the
// prefix, KEY_LEFT and KEY_ENTER. A word other than "right", "left" or "enter" adds nothing.
std::vector<int> Script(std::initializer_list<const char*> moves)
{
    std::vector<int> keys;
    for (const char* move : moves)
    {
        // Copied into a string so that the comparisons below look at the characters and not at the
        // pointers.
        const std::string step = move;
        const int* pair = step == "right" ? kRight : step == "left" ? kLeft : nullptr;
        if (pair != nullptr)
            keys.insert(keys.end(), pair, pair + 2);
        else if (step == "enter")
            keys.push_back(console::KEY_ENTER);
    }
    return keys;
}

// ---------------------------------------------------------------------------------
// The table: question and data, with and without interaction, to text and answer.

const std::int32_t kBlocks[2] = {360500, 359846};
// Question 28 receives the address of this pair: the first entry is printed as the last detected
// media, the second as the requested one.
const char* const kMedia[2] = {"CD-R", "DVD-R"};
// Some questions carry a plain number in the data pointer instead of an address: the bits of
// question 14 and the reason of question 15. The result must never be dereferenced.
void* Number(std::intptr_t value)
{
    return reinterpret_cast<void*>(value);
}

const std::string kDisconnectText = "Disconnect is turned off in the system configuration.\n"
                                    "This may cause serious problems while burning: your CD\n"
                                    "might be damaged, or the system might hang up.\n\n";
const std::string kAutoInsertText =
    "Auto Insert Notification is turned on in the system configuration.\n"
    "This may cause serious problems while burning: your CD might be damaged,\n"
    "or the system might hang up.\n"
    "\n"
    "Nero is able to burn CDs with Auto Insert Notification turned on if all\n"
    "necessary drivers are installed.\n"
    "\n"
    "You can do the following:\n"
    "Install drivers and restart Windows\n"
    "Turn off Auto Insert Notification and restart Windows\n"
    "Exit Nero\n"
    "Continue at your own risk\n\n";
// A menu row is a carriage return and then, for each entry, a mark, the label, a mark and one
// blank. The marks are > and < around the selected entry and blanks around the others, so each
// redraw has the same width and fully covers the row before it.
const std::string kYesNoRow = "\r>Yes<  No  ";
const std::string kNoSelectedRow = "\r Yes  >No< ";

// One row of the table: how the run is set up, what is asked, and the exact text and number
// expected back.
struct QuestionCase
{
    const char* name;
    std::vector<std::string> options; // after "--listdrives"
    std::vector<int> keys;            // scripted keys; standard input is a terminal
    std::int32_t question;
    // Either an address, a number packed by Number, or null. Question 29 with null means a message
    // box without a record, for which nothing beyond the wipe is printed and the answer is -1.
    void* data;
    std::string printed; // after the wipe
    std::int32_t answer;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const QuestionCase& test, std::ostream* out)
{
    *out << test.name;
}

class UserDialogAnswers : public UserDialogFixture,
                          public ::testing::WithParamInterface<QuestionCase>
{
};

// Compares the whole output, not parts of it, so an additional redraw or a missing line break
// fails the case.
TEST_P(UserDialogAnswers, PrintsTextAndAnswers)
{
    const QuestionCase& test = GetParam();
    Options(test.options);
    Keys(test.keys);
    EXPECT_EQ(Ask(test.question, test.data), test.answer);
    EXPECT_EQ(m_printed, kWipe + test.printed);
    // Both start out false in a new fixture; none of the questions in this table may raise the
    // abort flag or mark the run as needing a person.
    EXPECT_FALSE(g_bAbort);
    EXPECT_FALSE(m_run.m_bInteractionNeeded);
}

const std::vector<std::string> kQuiet = {"--no_user_interaction"};
// With no further options the menu reads keys, provided the input is a terminal and no quiet run
// has set g_bNoInteraction.
const std::vector<std::string> kAsk = {};

// Quiet cases draw one row with the default selected and end it with a line break; asking cases
// draw a new row per move and end with kEntered. Moves stop at the edge: AutoInsertChosenInstall
// presses left three times from the third entry but gets only two redraws. For question 14 the
// data is a set of bits with one line each, so 0x1 | 0x8 | 0x10 prints the first, fourth and fifth
// lines. 0x21 prints only the "no tracks" text although 0x1 is set, and -1 is reported as fatal
// instead of being read as all bits.
INSTANTIATE_TEST_SUITE_P(
    Questions, UserDialogAnswers,
    ::testing::Values(
        QuestionCase{"DisconnectRestartQuiet",
                     kQuiet,
                     {},
                     2,
                     nullptr,
                     kDisconnectText +
                         "\r>Turn on & restart<  Don't turn on & restart   Continue at own risk  "
                         "\n",
                     3},
        QuestionCase{"DisconnectRestartChosen", kAsk, Script({"right", "right", "enter"}), 2,
                     nullptr,
                     kDisconnectText +
                         "\r>Turn on & restart<  Don't turn on & restart   Continue at own risk  "
                         "\r Turn on & restart  >Don't turn on & restart<  Continue at own risk  "
                         "\r Turn on & restart   Don't turn on & restart  >Continue at own risk< " +
                         kEntered,
                     5},
        QuestionCase{"DisconnectShortList",
                     kQuiet,
                     {},
                     6,
                     nullptr,
                     kDisconnectText + "\r>Turn on & restart<  Don't turn on & restart\n  \n",
                     3},
        QuestionCase{
            "AutoInsertDefaultsToExit",
            kQuiet,
            {},
            7,
            nullptr,
            kAutoInsertText +
                "\r Install drivers & restart   Turn off & restart  >Exit<  Continue at own "
                "risk  \n",
            0},
        QuestionCase{"AutoInsertChosenInstall", kAsk, Script({"left", "left", "left", "enter"}), 7,
                     nullptr,
                     kAutoInsertText +
                         "\r Install drivers & restart   Turn off & restart  >Exit<  Continue at "
                         "own risk  "
                         "\r Install drivers & restart  >Turn off & restart<  Exit   Continue at "
                         "own risk  "
                         "\r>Install drivers & restart<  Turn off & restart   Exit   Continue at "
                         "own risk  " +
                         kEntered,
                     8},
        QuestionCase{"RestartWindows",
                     kQuiet,
                     {},
                     10,
                     nullptr,
                     "Please restart Windows now.\n\n\r>OK< \n",
                     0},
        QuestionCase{"AutoInsertIsOff", kAsk, Script({"enter"}), 11, nullptr,
                     "Auto Insert Notification is now OFF. You should restart Windows.\n\n\r>OK< " +
                         kEntered,
                     0},
        QuestionCase{"SettingsRestart",
                     kQuiet,
                     {},
                     12,
                     nullptr,
                     "Nero detected some modifications of your PC system configuration\n"
                     "and needs to modify some settings. Please restart your PC to make\n"
                     "the changes become effective.\n\n"
                     "\r>Restart<  Continue at own risk  \n",
                     4},
        QuestionCase{"OverburnQuietAnswersYes",
                     kQuiet,
                     {},
                     13,
                     const_cast<std::int32_t*>(kBlocks),
                     "Sorry, this compilation contains too much data to fit on the CD\n"
                     "with respect to the normal CD capacity. Do you want to try\n"
                     "overburn writing at your own risk (this might cause read\n"
                     "errors at the end of the CD or might even damage your recorder)?\n"
                     "\n"
                     "Note: It is also possible, that SCSI/Atapi errors occur at the end\n"
                     "of the simulation or burning. Even in this case there is a certain\n"
                     "chance, that the CD is readable.\n\n"
                     "Total blocks to be written: 360500\n"
                     "Free capacity in blocks: 359846\n" +
                         kYesNoRow + "\n",
                     1},
        QuestionCase{
            "ReminderPrintsMarks", kQuiet, {}, 16, nullptr, std::string(47, '!') + "\b", -1},
        QuestionCase{"TrackAtOnceQuietAnswersYes",
                     kQuiet,
                     {},
                     18,
                     nullptr,
                     "Disc must be written as 'track at once' ('disc at once' not\n"
                     "supported or not able to write such a disc). This means\n"
                     "there might be some minor quality loss (e.g. lost audio index\n"
                     "or different pause between audio tracks). Do you want to\n"
                     "proceed anyway?\n\n" +
                         kYesNoRow + "\n",
                     1},
        QuestionCase{"TrackAtOnceChosenNo", kAsk, Script({"right", "enter"}), 18, nullptr,
                     "Disc must be written as 'track at once' ('disc at once' not\n"
                     "supported or not able to write such a disc). This means\n"
                     "there might be some minor quality loss (e.g. lost audio index\n"
                     "or different pause between audio tracks). Do you want to\n"
                     "proceed anyway?\n\n" +
                         kYesNoRow + kNoSelectedRow + kEntered,
                     0},
        QuestionCase{"SpecialImageQuietAnswersYes",
                     kQuiet,
                     {},
                     19,
                     nullptr,
                     "Disc must be written as 'track at once' ('disc at once' not\n"
                     "supported or not able to write such a disc).  Unfortunately\n"
                     "your image has a special format which can most likely only\n"
                     "be written correctly with 'disc at once'. But you may\n"
                     "PROCEED AT YOUR OWN RISK. Do you want to continue\n"
                     "burning?\n\n" +
                         kYesNoRow + "\n",
                     1},
        QuestionCase{"NoSpaceForImage",
                     kQuiet,
                     {},
                     21,
                     nullptr,
                     "There is not enough space available to burn the image.\n",
                     -1},
        QuestionCase{"CompilationNotSupported",
                     kAsk,
                     {},
                     23,
                     nullptr,
                     "The compilation cannot be written on this recorder! You should modify your "
                     "compilation settings or burn the disc on another recorder, that supports "
                     "the required medium type.\n",
                     -1},
        QuestionCase{"WrongMediumType",
                     kAsk,
                     {},
                     24,
                     nullptr,
                     "Another type of medium must be used to burn this compilation!\n",
                     -1},
        QuestionCase{"MediaMismatch",
                     kQuiet,
                     {},
                     28,
                     const_cast<const char**>(kMedia),
                     "Last detected media: CD-R\nRequested media: DVD-R\n",
                     -1},
        QuestionCase{"AudioNoTracks", kAsk, {}, 14, Number(0x21), "No tracks given.\n", 0},
        QuestionCase{"AudioFatalProblem", kAsk, {}, 14, Number(-1), "fatal internal problem\n", 0},
        QuestionCase{"AudioPropertiesQuietAnswersYes",
                     kQuiet,
                     {},
                     14,
                     Number(0x1 | 0x8 | 0x10),
                     "Nero has detected that the following audio properties are not\n"
                     "supported by your recorder in the current write mode and need\n"
                     "to be modified:\n"
                     "- CD specification allows only 2-3 Seconds pause for the first track\n"
                     "- ISRC codes not supported\n"
                     "- Copy protection bit not supported\n"
                     "Nero can change the audio track settings for you to fit the\n"
                     "capabilities of your recorder. This might cause some audio\n"
                     "properties to be lost. Do you want Nero to change the track\n"
                     "settings for you?\n\n" +
                         kYesNoRow + "\n",
                     1},
        QuestionCase{"AudioPropertiesEveryLine", kAsk, Script({"right", "enter"}), 14,
                     Number(0x1 | 0x2 | 0x4 | 0x8 | 0x10),
                     "Nero has detected that the following audio properties are not\n"
                     "supported by your recorder in the current write mode and need\n"
                     "to be modified:\n"
                     "- CD specification allows only 2-3 Seconds pause for the first track\n"
                     "- Pause length between the tracks not supported\n"
                     "- Additional index positions not supported\n"
                     "- ISRC codes not supported\n"
                     "- Copy protection bit not supported\n"
                     "Nero can change the audio track settings for you to fit the\n"
                     "capabilities of your recorder. This might cause some audio\n"
                     "properties to be lost. Do you want Nero to change the track\n"
                     "settings for you?\n\n" +
                         kYesNoRow + kNoSelectedRow + kEntered,
                     0},
        QuestionCase{"MessageBoxWithoutRecord", kAsk, {}, 29, nullptr, "", -1}),
    [](const ::testing::TestParamInfo<QuestionCase>& param)
    { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------
// Questions the engine does not know: the line is wiped, nothing else changes.

class UserDialogUnknown : public UserDialogFixture
{
};

// Walks through the unknown numbers, including values below and above the known range, once quiet
// and once asking.
TEST_F(UserDialogUnknown, OnlyWipeTheLineAndAnswerMinusOne)
{
    for (const bool quiet : {true, false})
    {
        Options(quiet ? kQuiet : kAsk);
        for (const std::int32_t question : {3, 4, 5, 8, 9, 17, 25, 26, 27, 0, 30, -1})
        {
            SCOPED_TRACE(testing::Message() << "question " << question << (quiet ? " quiet" : ""));
            m_printed.clear();
            // Raised beforehand, because a flag that is already false could not show whether the
            // callback had cleared it, as question 22 does for some answers.
            g_bAbort = true;
            m_run.m_bInteractionNeeded = true;
            // An Enter is waiting, so a menu opened by mistake would finish and show up in the
            // count of keys read instead of going unnoticed.
            Keys(Script({"enter"}));
            // The data is a small number and not an address, so an unknown question must not read
            // through it.
            EXPECT_EQ(Ask(question, Number(5)), -1);
            EXPECT_EQ(m_printed, kWipe);
            EXPECT_TRUE(g_bAbort);
            EXPECT_TRUE(m_run.m_bInteractionNeeded);
            EXPECT_EQ(m_console.m_nKeysRead, 0);
        }
    }
    // Checked after both passes: no unknown question may have reached the library for an erasing
    // time or a waiting text.
    EXPECT_TRUE(m_fake.m_erasingTimeCalls.empty());
    EXPECT_TRUE(m_fake.m_waitReasons.empty());
}

// ---------------------------------------------------------------------------------
// Waiting for a disc: the library's text, and giving up when nobody can insert one.

struct WaitCase
{
    const char* name;
    bool quiet;
    std::int32_t reason;
    // Expected value of both g_bAbort and m_bInteractionNeeded, which change together for this
    // question.
    bool aborts;
};

void PrintTo(const WaitCase& test, std::ostream* out)
{
    *out << test.name;
}

class UserDialogWaitForDisc : public UserDialogFixture,
                              public ::testing::WithParamInterface<WaitCase>
{
};

// Question 15 fetches its text from the library by reason, prints it and frees it. The answer is
// -1 in each case; giving up is signalled through g_bAbort and not through the answer.
TEST_P(UserDialogWaitForDisc, PrintsTheLibraryTextAndAbortsOnlyWithoutAPerson)
{
    const WaitCase& test = GetParam();
    Options(test.quiet ? kQuiet : kAsk);
    EXPECT_EQ(Ask(15, Number(test.reason)), -1);
    EXPECT_EQ(m_printed, kWipe + "\nPlease insert a blank disc.\n");
    // Compares the whole list, so this also proves that the library was asked exactly once and
    // with the unchanged reason.
    ASSERT_EQ(m_fake.m_waitReasons, std::vector<std::int32_t>{test.reason});
    // The text belongs to the library and has to be handed back once; no entry here would be a
    // leak, two would be a double free.
    EXPECT_EQ(m_fake.m_freed.size(), 1U);
    EXPECT_EQ(g_bAbort.load(), test.aborts);
    EXPECT_EQ(m_run.m_bInteractionNeeded, test.aborts);
    // The callback does not wait for a key, even when a person is present.
    EXPECT_EQ(m_console.m_nKeysRead, 0);
}

// A quiet run gives up for reasons 5 and 1, where someone would have to insert a disc, but not for
// 22 and 2. Reason 5 appears again with a person present and then leaves the run going.
INSTANTIATE_TEST_SUITE_P(Reasons, UserDialogWaitForDisc,
                         ::testing::Values(WaitCase{"QuietInsertRewritable", true, 5, true},
                                           WaitCase{"QuietInsertBlank", true, 1, true},
                                           WaitCase{"QuietWaitingForDrive", true, 22, false},
                                           WaitCase{"QuietRemoveDisc", true, 2, false},
                                           WaitCase{"AskInsertRewritable", false, 5, false}),
                         [](const ::testing::TestParamInfo<WaitCase>& param)
                         { return std::string(param.param.name); });

// A plain TEST_F on a parameterised fixture: it has no parameter, so GetParam must not be called
// here.
TEST_F(UserDialogWaitForDisc, MissingTextIsSkipped)
{
    Options(kQuiet);
    // With no text there is nothing to print and nothing to free, yet reason 5 in a quiet run must
    // still abort: the decision depends on the reason and not on the text.
    m_fake.m_waitText = nullptr;
    EXPECT_EQ(Ask(15, Number(5)), -1);
    EXPECT_EQ(m_printed, kWipe);
    EXPECT_TRUE(m_fake.m_freed.empty());
    EXPECT_TRUE(g_bAbort);
}

// ---------------------------------------------------------------------------------
// The overburn question risks the disc: only a person, or a run told not to ask, says
// yes to it. Without a terminal (the wizard's engine) it is answered "No".

TEST_F(UserDialogFixture, OverburnIsAnsweredYesOnlyByAPersonOrByTheQuietDefault)
{
    const struct
    {
        const char* who;
        std::vector<std::string> options;
        // Whether standard input counts as a terminal; without one no key can be read, so the row
        // is drawn once with its preselected entry.
        bool terminal;
        std::vector<int> keys;
        // Only the beginning of what follows the block counts; the blanks printed after Enter are
        // not listed in these cases.
        std::string row;
        std::int32_t answer;
    } cases[] = {
        {"a person takes the default", kAsk, true, Script({"enter"}), kYesNoRow, 1},
        {"a person chooses No", kAsk, true, Script({"right", "enter"}),
         kYesNoRow + kNoSelectedRow, 0},
        {"a quiet run", kQuiet, false, {}, kYesNoRow + "\n", 1},
        {"no terminal and nobody to ask", kAsk, false, {}, kNoSelectedRow + "\n", 0},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.who);
        // Cleared before Options in each round, because the quiet row would otherwise leave the
        // flag set and the last row would be answered as a quiet run, with 1 instead of 0.
        g_bNoInteraction = false;
        m_printed.clear();
        Options(row.options);
        m_console.m_bInputTerminal = row.terminal;
        Keys(row.keys);
        EXPECT_EQ(Ask(DLG_OVERBURN, const_cast<std::int32_t*>(kBlocks)), row.answer);
        const std::string counts =
            "Total blocks to be written: 360500\nFree capacity in blocks: 359846\n";
        // Must stop the test on failure, since the position found is used as an offset below and
        // npos is not a usable one.
        ASSERT_NE(m_printed.find(counts), std::string::npos) << m_printed;
        const std::string after = m_printed.substr(m_printed.find(counts) + counts.size());
        // Compares as many characters as the expected row has. In the last case this shows that No
        // was already selected in the first row drawn, not reached by a move.
        EXPECT_EQ(after.substr(0, row.row.size()), row.row);
    }
}

// ---------------------------------------------------------------------------------
// The image file name: the option's value, a typed line, or nothing.

class UserDialogImageName : public UserDialogFixture
{
protected:
    // The buffer the library passes, with a guard region behind its 256 bytes.
    char m_buffer[256 + 16];

    // Overrides the base version, so it has to call it first; without that call the console, the
    // sink and the device would not be in place. TearDown is inherited unchanged.
    void SetUp() override
    {
        UserDialogFixture::SetUp();
        // Fills everything with a visible character, so that a missing terminator, a missing clear
        // or a write past the end can be told from bytes that were zero by chance.
        std::memset(m_buffer, '#', sizeof m_buffer);
    }
    // Looks at indices 256 to 271, the 16 bytes behind the part the callback may write.
    bool GuardIntact() const
    {
        for (std::size_t index = 256; index < sizeof m_buffer; ++index)
            if (m_buffer[index] != '#')
                return false;
        return true;
    }
};

const std::string kPrompt = "Enter file name to save image to: ";

// The option supplies the name, so even a quiet run can answer 1 and needs no person. The name is
// also printed after the prompt, as if it had been typed.
TEST_F(UserDialogImageName, OutputImageIsCopied)
{
    Options({"--output_image", "/tmp/disc.nrg", "--no_user_interaction"});
    EXPECT_EQ(Ask(20, m_buffer), 1);
    EXPECT_STREQ(m_buffer, "/tmp/disc.nrg");
    EXPECT_EQ(m_printed, kWipe + kPrompt + "/tmp/disc.nrg\n");
    // The name takes 13 characters and its terminator index 13, so a zero at index 255, where
    // SetUp put '#', shows that the clearing goes to the end.
    EXPECT_EQ(m_buffer[255], '\0'); // the rest of the buffer is cleared
    EXPECT_FALSE(m_run.m_bInteractionNeeded);
}

TEST_F(UserDialogImageName, LongOutputImagePassesTheFirst255Characters)
{
    std::string name(300, 'n');
    // A repeating alphabet makes positions visible: a copy that began at the wrong place would
    // differ, which 300 equal letters would hide.
    for (std::size_t index = 0; index < name.size(); ++index)
        name[index] = static_cast<char>('a' + index % 26);
    Options({"--output_image", name});
    EXPECT_EQ(Ask(20, m_buffer), 1);
    // 255 characters fill indices 0 to 254 and leave index 255 for the terminator. The printed
    // name is cut in the same way, so the output shows what the library really gets.
    EXPECT_EQ(std::string(m_buffer), name.substr(0, 255));
    EXPECT_EQ(m_printed, kWipe + kPrompt + name.substr(0, 255) + "\n");
    EXPECT_TRUE(GuardIntact());
}

TEST_F(UserDialogImageName, LongOutputImageIsNotCutInsideACharacter)
{
    // 254 one-byte characters and then a two-byte one: the 255th byte would split it.
    const std::string name = std::string(254, 'x') + "\xc3\xa9" + "tail";
    Options({"--output_image", name});
    EXPECT_EQ(Ask(20, m_buffer), 1);
    // The two-byte character sits at indices 254 and 255, and only the first of them would fit. It
    // is dropped as a whole, which leaves 254 characters instead of 255.
    EXPECT_EQ(std::string(m_buffer), std::string(254, 'x'));
    EXPECT_TRUE(GuardIntact());
}

// Each case removes the person in a different way: by option, by missing terminal, or by the
// process-wide flag alone.
TEST_F(UserDialogImageName, WithoutAPersonNothingIsSpecified)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        bool inputTerminal;
        bool noInteractionBefore; // set by an earlier run of the process
    };
    const Case cases[] = {
        {"quiet run", kQuiet, true, false},
        {"no terminal", kAsk, false, false},
        {"earlier quiet run", kAsk, true, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_printed.clear();
        // The previous round has set this mark, so it is lowered again to show that each case
        // raises it by itself.
        m_run.m_bInteractionNeeded = false;
        g_bNoInteraction = false;
        Options(test.options);
        // Applied after parsing and combined with OR, so it keeps what the options have set and
        // adds the effect of an earlier quiet run. In the third case it is the only reason not to
        // ask.
        g_bNoInteraction = g_bNoInteraction || test.noInteractionBefore;
        m_console.m_bInputTerminal = test.inputTerminal;
        // A line is ready to be read; the zero count below proves that the callback left it alone
        // and did not merely find nothing.
        m_console.m_lines = {"typed.nrg\n"};
        m_console.m_nLinesRead = 0;
        EXPECT_EQ(Ask(20, m_buffer), 0);
        EXPECT_EQ(m_printed, kWipe + kPrompt + "<nothing specified>\n");
        EXPECT_TRUE(m_run.m_bInteractionNeeded);
        EXPECT_EQ(m_console.m_nLinesRead, 0);
        EXPECT_FALSE(g_bAbort);
    }
}

// Runs as if a person had typed the name. An empty line is still an answer, so it gives 1 with an
// empty name, unlike end of input, which gives 0.
TEST_F(UserDialogImageName, TypedLineLosesOnlyItsLineBreak)
{
    struct Case
    {
        const char* name;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"with line break", "typed.nrg\n", "typed.nrg"},
        {"last line without break", "typed.nrg", "typed.nrg"},
        {"empty line", "\n", ""},
        {"longest line", std::string(254, 'y'), std::string(254, 'y')},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Options(kAsk);
        m_printed.clear();
        m_console.m_lines = {test.line};
        EXPECT_EQ(Ask(20, m_buffer), 1);
        EXPECT_EQ(std::string(m_buffer), test.expected);
        // A typed name is not printed again, in contrast to one taken from the option.
        EXPECT_EQ(m_printed, kWipe + kPrompt);
        EXPECT_FALSE(m_run.m_bInteractionNeeded);
        EXPECT_TRUE(GuardIntact());
    }
}

// A typed line is cut at 254 characters, one fewer than the 255 that a name from the option may
// have.
TEST_F(UserDialogImageName, LineReadOfAtMost254Characters)
{
    Options(kAsk);
    m_console.m_lines = {std::string(400, 'z') + "\n"};
    EXPECT_EQ(Ask(20, m_buffer), 1);
    EXPECT_EQ(std::string(m_buffer), std::string(254, 'z'));
}

TEST_F(UserDialogImageName, EndOfInputIsNothingSpecified)
{
    Options(kAsk);
    // An empty list of lines plays the part of end of input. The run then counts as lacking a
    // person although the console is a terminal.
    m_console.m_lines.clear();
    EXPECT_EQ(Ask(20, m_buffer), 0);
    EXPECT_EQ(m_printed, kWipe + kPrompt + "<nothing specified>\n");
    // The buffer starts out full of '#', so the callback must have emptied it even though it has
    // no name to give.
    EXPECT_EQ(m_buffer[0], '\0');
    EXPECT_TRUE(m_run.m_bInteractionNeeded);
}

// ---------------------------------------------------------------------------------
// A disc that is not empty: eject, cancel or a quick erase.

const std::string kNotEmpty = "This disc is not empty.\n";
// The preselected entry is the last one, which leaves the disc untouched; one move left reaches
// Eject and a second reaches Erase.
const std::string kCancelRow = "\r Erase disc   Eject disc  >Cancel< ";
const std::string kEjectRow = "\r Erase disc  >Eject disc<  Cancel  ";
const std::string kEraseRow = "\r>Erase disc<  Eject disc   Cancel  ";

// One path through the question: the choice made, what the library reports, and which library
// calls and state changes must follow.
struct DiscCase
{
    const char* name;
    std::vector<std::string> options;
    std::vector<int> keys;
    // What the fake returns when asked for the erasing time: zero or more is a duration in
    // seconds, a negative value is an error code with its own message.
    std::int32_t erasingTime;
    // Result of the erase call itself; 0 is success, and 1 makes the callback print an error and
    // answer 0.
    std::int32_t eraseResult;
    std::string printed; // after the wipe
    std::int32_t answer;
    bool asksTime;
    bool erases;
    bool clears; // g_bAbort and the interaction-needed mark are cleared
};

void PrintTo(const DiscCase& test, std::ostream* out)
{
    *out << test.name;
}

class UserDialogNonEmptyDisc : public UserDialogFixture,
                               public ::testing::WithParamInterface<DiscCase>
{
};

// Question 22 is the one that can lower the abort state again. The test raises both marks first
// and then checks that they fall or stay together.
TEST_P(UserDialogNonEmptyDisc, AnswersAndErases)
{
    const DiscCase& test = GetParam();
    Options(test.options);
    Keys(test.keys);
    m_fake.m_erasingTime = test.erasingTime;
    m_fake.m_eraseResult = test.eraseResult;
    g_bAbort = true;
    m_run.m_bInteractionNeeded = true;

    EXPECT_EQ(Ask(22, nullptr), test.answer);
    EXPECT_EQ(m_printed, kWipe + kNotEmpty + test.printed);
    // The counts are asserted and not just expected, because the entries are indexed right after
    // and an empty list must end the test here.
    ASSERT_EQ(m_fake.m_erasingTimeCalls.size(), test.asksTime ? 1U : 0U);
    if (test.asksTime)
    {
        EXPECT_EQ(m_fake.m_erasingTimeCalls[0].device, kDevice);
        EXPECT_EQ(m_fake.m_erasingTimeCalls[0].mode, 1); // quick
    }
    ASSERT_EQ(m_fake.m_eraseCalls.size(), test.erases ? 1U : 0U);
    if (test.erases)
    {
        EXPECT_EQ(m_fake.m_eraseCalls[0].device, kDevice);
        EXPECT_EQ(m_fake.m_eraseCalls[0].mode, 1);
        EXPECT_EQ(m_fake.m_eraseCalls[0].flags, 0U);
        EXPECT_EQ(m_fake.m_eraseCalls[0].reserved, nullptr);
    }
    // Unless the case clears them, both marks must still have the raised value from before the
    // question.
    EXPECT_EQ(g_bAbort.load(), !test.clears);
    EXPECT_EQ(m_run.m_bInteractionNeeded, !test.clears);
}

const std::vector<std::string> kForceQuiet = {"--no_user_interaction", "--force_erase_cdrw"};
// Forces the erase without making the run quiet, which shows that the switch alone skips the menu.
const std::vector<std::string> kForce = {"--force_erase_cdrw"};

// The marks are cleared exactly when the answer is not 0. Forced cases draw no menu, so
// ForcedEraseTakesNoKey ignores its queued keys, and its 0 seconds still count as a valid time. A
// reported time of -3 or -1 stops before the erase call and answers 4, while -2 answers 0 and
// keeps the abort state, as does an erase that fails.
INSTANTIATE_TEST_SUITE_P(
    SubAnswers, UserDialogNonEmptyDisc,
    ::testing::Values(
        DiscCase{"QuietCancels", kQuiet, {}, 30, 0, kCancelRow + "\n", 0, false, false, false},
        DiscCase{"ChosenCancel", kAsk, Script({"enter"}), 30, 0, kCancelRow + kEntered, 0, false,
                 false, false},
        DiscCase{"ChosenEject", kAsk, Script({"left", "enter"}), 30, 0,
                 kCancelRow + kEjectRow + kEntered, 4, false, false, true},
        DiscCase{"ChosenErase", kAsk, Script({"left", "left", "enter"}), 30, 0,
                 kCancelRow + kEjectRow + kEraseRow + kEntered +
                     "Erasing disc. This will take 30 seconds.\n",
                 5, true, true, true},
        DiscCase{"ForcedQuietErasesQuickly",
                 kForceQuiet,
                 {},
                 42,
                 0,
                 "Erasing disc. This will take 42 seconds.\n",
                 5,
                 true,
                 true,
                 true},
        DiscCase{"ForcedEraseTakesNoKey", kForce, Script({"right", "enter"}), 0, 0,
                 "Erasing disc. This will take 0 seconds.\n", 5, true, true, true},
        DiscCase{"EraseFails",
                 kForceQuiet,
                 {},
                 42,
                 1,
                 "Erasing disc. This will take 42 seconds.\nError erasing the disc\n",
                 0,
                 true,
                 true,
                 false},
        DiscCase{"DiscNotRewritable",
                 kForceQuiet,
                 {},
                 -3,
                 0,
                 "The inserted disc is NOT rewritable!\n",
                 4,
                 true,
                 false,
                 true},
        DiscCase{"RecorderCannotErase",
                 kForceQuiet,
                 {},
                 -2,
                 0,
                 "This recorder does not support rewritable discs!\n",
                 0,
                 true,
                 false,
                 false},
        DiscCase{
            "NoDiscInserted", kForceQuiet, {}, -1, 0, "No disc inserted!\n", 4, true, false, true},
        DiscCase{"UnknownEraseError",
                 kForceQuiet,
                 {},
                 -7,
                 0,
                 "Unknown error while trying to erase disc!\n",
                 5,
                 true,
                 false,
                 true}),
    [](const ::testing::TestParamInfo<DiscCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------
// Message boxes: the list of the box type, its default entry, the icon character.

struct BoxCase
{
    std::int32_t type;
    // The answer code the box proposes. It need not belong to an entry of the box type.
    std::int32_t defaultAnswer;
    std::string row;
    std::int32_t answer;
};

class UserDialogMessageBox : public UserDialogFixture
{
};

// Shows how the proposed code becomes a selected entry in a run that takes the selection as it is.
TEST_F(UserDialogMessageBox, QuietBoxAnswersItsDefaultEntry)
{
    // The codes are tied to the labels and not to positions: Cancel is -3 in types 2, 3 and 5. A
    // proposed code that the type does not offer selects the last entry, so type 1 with -8 gives
    // No and -4, and type 4 with 0 gives Ignore and -5.
    const BoxCase cases[] = {
        {0, -3, "\r>OK< ", -8},
        {1, -7, "\r>Yes<  No  ", -7},
        {1, -4, "\r Yes  >No< ", -4},
        {1, -8, "\r Yes  >No< ", -4},
        {2, -8, "\r>OK<  Cancel  ", -8},
        {2, -3, "\r OK  >Cancel< ", -3},
        {2, -7, "\r OK  >Cancel< ", -3},
        {3, -6, "\r>Retry<  Cancel  ", -6},
        {3, -8, "\r Retry  >Cancel< ", -3},
        {4, -2, "\r>Abort<  Retry   Ignore  ", -2},
        {4, -6, "\r Abort  >Retry<  Ignore  ", -6},
        {4, -5, "\r Abort   Retry  >Ignore< ", -5},
        {4, 0, "\r Abort   Retry  >Ignore< ", -5},
        {5, -7, "\r>Yes<  No   Cancel  ", -7},
        {5, -4, "\r Yes  >No<  Cancel  ", -4},
        {5, -3, "\r Yes   No  >Cancel< ", -3},
        {5, -6, "\r Yes   No  >Cancel< ", -3},
    };
    Options(kQuiet);
    for (const BoxCase& test : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "type " << test.type << " default " << test.defaultAnswer);
        m_printed.clear();
        // The fields are the type, the icon, the proposed answer and the text; icon 1 accounts for
        // the "[!]" in the expected line.
        NeroMessageBoxData box{test.type, 1, test.defaultAnswer, "Write error."};
        EXPECT_EQ(Ask(29, &box), test.answer);
        EXPECT_EQ(m_printed, kWipe + "[!] Write error.\n" + test.row + "\n");
    }
}

TEST_F(UserDialogMessageBox, IconCharacters)
{
    // Values 2 and 4 share 'E', and -1, which is outside the range, falls back to it as well.
    const std::pair<std::int32_t, char> icons[] = {{0, 'i'}, {1, '!'}, {2, 'E'},
                                                   {3, '?'}, {4, 'E'}, {-1, 'E'}};
    Options(kQuiet);
    for (const auto& [icon, character] : icons)
    {
        SCOPED_TRACE(testing::Message() << "icon " << icon);
        m_printed.clear();
        NeroMessageBoxData box{0, icon, -8, "Done."};
        EXPECT_EQ(Ask(29, &box), -8);
        EXPECT_EQ(m_printed, kWipe + "[" + character + "] Done.\n\r>OK< \n");
    }
}

// For a type without a list of entries the text is held back too, so the user never sees a message
// that offers no answer.
TEST_F(UserDialogMessageBox, UnknownTypeAnswersMinusOneWithoutPrinting)
{
    Options(kAsk);
    for (const std::int32_t type : {6, 9, -1})
    {
        SCOPED_TRACE(testing::Message() << "type " << type);
        m_printed.clear();
        NeroMessageBoxData box{type, 0, -8, "Hidden."};
        EXPECT_EQ(Ask(29, &box), -1);
        EXPECT_EQ(m_printed, kWipe);
    }
    // The run is allowed to ask, so a count of zero shows that no menu was opened for any of the
    // three types.
    EXPECT_EQ(m_console.m_nKeysRead, 0);
}

TEST_F(UserDialogMessageBox, ChosenEntryIsAnswered)
{
    Options(kAsk);
    Keys(Script({"left", "enter"}));
    // Type 4 with -6 starts on Retry, the middle entry. One move left reaches Abort, so two rows
    // are drawn and the answer is -2; starting from the first entry would have left the move
    // without effect.
    NeroMessageBoxData box{4, 2, -6, "The drive reports an error."};
    EXPECT_EQ(Ask(29, &box), -2);
    EXPECT_EQ(m_printed, kWipe + "[E] The drive reports an error.\n" +
                             "\r Abort  >Retry<  Ignore  \r>Abort<  Retry   Ignore  " + kEntered);
}

} // namespace
