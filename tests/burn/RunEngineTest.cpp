/*
 * Exercises the burn engine end to end by passing argument lists to RunEngine and comparing the
 * exit code, the printed text and the calls that reach a fake recording library. A fixture builds
 * a private registry, working folder and console, and its run helper captures the output for the
 * assertions that follow. Process-wide state, such as the abort flag and the wizard's drive list,
 * outlives a run, so the fixture sets or clears it around the tests. A second, smaller fixture
 * skips RunEngine and calls the drive lookup and listing directly on a list built by the fake.
 */
#include "burn/RunEngine.h"
#include "burn/DriveCommands.h"
#include "burn/EngineFlags.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"
#include "burn/UserDialog.h"
#include "platform/console/InterruptHandler.h"
#include "TempFolder.h"
#include "state/WizardState.h"
#include "support/core-EngineTestEnvironment.h"
#include "support/FakeRecordingLibrary.h"
#include "support/questions-ScriptedConsole.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

using namespace core_fake;
using neroapi_fake::FakeDrive;
using testsupport::TempFolder;

// The modes of the erasing-time questions, and the modes and flags of the erases.
std::vector<std::int32_t> ErasingTimeModes(const FakeRecordingLibrary& fake)
{
    // Reducing the records to a plain list lets one comparison check the values, their order and
    // the number of calls together.
    std::vector<std::int32_t> modes;
    for (const auto& call : fake.m_erasingTimeCalls)
        modes.push_back(call.mode);
    return modes;
}

std::vector<std::pair<std::int32_t, std::uint32_t>> EraseModesAndFlags(
    const FakeRecordingLibrary& fake)
{
    // Pairs keep the mode and flags of the same call together, so a swapped or repeated erase
    // shows up as a difference.
    std::vector<std::pair<std::int32_t, std::uint32_t>> calls;
    for (const auto& call : fake.m_eraseCalls)
        calls.emplace_back(call.mode, call.flags);
    return calls;
}

// Every run of these tests finds the stand-in module through a private registry and
// gets its functions from the fake library; it runs in a private working folder.
class RunEngineTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the fake library goes first and the registry
    // last.
    PrivateRegistry m_registry{PrivateRegistry::NamingFolder(FakeModuleFolder())};
    // Declared before m_cwd, so the working folder is left before the temporary folder itself is
    // destroyed.
    TempFolder m_work;
    WorkingFolder m_cwd{m_work.Path()};
    ScriptedConsole m_console;
    // Refers to m_console and therefore has to be declared after it, so that it is destroyed while
    // the console still exists.
    ScopedConsole m_scopedConsole{m_console};
    // Held by pointer so that table tests can replace the fake with a fresh one, or with one that
    // lacks certain functions, in the middle of a test.
    std::unique_ptr<FakeRecordingLibrary> m_fake = std::make_unique<FakeRecordingLibrary>();
    std::string m_output;

    // Also called directly by the table tests after they replace the fake, because a new fake does
    // not have this drive list.
    void SetUp() override
    {
        m_console.m_bInputTerminal = false;
        // The three entries cover a name too long for padding, a name with trailing spaces of its
        // own and a drive without a letter.
        m_fake->m_drives = {{"Virtual CD Recorder (Disc Images)", 'V'},
                            {"HL-DT-ST DVDRAM GH24NSD1  ", 'D'},
                            {"Image Recorder", 0}};
        // A marker value: if it is still there after a run, that run never wrote a drive list.
        g_wizardState.m_strDriveList = "untouched";
    }

    // Both flags are global and a run can leave them set, which would change the behaviour of
    // whichever test comes next in the same process.
    void TearDown() override
    {
        g_bAbort = false;
        g_bNoInteraction = false;
    }

    // Passes the arguments without a program name in front, so the first pointer is already an
    // option. Each call replaces m_output, so the text has to be checked before the next run.
    int Run(const std::vector<std::string>& arguments)
    {
        // The pointers borrow the characters of the caller's strings, which stay alive until
        // RunEngine has returned.
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        CapturedOutput output;
        const int code = RunEngine(static_cast<int>(pointers.size()), pointers.data());
        m_output = output.Text();
        return code;
    }

    // The release that every run that loaded the library must leave behind.
    void ExpectReleased(int doneCalls = 1)
    {
        EXPECT_EQ(m_fake->LiveDevices(), 0) << "every opened device closed";
        EXPECT_EQ(m_fake->LiveMemory(), 0u) << "every list and text freed";
        EXPECT_EQ(m_fake->m_badFrees, 0);
        EXPECT_EQ(m_fake->m_doneCalls, doneCalls);
        EXPECT_EQ(GetLoadedNeroModule(), nullptr);
        const std::string module = FakeModuleFolder() + "/libNeroAPI.so";
        // With RTLD_NOLOAD, dlopen returns a handle only if the module is already in memory and
        // never loads it, so a null result proves that the engine let go of it.
        void* still = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "the module is unloaded";
        // A successful dlopen adds a reference even with RTLD_NOLOAD; it is given back so that a
        // failure here does not keep the module loaded for later tests.
        if (still)
            dlclose(still);
    }
};

// Each line holds the letter, a space and the name padded to a minimum width. The 33-character
// first name is longer than that width and is kept whole, and a missing letter is shown as a
// question mark.
const std::string kListText = "V Virtual CD Recorder (Disc Images)\n"
                              "D HL-DT-ST DVDRAM GH24NSD1       \n"
                              "? Image Recorder                 \n";

TEST_F(RunEngineTest, ListDrivesWritesTheListTextAndPrintsIt)
{
    EXPECT_EQ(Run({"--listdrives", "--no_error_log"}), EXITCODE_OK);
    EXPECT_EQ(g_wizardState.m_strDriveList, kListText);
    EXPECT_EQ(m_output, kListText + "\nOk.\n");
    // Without a media type the drives are queried once, with the value 0.
    EXPECT_EQ(m_fake->m_driveQueries, std::vector<std::uint32_t>{0});
    EXPECT_EQ(m_fake->m_versionExCalls, 1);
    EXPECT_EQ(m_fake->m_initCalls, 1);
    EXPECT_EQ(m_fake->m_clearErrorsCalls, 1);
    ExpectReleased();
}

TEST_F(RunEngineTest, SettingsRecordGivenToTheLibrary)
{
    EXPECT_EQ(Run({"--listdrives", "--no_error_log", "--media_type", "media_cdr"}), 0);
    ASSERT_NE(m_fake->m_initSettings, nullptr);
    const NeroSettings& settings = *m_fake->m_initSettings;
    // Compares addresses: the library receives the global record itself and not a copy.
    EXPECT_EQ(&settings, &g_neroSettings);
    EXPECT_EQ(settings.filesPath, nullptr);
    EXPECT_STREQ(settings.vendor, "ahead");
    EXPECT_STREQ(settings.software, "Nero - Burning Rom");
    EXPECT_STREQ(settings.languageFile, "Nero.txt");
    EXPECT_EQ(settings.idle.callback, &OnIdle);
    EXPECT_EQ(settings.idle.userData, &g_neroSettings);
    EXPECT_EQ(settings.userDialog.callback, &OnUserDialog);
    EXPECT_EQ(settings.enableOverburn, 0);
    EXPECT_EQ(settings.overburnSize, 0u);
    // The media type reaches the library through the drive query, whose value changes from 0 to
    // 0x101.
    EXPECT_EQ(m_fake->m_driveQueries, std::vector<std::uint32_t>{0x101});
}

// Outside a run an interrupt ends the program as it would without the engine (the
// wizard started from a terminal ends on Ctrl+C); the handler the runs installed is
// still asked, and answers that it has nothing to give up.
TEST_F(RunEngineTest, AnInterruptOutsideARunEndsTheProgram)
{
    // This run exists only for its side effect of installing the interrupt handler.
    EXPECT_EQ(Run({"--drivename"}), EXITCODE_BAD_USAGE) << "installed even when the parse fails";
    // The signal is expected to kill the process that raises it, so a child takes it and the test
    // program survives to look at the outcome.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        raise(SIGINT);
        // Reached only if the signal did not end the child. Status 3 then tells that the handler
        // took the interrupt as an abort request, and _exit skips the exit handlers inherited from
        // the test program.
        _exit(g_bAbort ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked before WTERMSIG, which has a meaning only for a child ended by a signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program went on with status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_FALSE(g_bAbort);
}

// An interrupt during one run aborts that run only: the next one starts afresh.
TEST_F(RunEngineTest, EveryRunStartsWithoutTheAbortRequestOfAnEarlierRun)
{
    m_work.Write("P/a.pdf");
    const std::vector<std::string> write = {"--write", "--drivename",  "V",         "--real",
                                            "--iso",   "P",            "P/*.*",     "--recursive",
                                            "--no_error_log"};
    // The order of the rows matters: the interrupted run comes first, and the two after it would
    // fail if its abort request were still in force.
    const struct
    {
        const char* what;
        bool interrupt;
        std::int32_t burnResult;
        int code;
        bool askedToStop;
    } runs[] = {
        {"interrupted", true, NEROAPI_BURN_USER_ABORT, EXITCODE_USER_ABORTED, true},
        {"the next run", false, NEROAPI_BURN_OK, EXITCODE_OK, false},
        {"and the one after", false, NEROAPI_BURN_OK, EXITCODE_OK, false},
    };
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.what);
        bool askedToStop = false;
        m_fake->m_burnResult = run.burnResult;
        // Runs inside the fake's burn, which is the only moment when a signal arrives with a run
        // in progress. It captures this iteration's variables by reference and is replaced before
        // the next run.
        m_fake->m_burnScript = [&](NeroProgress* progress)
        {
            if (run.interrupt)
                raise(SIGINT);
            // Either callback may ask the library to stop. For the runs without an interrupt both
            // must answer 0, since the second is asked whenever the first does not want to stop.
            askedToStop = progress->abortedCallback(progress->userData) != 0 ||
                          progress->progressCallback(progress->userData, 50) != 0;
        };
        EXPECT_EQ(Run(write), run.code) << m_output;
        EXPECT_EQ(askedToStop, run.askedToStop);
    }
}

TEST_F(RunEngineTest, OnIdleAnswersTheAbortRequest)
{
    // The answer depends only on the abort flag; the user data may be null.
    EXPECT_EQ(OnIdle(nullptr), 0);
    g_bAbort = true;
    EXPECT_EQ(OnIdle(&g_neroSettings), 1);
}

TEST_F(RunEngineTest, ConsoleControlOutsideARunLeavesEveryEventToTheProgram)
{
    // A false answer means the event was not handled here, which leaves it to the default
    // treatment.
    for (const std::uint32_t event :
         {platform::console::CONSOLE_CTRL_C_EVENT, platform::console::CONSOLE_CLOSE_EVENT,
          platform::console::CONSOLE_SHUTDOWN_EVENT})
    {
        SCOPED_TRACE(event);
        EXPECT_FALSE(OnConsoleControl(event));
        EXPECT_FALSE(g_bAbort) << "no run to give up, and none later to abort";
        EXPECT_FALSE(EndWasRequested());
    }
}

// While a run is in progress, the terminal closing and a request to end the process
// abort the run as Ctrl+C does, so that it cleans up; the process is not ended under it.
TEST_F(RunEngineTest, TerminateAndHangUpDuringARunAbortItLikeAnInterrupt)
{
    m_work.Write("P/a.pdf");
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signalNumber));
        // Clears the request left by the previous signal, so each round has to set it anew.
        g_bAbort = false;
        bool askedToStop = false;
        m_fake->m_burnResult = NEROAPI_BURN_USER_ABORT;
        m_fake->m_burnScript = [&](NeroProgress* progress)
        {
            raise(signalNumber); // unhandled, SIGTERM and SIGHUP would end the test program
            askedToStop = progress->abortedCallback(progress->userData) != 0;
        };
        EXPECT_EQ(Run({"--write", "--drivename", "V", "--real", "--iso", "P", "P/*.*",
                       "--recursive", "--no_error_log"}),
                  EXITCODE_USER_ABORTED)
            << m_output;
        EXPECT_TRUE(askedToStop);
        EXPECT_NE(m_output.find("User aborted!"), std::string::npos) << m_output;
    }
}

// One row of the command table. A null setUp keeps the fake's defaults, a null check adds nothing
// to the common assertions, and output must equal the whole printed text, not just a part of it.
struct FrameRow
{
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(FakeRecordingLibrary&)> setUp;
    int code;
    std::string output;
    std::function<void(const FakeRecordingLibrary&)> check;
};

TEST_F(RunEngineTest, CommandsAndTheirResults)
{
    // For erasing, the answers -1 and -2 to the time question stop the command with their own exit
    // codes. Any other value goes on to the erase, so -3 is printed as it is, as "-3 seconds".
    const std::vector<FrameRow> rows = {
        {"init fails",
         {"--listdrives", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_initResult = 1; },
         EXITCODE_INTERNAL_ERROR,
         "Internal error!\n",
         nullptr},
        {"no drive list",
         {"--listdrives", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_noDriveList = true; },
         EXITCODE_ERROR_OBTAINING_AVAILABLE_DRIVES,
         "There was an error obtaining a list of available drives!\n",
         nullptr},
        {"eject without a drive name",
         {"--eject", "--no_error_log"},
         nullptr,
         EXITCODE_MISSING_DRIVENAME,
         "Drive name is missing!\n",
         [](const FakeRecordingLibrary& f) { EXPECT_TRUE(f.m_openedNames.empty()); }},
        {"eject by lower-case letter",
         {"--eject", "--drivename", "v", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Ok.\n",
         [](const FakeRecordingLibrary& f)
         {
             // The lower-case letter v is resolved to entry V, and the device is opened by the
             // full name from the list.
             EXPECT_EQ(f.m_openedNames,
                       std::vector<std::string>{"Virtual CD Recorder (Disc Images)"});
             // Eject and load share one library call: 1 ejects, and 0 in the load row below loads.
             EXPECT_EQ(f.m_ejectCalls, std::vector<NEROAPI_BOOL>{1});
         }},
        {"load",
         {"--load", "--drivename", "D", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Ok.\n",
         [](const FakeRecordingLibrary& f)
         { EXPECT_EQ(f.m_ejectCalls, std::vector<NEROAPI_BOOL>{0}); }},
        {"eject fails",
         {"--eject", "--drivename", "D", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_ejectResult = 3; },
         EXITCODE_EJECT_FAILED,
         "Eject/Load failed!\n",
         nullptr},
        {"device cannot be opened",
         {"--eject", "--drivename", "D", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_refuseOpen = true; },
         EXITCODE_ERROR_OPENING_DRIVE,
         "There was an error while trying to access the drive!\n",
         [](const FakeRecordingLibrary& f) { EXPECT_TRUE(f.m_ejectCalls.empty()); }},
        {"erase: no disc",
         {"--erase", "--drivename", "V", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_erasingTime = -1; },
         EXITCODE_NO_CD_INSERTED,
         "No CD was inserted!\n",
         [](const FakeRecordingLibrary& f) { EXPECT_TRUE(f.m_eraseCalls.empty()); }},
        {"erase: drive cannot erase",
         {"--erase", "--drivename", "V", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_erasingTime = -2; },
         EXITCODE_CDRW_NOT_SUPPORTED,
         "CDRW is not supported!\n",
         [](const FakeRecordingLibrary& f) { EXPECT_TRUE(f.m_eraseCalls.empty()); }},
        {"erase: other negative answer still erases",
         {"--erase", "--drivename", "V", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_erasingTime = -3; },
         EXITCODE_OK,
         "Erasing disc. This will take -3 seconds.\nOk.\n",
         [](const FakeRecordingLibrary& f) { EXPECT_EQ(f.m_eraseCalls.size(), 1u); }},
        {"erase quick",
         {"--erase", "--drivename", "V", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Erasing disc. This will take 12 seconds.\nOk.\n",
         [](const FakeRecordingLibrary& f)
         {
             // Mode 1 is the quick erase, used unless --entire is given, which selects mode 0. The
             // time question and the erase must use the same mode, or the announced time would not
             // fit.
             EXPECT_EQ(ErasingTimeModes(f), std::vector<std::int32_t>{1});
             EXPECT_EQ(EraseModesAndFlags(f),
                       (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 0}}));
         }},
        {"erase entire, no eject",
         {"--erase", "--entire", "--drivename", "V", "--disable_eject_after_erase",
          "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Erasing disc. This will take 12 seconds.\nOk.\n",
         [](const FakeRecordingLibrary& f)
         {
             EXPECT_EQ(ErasingTimeModes(f), std::vector<std::int32_t>{0});
             // The second number holds the eject flags: --disable_eject_after_erase sets 1.
             EXPECT_EQ(EraseModesAndFlags(f),
                       (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, 1}}));
         }},
        {"erase, force eject",
         {"--erase", "--drivename", "V", "--force_eject_after_erase", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Erasing disc. This will take 12 seconds.\nOk.\n",
         [](const FakeRecordingLibrary& f) {
             // --force_eject_after_erase sets 2.
             EXPECT_EQ(EraseModesAndFlags(f),
                       (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 2}}));
         }},
        {"erase, both eject flags",
         {"--erase", "--drivename", "V", "--force_eject_after_erase", "--disable_eject_after_erase",
          "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Erasing disc. This will take 12 seconds.\nOk.\n",
         [](const FakeRecordingLibrary& f) {
             // Neither option cancels the other: 1 and 2 are combined to 3 and passed on.
             EXPECT_EQ(EraseModesAndFlags(f),
                       (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 3}}));
         }},
        {"erase fails",
         {"--erase", "--drivename", "V", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_eraseResult = 1; },
         EXITCODE_ERROR_ERASING_CDRW,
         "Erasing disc. This will take 12 seconds.\nThere was an error erasing CDRW!\n",
         nullptr},
        {"library error text",
         {"--eject", "--drivename", "D", "--no_error_log"},
         [](FakeRecordingLibrary& f)
         {
             f.m_ejectResult = 1;
             // The engine adds the full stop after the library's text.
             f.m_lastError = "The tray is blocked";
         },
         EXITCODE_EJECT_FAILED,
         "Eject/Load failed!\nNeroAPI reports: The tray is blocked.\n",
         nullptr},
        {"empty library error text",
         {"--eject", "--drivename", "D", "--no_error_log"},
         [](FakeRecordingLibrary& f)
         {
             f.m_ejectResult = 1;
             // An empty text leaves out the whole "NeroAPI reports" line.
             f.m_lastError = "";
         },
         EXITCODE_EJECT_FAILED,
         "Eject/Load failed!\n",
         nullptr},
        {"success never reports the library's text",
         {"--eject", "--drivename", "D", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_lastError = "stale"; },
         EXITCODE_OK,
         "Ok.\n",
         nullptr},
        {"unknown command step never runs without a drive",
         {"--cdinfo", "--drivename", "nothing", "--no_error_log"},
         nullptr,
         EXITCODE_DRIVE_NOT_FOUND,
         "Drive 'nothing' not found, available are:\n" + kListText + "\nDrive was not found!\n",
         nullptr},
        {"version",
         {"--version", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         "Ledgerly burn engine version 1.0.0.0\nNero API version 6.3.1.4\n\nOk.\n",
         [](const FakeRecordingLibrary& f) { EXPECT_EQ(f.m_initCalls, 0); }},
    };
    for (const FrameRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Destroys the old fake before the next one is built. Assigning the new one directly would
        // construct it while the old one still existed.
        m_fake.reset();
        m_fake = std::make_unique<FakeRecordingLibrary>();
        SetUp();
        if (row.setUp)
            row.setUp(*m_fake);
        EXPECT_EQ(Run(row.arguments), row.code);
        EXPECT_EQ(m_output, row.output);
        if (row.check)
            row.check(*m_fake);
        // Holds for the failing rows as well: one closing call is expected even if initialising
        // failed or, as for --version, never took place.
        ExpectReleased();
        if (row.code == EXITCODE_MISSING_DRIVENAME)
        {
            // The drive name is checked before the drives are listed, so the marker from SetUp is
            // still in place.
            EXPECT_EQ(g_wizardState.m_strDriveList, "untouched");
        }
    }
}

TEST_F(RunEngineTest, UnknownDriveListsTheDrivesAndFails)
{
    EXPECT_EQ(Run({"--eject", "--drivename", "Z:", "--no_error_log"}), EXITCODE_DRIVE_NOT_FOUND);
    // A failed lookup still fills the wizard's list, so the caller can offer the drives that do
    // exist.
    EXPECT_EQ(g_wizardState.m_strDriveList, kListText);
    EXPECT_EQ(m_output,
              "Drive 'Z:' not found, available are:\n" + kListText + "\nDrive was not found!\n");
    EXPECT_TRUE(m_fake->m_ejectCalls.empty());
    ExpectReleased();
}

TEST_F(RunEngineTest, MissingFunctionsGiveTheirFailureValues)
{
    // Each row names the functions the fake withholds, the command to run and the exit code. A
    // missing function has to act like a failing call; without the erasing-time question, for
    // example, the result is the same as with no disc inserted.
    const std::vector<std::tuple<std::set<std::string>, std::vector<std::string>, int>> rows = {
        {{"NeroInit"}, {"--listdrives", "--no_error_log"}, EXITCODE_INTERNAL_ERROR},
        {{"NeroGetAvailableDrivesEx"},
         {"--listdrives", "--no_error_log"},
         EXITCODE_ERROR_OBTAINING_AVAILABLE_DRIVES},
        {{"NeroOpenDevice"},
         {"--eject", "--drivename", "V", "--no_error_log"},
         EXITCODE_ERROR_OPENING_DRIVE},
        {{"NeroEjectLoadCD"},
         {"--eject", "--drivename", "V", "--no_error_log"},
         EXITCODE_EJECT_FAILED},
        {{"NeroGetCDRWErasingTime"},
         {"--erase", "--drivename", "V", "--no_error_log"},
         EXITCODE_NO_CD_INSERTED},
        // Without the version call's newer form the older one answers.
        {{"NeroSetExpectedAPIVersionEx"}, {"--listdrives", "--no_error_log"}, EXITCODE_OK},
        {{"NeroSetExpectedAPIVersionEx", "NeroSetExpectedAPIVersion"},
         {"--listdrives", "--no_error_log"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND},
    };
    for (const auto& [missing, arguments, code] : rows)
    {
        std::string names;
        for (const std::string& name : missing)
            names += name + " ";
        SCOPED_TRACE(names);
        m_fake.reset();
        m_fake = std::make_unique<FakeRecordingLibrary>(missing);
        SetUp();
        EXPECT_EQ(Run(arguments), code);
        // Only the row without either version function ends before the point from which the
        // library has to be closed.
        ExpectReleased(code == EXITCODE_NEROAPI_DLL_NOT_FOUND ? 0 : 1);
    }
    // Kept apart from the table because the printed text matters here: a missing version query is
    // reported, yet the command still succeeds.
    m_fake.reset();
    m_fake = std::make_unique<FakeRecordingLibrary>(std::set<std::string>{"NeroGetAPIVersionEx"});
    SetUp();
    EXPECT_EQ(Run({"--version", "--no_error_log"}), EXITCODE_OK);
    EXPECT_EQ(m_output, "Ledgerly burn engine version 1.0.0.0\n"
                        "Could not retrieve version information from NeroAPI!\nOk.\n");
}

TEST_F(RunEngineTest, VersionRefusedUnloadsAndFailsSilently)
{
    // The library is found and loaded but turns down the requested version, so it must be unloaded
    // again without being initialised or closed.
    m_fake->m_acceptVersion = 0;
    EXPECT_EQ(Run({"--listdrives", "--no_error_log"}), EXITCODE_NEROAPI_DLL_NOT_FOUND);
    EXPECT_EQ(m_output, "");
    EXPECT_EQ(m_fake->m_initCalls, 0);
    ExpectReleased(0);
}

TEST_F(RunEngineTest, EmptyRegistryEndsWith3AndNoMessage)
{
    // Takes the place of the fixture's registry for the rest of this test, so no library can be
    // found.
    PrivateRegistry empty;
    EXPECT_EQ(Run({"--listdrives", "--no_error_log"}), EXITCODE_NEROAPI_DLL_NOT_FOUND);
    EXPECT_EQ(m_output, "");
    EXPECT_FALSE(std::filesystem::exists("neroerr.txt"));
    EXPECT_EQ(m_fake->m_versionExCalls, 0);
    EXPECT_EQ(m_fake->m_doneCalls, 0);
}

TEST_F(RunEngineTest, FailedParseEndsWith1WithoutResultMessageOrLog)
{
    EXPECT_EQ(Run({"--drivename", "D"}), EXITCODE_BAD_USAGE);
    EXPECT_EQ(m_output.find("Bad usage!"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // output begins and allows more text after it.
    EXPECT_EQ(m_output.rfind("No command was specified!\n", 0), 0u);
    // This run did not pass --no_error_log, so the missing file shows that the failed parse itself
    // prevents the log.
    EXPECT_FALSE(std::filesystem::exists("neroerr.txt"));
    EXPECT_EQ(m_fake->m_versionExCalls, 0) << "the library is not loaded";
}

TEST_F(RunEngineTest, ErrorLogFile)
{
    m_fake->m_errorLog = "line one\nline two\n";
    EXPECT_EQ(Run({"--listdrives"}), EXITCODE_OK);
    EXPECT_EQ(ReadFile("neroerr.txt"), "line one\nline two\n");
    EXPECT_EQ(m_fake->LiveMemory(), 0u);

    // The file of the first run is deliberately left in place, so an empty result proves that it
    // was overwritten.
    m_fake->m_errorLog.reset();
    EXPECT_EQ(Run({"--listdrives"}), EXITCODE_OK);
    EXPECT_TRUE(std::filesystem::exists("neroerr.txt"));
    EXPECT_EQ(ReadFile("neroerr.txt"), "") << "overwritten, empty without a log";

    // Removed so that the text read below can only come from the failing run.
    std::filesystem::remove("neroerr.txt");
    m_fake->m_initResult = 1;
    m_fake->m_errorLog = "init failed";
    EXPECT_EQ(Run({"--listdrives"}), EXITCODE_INTERNAL_ERROR);
    EXPECT_EQ(ReadFile("neroerr.txt"), "init failed") << "written whatever the value";

    // Removed again, or the earlier file would hide whether --no_error_log works. The failure set
    // above stays in force for this last run.
    std::filesystem::remove("neroerr.txt");
    EXPECT_EQ(Run({"--listdrives", "--no_error_log"}), EXITCODE_INTERNAL_ERROR);
    EXPECT_FALSE(std::filesystem::exists("neroerr.txt"));
}

TEST_F(RunEngineTest, TimeStampedErrorLogNames)
{
    m_fake->m_errorLog = "log";
    EXPECT_EQ(Run({"--listdrives", "--nero_log_timestamp"}), EXITCODE_OK);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // The private folder starts empty, so the log must be the only entry. The assertion also
    // guards the access to names[0].
    ASSERT_EQ(names.size(), 1u);
    const std::string& name = names[0];
    // The sample name stands for the layout: 7 characters of prefix, 14 digits of date and time,
    // and 4 of extension, 25 in all. Stopping here on a mismatch keeps substr(21) from throwing on
    // a short name.
    ASSERT_EQ(name.size(), std::string("neroerr20050131142305.txt").size()) << name;
    EXPECT_EQ(name.substr(0, 7), "neroerr");
    EXPECT_EQ(name.substr(21), ".txt");
    // The first character after the prefix that is not a digit must be the dot at 7 + 14 = 21.
    EXPECT_EQ(name.find_first_not_of("0123456789", 7), 21u);
    // Holds for the years 2000 to 2099.
    EXPECT_EQ(name.substr(7, 2), "20");
}

TEST_F(RunEngineTest, ResultLog)
{
    EXPECT_EQ(Run({"--eject", "--drivename", "V", "--no_error_log", "--error_log", "result.log"}),
              EXITCODE_OK);
    EXPECT_EQ(ReadFile("result.log"), "Ok.\n");
    EXPECT_EQ(m_output, "Ok.\n");

    // The second run writes to the same file with a longer message, and an exact comparison shows
    // that the earlier "Ok." is gone.
    m_fake->m_ejectResult = 1;
    m_fake->m_lastError = "jammed";
    EXPECT_EQ(Run({"--eject", "--drivename", "V", "--no_error_log", "--error_log", "result.log"}),
              EXITCODE_EJECT_FAILED);
    EXPECT_EQ(ReadFile("result.log"), "Eject/Load failed!\n") << "truncated; library text only "
                                                                 "printed";

    // A result log that cannot be created changes neither the exit code nor the printed messages.
    // The eject failure set above still applies.
    EXPECT_EQ(Run({"--eject", "--drivename", "V", "--no_error_log", "--error_log",
                   "no/such/folder/result.log"}),
              EXITCODE_EJECT_FAILED);
    EXPECT_EQ(m_output, "Eject/Load failed!\nNeroAPI reports: jammed.\n");
}

TEST_F(RunEngineTest, QuestionNeedingAPersonIsReportedAtTheEnd)
{
    // Asks for a disc through the dialog callback while the eject is under way, as the library
    // would in the middle of an operation.
    m_fake->m_duringEject = [](const NeroSettings& settings)
    {
        // The last argument carries the reason itself in the pointer's bits; it is not an address
        // to read from.
        settings.userDialog.callback(settings.userDialog.userData, DLG_WAITCD,
                                     reinterpret_cast<void*>(NERO_WAIT_INSERT_REWRITABLE));
    };
    // The fake's eject still succeeds, so the exit code stays OK and the unanswered question shows
    // only in the text printed before the result.
    EXPECT_EQ(Run({"--eject", "--drivename", "V", "--no_error_log", "--no_user_interaction"}),
              EXITCODE_OK);
    EXPECT_NE(m_output.find("\nERROR: The operation cannot be performed without user "
                            "interaction!\nOk.\n"),
              std::string::npos)
        << m_output;
    // The refused question requests an abort and the flag remains set after the run; TearDown
    // clears it.
    EXPECT_TRUE(g_bAbort);
    ExpectReleased();
    EXPECT_EQ(g_neroSettings.userDialog.userData, nullptr) << "no pointer to a finished run";
}

// The drive lookup on a list of its own.
class FindDriveTest : public ::testing::Test
{
protected:
    // The lookup needs only the drive list in m_run, so no registry, module or console is set up
    // here.
    FakeRecordingLibrary m_fake;
    EngineRun m_run;

    // Builds the run's drive list with the fake's allocator. The test that calls it must hand the
    // list back through FreeMem, and a second call would lose the first list.
    void Use(std::vector<FakeDrive> drives)
    {
        m_fake.m_drives = std::move(drives);
        m_run.m_pDriveList = m_fake.MakeDriveList();
    }
};

TEST_F(FindDriveTest, Table)
{
    // Entries 2 and 4 form the ambiguous case: one is named E, the other has the letter E.
    Use({{"HL-DT-ST DVDRAM", 'D'},
         {"Virtual CD Recorder   ", 'V'},
         {"E", 'X'},
         {"Image Recorder", 0},
         {"e", 'E'}});
    // Names match as a whole, ignoring case and trailing spaces, so "Virtual" finds nothing. A
    // single character may also match a letter. Entries are tried in list order: for "E", entries
    // 0 and 1 fail on both name and letter, and entry 2 matches by name before entry 4 is reached.
    const std::vector<std::pair<const char*, int>> rows = {
        {"D", 0},
        {"d", 0},
        {"v", 1},
        {"Virtual CD Recorder", 1},
        {"virtual cd recorder      ", 1},
        {"HL-DT-ST DVDRAM  ", 0},
        {"E", 2}, // name of entry 2 comes before the letter of entry 4
        {"x", 2},
        {"image recorder", 3},
        {"?", -1}, // no letter is no match for "?"
        {"", -1},
        {"Z", -1},
        {"DD", -1},
        {"Virtual", -1},
    };
    for (const auto& [name, index] : rows)
        EXPECT_EQ(FindDrive(m_run, name), index) << '"' << name << '"';
    // A null name is accepted and counts as not found.
    EXPECT_EQ(FindDrive(m_run, nullptr), -1);
    m_fake.FreeMem(m_run.m_pDriveList);
    // Cleared after freeing so that the next lookup sees no list at all, which must give -1,
    // instead of following a pointer to freed memory.
    m_run.m_pDriveList = nullptr;
    EXPECT_EQ(FindDrive(m_run, "D"), -1);
}

TEST_F(FindDriveTest, LetterOfAnEarlierEntryWins)
{
    // The reverse of the case in the table: here the letter match comes first in the list, so it
    // wins over the exact name in entry 1.
    Use({{"Alpha", 'E'}, {"E", 'F'}});
    EXPECT_EQ(FindDrive(m_run, "E"), 0);
    EXPECT_EQ(FindDrive(m_run, "e "), 1) << "two characters: only the name can match";
    m_fake.FreeMem(m_run.m_pDriveList);
}

TEST_F(FindDriveTest, ListTextOfLongAndLetterlessNames)
{
    // Forty characters exceed the padding width, so the name must appear uncut and with no spaces
    // after it.
    const std::string longName(40, 'n');
    Use({{longName, 'G'}, {"Image Recorder", 0}});
    CapturedOutput output;
    ListDrives(m_run);
    EXPECT_EQ(g_wizardState.m_strDriveList,
              "G " + longName + "\n? Image Recorder                 \n");
    // The printed copy has one more line break than the stored one, which gives the blank line
    // before the result message in a full run.
    EXPECT_EQ(output.Text(), g_wizardState.m_strDriveList + "\n");
    m_fake.FreeMem(m_run.m_pDriveList);
}

} // namespace
