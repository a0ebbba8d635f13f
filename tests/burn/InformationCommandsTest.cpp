/*
 * Runs whole command lines through the engine inside the test process, against a fake recording
 * library, and checks the exit code, the printed text and what the library was asked. Each row of
 * one table gives the arguments, prepares the fake, and says what to expect. The loop builds a new
 * fake, lets the row adjust it, runs the engine and then searches the captured output in order.
 * After every row, failed or not, it checks that memory and devices were given back and the
 * library session was closed once.
 */
#include "burn/Exitcode.h"
#include "burn/RunEngine.h"
#include "TempFolder.h"
#include "support/core-EngineTestEnvironment.h"
#include "support/FakeRecordingLibrary.h"
#include "support/questions-ScriptedConsole.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace core_fake;
using testsupport::TempFolder;

// One entry of a fake disc's table of contents. The braces zero the fields not set here, and every
// track belongs to session 1.
NeroTrackInfo Track(std::uint32_t number, std::int32_t type, std::uint32_t start,
                    std::uint32_t length)
{
    NeroTrackInfo track{};
    track.sessionNumber = 1;
    track.trackNumber = number;
    track.trackType = type;
    track.startBlock = start;
    track.lengthBlocks = length;
    return track;
}

struct Row
{
    const char* name;
    std::vector<std::string> arguments;
    // Null leaves the fake at its defaults, under which it offers no disc information and no audio
    // formats; several failure rows rest on just that.
    std::function<void(FakeRecordingLibrary&)> setUp;
    int code;
    std::vector<std::string> printed; // each must appear, in this order
    // Looks at the calls the fake recorded, after the run; null when code and output say enough.
    std::function<void(const FakeRecordingLibrary&)> check;
};

// The commands a person at the console may give; each prints what the library answers.
TEST(InformationCommands, Table)
{
    PrivateRegistry registry(PrivateRegistry::NamingFolder(FakeModuleFolder()));
    TempFolder work;
    WorkingFolder cwd(work.Path());
    ScriptedConsole console;
    console.m_bInputTerminal = false;
    ScopedConsole scoped(console);

    // The tracks follow each other without a gap: 0+300=300, 300+450=750. The third is a data
    // track, which the row "read a data track" needs in order to fail. The rows capture this disc
    // by reference, so it has to outlive them.
    const neroapi_fake::DiscInfo audioDisc{MEDIA_CDRW,
                                               1000,
                                               {Track(1, NERO_TRACK_AUDIO, 0, 300),
                                                Track(2, NERO_TRACK_AUDIO, 300, 450),
                                                Track(3, NERO_TRACK_DATA_MODE1, 750, 99)}};
    const std::vector<Row> rows = {
        {"disc information",
         {"--cdinfo", "--drivename", "V", "--no_error_log"},
         [&](FakeRecordingLibrary& f) { f.m_discInfo = audioDisc; },
         EXITCODE_OK,
         {"Medium type:          CD-RW (0x81)", "Free blocks:          1000",
          "Tracks:               3", "audio", "data mode 1", "Ok.\n"},
         nullptr},
        {"no disc information",
         {"--cdinfo", "--drivename", "V", "--no_error_log"},
         nullptr,
         EXITCODE_ERROR_GETTING_CD_INFO,
         {"There was an error obtaining CD info!\n"},
         nullptr},
        {"image information needs no drive",
         {"--imageinfo", "disc.nrg", "--no_error_log"},
         [&](FakeRecordingLibrary& f) { f.m_discInfo = audioDisc; },
         EXITCODE_OK,
         {"Tracks:               3", "Ok.\n"},
         [](const FakeRecordingLibrary& f)
         {
             EXPECT_EQ(f.m_imageInfoPaths, std::vector<std::string>{"disc.nrg"});
             // An image is read from its file, so the run must succeed without looking for a drive
             // at all.
             EXPECT_TRUE(f.m_driveQueries.empty());
         }},
        {"image information fails",
         {"--imageinfo", "disc.nrg", "--no_error_log"},
         nullptr,
         EXITCODE_ERROR_GETTING_CD_INFO,
         {"There was an error obtaining CD info!\n"},
         nullptr},
        {"drive information",
         {"--driveinfo", "--drivename", "d", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         {"Drive letter:         D", "Device name:          Second drive", "Ok.\n"},
         nullptr},
        {"speeds",
         {"--get_speeds", "--drivename", "V", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         {"Read speeds:", "     8x   1200 KB/s", "Write speeds:", "    16x   2400 KB/s", "Ok.\n"},
         [](const FakeRecordingLibrary& f) {
             // Both lists of speeds are asked for, once each, 0 before 1.
             EXPECT_EQ(f.m_speedAccess, (std::vector<std::int32_t>{0, 1}));
         }},
        {"no speeds",
         {"--get_speeds", "--drivename", "V", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_speedsAvailable = false; },
         EXITCODE_ERROR_OPENING_DRIVE,
         {"not available", "There was an error while trying to access the drive!\n"},
         nullptr},
        {"audio formats",
         {"--listformats", "--no_error_log"},
         [](FakeRecordingLibrary& f)
         {
             f.m_audioFormats = std::vector<std::pair<std::string, std::string>>{
                 {".wav", "Wave audio"}, {".pcm", "Raw audio"}};
         },
         EXITCODE_OK,
         {".wav", "Wave audio", ".pcm", "Ok.\n"},
         nullptr},
        {"no audio formats",
         {"--listformats", "--no_error_log"},
         nullptr,
         EXITCODE_INTERNAL_ERROR,
         {"Internal error!\n"},
         nullptr},
        {"audio configuration",
         {"--internal", "--no_error_log"},
         nullptr,
         EXITCODE_OK,
         {"Ok.\n"},
         [](const FakeRecordingLibrary& f)
         {
             EXPECT_EQ(f.m_audioConfigured, 1);
             // The items made for the audio configuration must all have been deleted again.
             EXPECT_EQ(f.m_audioItemsLive, 0);
         }},
        {"no audio target",
         {"--internal", "--no_error_log"},
         [](FakeRecordingLibrary& f) { f.m_audioTargetAvailable = false; },
         EXITCODE_INTERNAL_ERROR,
         {"Internal error!\n"},
         nullptr},
        {"read two tracks",
         {"--read", "--drivename", "V", "--02", "two.wav", "--01", "one.PCM", "--read_speed",
          "1200", "--no_error_log"},
         [&](FakeRecordingLibrary& f) { f.m_discInfo = audioDisc; },
         EXITCODE_OK,
         {"Ok.\n"},
         [](const FakeRecordingLibrary& f)
         {
             // A fatal check, because the lines below index both calls.
             ASSERT_EQ(f.m_daeCalls.size(), 2u);
             // Tracks are extracted in the order of the arguments, not by number: --02 came first,
             // so the first call has track 2's start 300 and length 450.
             EXPECT_EQ(f.m_daeCalls[0].start, 300u);
             EXPECT_EQ(f.m_daeCalls[0].length, 450u);
             EXPECT_EQ(f.m_daeCalls[0].path, "two.wav");
             EXPECT_EQ(f.m_daeCalls[0].speed, 1200u);
             EXPECT_TRUE(f.m_daeCalls[0].hadProgress);
             // The file type is recognised without regard to case: .PCM is accepted, while .mp3 is
             // refused in a later row.
             EXPECT_EQ(f.m_daeCalls[1].path, "one.PCM");
         }},
        {"read a data track",
         {"--read", "--drivename", "V", "--03", "x.wav", "--no_error_log"},
         [&](FakeRecordingLibrary& f) { f.m_discInfo = audioDisc; },
         EXITCODE_TRACK_NOT_FOUND,
         {"Track was not found!\n"},
         nullptr},
        {"read into an unknown file type",
         {"--read", "--drivename", "V", "--01", "x.mp3", "--no_error_log"},
         [&](FakeRecordingLibrary& f) { f.m_discInfo = audioDisc; },
         EXITCODE_UNKNOWN_FILE_TYPE,
         {"Unknown file type 'x.mp3'\n", "File type is unknown!\n"},
         nullptr},
        {"extraction fails",
         {"--read", "--drivename", "V", "--01", "x.wav", "--no_error_log"},
         [&](FakeRecordingLibrary& f)
         {
             // The disc has to be present here; without it the run would already end with the
             // error about CD information and never reach the extraction.
             f.m_discInfo = audioDisc;
             f.m_daeResult = 1;
         },
         EXITCODE_DAE_FAILED,
         {"Digital audio extraction failed!\n"},
         nullptr},
        {"read without disc",
         {"--read", "--drivename", "V", "--01", "x.wav", "--no_error_log"},
         nullptr,
         EXITCODE_ERROR_GETTING_CD_INFO,
         {"There was an error obtaining CD info!\n"},
         nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Built inside the loop because only one fake may exist at a time: the previous row's must
        // be gone first. It also starts every count at zero.
        FakeRecordingLibrary fake;
        // Set before the row's setUp, so a row could still replace the drives.
        fake.m_drives = {{"Virtual CD Recorder (Disc Images)", 'V'}, {"Second drive", 'D'}};
        if (row.setUp)
            row.setUp(fake);
        // The pointers lead into the row's own strings, which stay put while the engine runs.
        std::vector<const char*> argv;
        for (const std::string& argument : row.arguments)
            argv.push_back(argument.c_str());
        // A new capture for each row, so the search below can't find text from an earlier run.
        CapturedOutput output;
        EXPECT_EQ(RunEngine(static_cast<int>(argv.size()), argv.data()), row.code);
        // Each search starts behind the previous match, which enforces the order: "Ok.\n" listed
        // last must come after the rest. A text that isn't found leaves the position alone, so
        // those after it are still checked.
        std::size_t at = 0;
        for (const std::string& text : row.printed)
        {
            const std::size_t found = output.Text().find(text, at);
            EXPECT_NE(found, std::string::npos) << text << "\n--- in:\n" << output.Text();
            if (found != std::string::npos)
                at = found + text.size();
        }
        if (row.check)
            row.check(fake);
        EXPECT_EQ(fake.LiveMemory(), 0u) << "disc information and lists freed";
        EXPECT_EQ(fake.LiveDevices(), 0);
        // The session must be ended exactly once on the failing paths too, neither left open nor
        // closed twice.
        EXPECT_EQ(fake.m_doneCalls, 1);
    }
}

} // namespace
