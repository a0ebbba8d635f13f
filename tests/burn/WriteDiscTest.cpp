// The write command against a stand-in recording library: burn flags, result mapping, the
// write records of each burn kind, release of everything on every path, and the estimate.

#include "burn/WriteDisc.h"
#include "burn/BurnFlags.h"
#include "burn/BurnProgress.h"
#include "burn/Exitcode.h"
#include "TempFolder.h"
#include "state/WizardState.h"
#include "support/FakeRecordingLibrary.h"
#include "support/write-WriteTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using write_test::CapturedOutput;
using write_test::ParsedRun;
using testsupport::TempFolder;

// Joins fixed arguments with ones computed at run time, such as a path in the temporary folder.
// The order is kept, which matters because file specifications follow the option they belong to.
std::vector<std::string> Vector(std::initializer_list<std::string> head,
                                std::initializer_list<std::string> tail = {})
{
    std::vector<std::string> all(head);
    all.insert(all.end(), tail);
    return all;
}

// The plain command gives 0x8A and each row shows what one switch changes. Not all of them add a
// bit: --tao removes 0x08 and --enable_abort removes 0x80, while --real swaps 0x02 for 0x04. The
// last row combines them: 0x8A becomes 0x8C, then 0x84, then 0x04. A value of 0 for
// --speed_in_kbps still sets 0x800, because the presence of the option counts, and --speed changes
// no flag at all.
TEST(ComputeBurnFlagsTest, EachSwitchSetsItsBit)
{
    // A complete minimal command, needed because the flags are computed from parsed options. The
    // file is never looked up here, so its name can be anything.
    const std::vector<std::string> iso = {"--write", "--drivename", "X", "--iso", "V", "f"};
    const struct
    {
        std::vector<std::string> extra;
        std::uint32_t flags;
    } cases[] = {
        {{}, 0x8A},
        {{"--real"}, 0x8C},
        {{"--speedtest"}, 0x8B},
        {{"--tao"}, 0x82},
        {{"--close_session"}, 0x9A},
        {{"--cd_text"}, 0xAA},
        {{"--underrun_prot"}, 0xCA},
        {{"--enable_abort"}, 0x0A},
        {{"--detect_non_empty_cdrw"}, 0x18A},
        {{"--disable_eject"}, 0x28A},
        {{"--verify"}, 0x48A},
        {{"--speed_in_kbps", "0"}, 0x88A},
        {{"--speed", "8"}, 0x8A},
        {{"--dvd_high_compatibility"}, 0x108A},
        {{"--japanese_cd_text"}, 0x208A},
        {{"--booktype_dvdrom"}, 0x408A},
        {{"--no_booktype_change"}, 0x808A},
        {{"--real", "--tao", "--enable_abort"}, 0x04},
    };
    for (const auto& row : cases)
    {
        std::vector<std::string> arguments = iso;
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        // The first row has no extra switch, and calling front on an empty vector is undefined, so
        // that row gets a fixed label.
        SCOPED_TRACE(arguments.size() > iso.size() ? row.extra.front() : "plain");
        // A new object for each row, so that switches of one row cannot leak into the next.
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(arguments));
        EXPECT_EQ(ComputeBurnFlags(parsed.m_run.m_options), row.flags);
    }
}

// The codes are not a simple offset: 1 to 5 map to 13 to 17, but 6 gives 30 and 7 gives 32. Any
// other result, negative ones included, becomes 2, so an unknown library value is never reported
// as success.
TEST(MapBurnResultTest, EveryLibraryResultHasItsCode)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},  {1, 13}, {2, 14}, {3, 15}, {4, 16},   {5, 17},
        {6, 30}, {7, 32}, {8, 2},  {-1, 2}, {1000, 2},
    };
    for (const auto& [burn, exitcode] : cases)
    {
        SCOPED_TRACE(burn);
        EXPECT_EQ(MapBurnResult(burn), exitcode);
    }
}

// A project folder and the wizard's own write vector for it.
class ProjectWriteTest : public ::testing::Test
{
protected:
    // Two files, one of them in a subfolder, so that the recursive search has something to descend
    // into and the track needs more than one item.
    void SetUp() override
    {
        m_project = m_tree.MakeFolder("TAXES");
        m_tree.Write("TAXES/2024.pdf", "pdf");
        m_tree.Write("TAXES/receipts/may.pdf", "may");
    }
    // Builds the command for the project folder. Without --real the same command runs as a
    // simulation, which shows only in the burn flags.
    std::vector<std::string> ProgramVector(bool real) const
    {
        std::vector<std::string> arguments = {"--write", "--drivename", "Virtual"};
        if (real)
            arguments.push_back("--real");
        for (const char* text : {"--iso", "TAXES"})
            arguments.push_back(text);
        // The pattern is handed over unexpanded; the engine does the matching itself.
        arguments.push_back(m_project + "/*.*");
        arguments.push_back("--recursive");
        arguments.push_back("--no_error_log");
        return arguments;
    }
    // Tells whether the items, tracks, progress record and copies obtained from the fake have all
    // been given back. The checks are non-fatal, so a leak of one kind does not hide another. It
    // suits successful and failed burns alike.
    void ExpectEverythingReleased() const
    {
        EXPECT_EQ(m_fake.LiveItems(), 0);
        EXPECT_EQ(m_fake.LiveTracks(), 0);
        EXPECT_EQ(m_fake.LiveProgress(), 0);
        EXPECT_EQ(m_fake.m_unreleasedCopies, 0);
    }

    // The folder, the fake and the output capture last for the whole test, so a loop has to clear
    // the recorded calls or text itself.
    TempFolder m_tree;
    std::string m_project;
    FakeRecordingLibrary m_fake;
    CapturedOutput m_output;
};

// Follows one command from its arguments to the record the library receives, both for a real burn
// and for a simulation.
TEST_F(ProjectWriteTest, ProgramVectorBurnsOneIsoTrackWithTheProgramsFlags)
{
    for (const bool real : {true, false})
    {
        SCOPED_TRACE(real);
        // The fake keeps its records across passes, and the size checks below expect exactly one
        // of each.
        m_fake.m_burns.clear();
        m_fake.m_tracks.clear();
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(ProgramVector(real)));
        // An arbitrary non-null value that is only compared, never dereferenced. It shows that the
        // burn uses the device of the run.
        auto* device = reinterpret_cast<NeroDeviceHandle>(0x1234);
        parsed.m_run.m_hDevice = device;
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);

        ASSERT_EQ(m_fake.m_tracks.size(), 1u);
        EXPECT_EQ(m_fake.m_tracks[0].volumeName, "TAXES");
        EXPECT_EQ(m_fake.m_tracks[0].flags, NCITEF_USE_JOLIET);
        ASSERT_EQ(m_fake.m_burns.size(), 1u);
        const neroapi_fake::BurnRequest& burn = m_fake.m_burns[0];
        EXPECT_EQ(burn.device, device);
        EXPECT_EQ(burn.compilationType, NERO_ISO_AUDIO_CD);
        // The same values as in the flag table: 0x8C with --real and 0x8A without.
        EXPECT_EQ(burn.flags, real ? 0x8Cu : 0x8Au);
        // No speed was given, so 0 is passed on; the engine does not choose a speed of its own.
        EXPECT_EQ(burn.speed, 0u);
        EXPECT_TRUE(burn.hadProgress);
        EXPECT_TRUE(burn.hadIsoTrack);
        // Counts audio tracks only. The data track is reported separately by hadIsoTrack.
        EXPECT_EQ(burn.trackCount, 0u);
        EXPECT_EQ(burn.mediaType, 0u);
        EXPECT_EQ(burn.cdExtra, 0);
        EXPECT_EQ(burn.cdStamp, nullptr);
        // The text the fake records for a run without --artist, which keeps an absent artist apart
        // from an empty one.
        EXPECT_EQ(burn.artist, "<null>");
        ExpectEverythingReleased();
    }
}

// Runs the result mapping through a complete burn. 42 stands for any result the engine does not
// know and ends as an internal error.
TEST_F(ProjectWriteTest, BurnResultsBecomeExitcodes)
{
    for (const auto& [burn, exitcode] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {NEROAPI_BURN_FAILED, EXITCODE_BURN_FAILED},
             {NEROAPI_BURN_USER_ABORT, EXITCODE_USER_ABORTED},
             {NEROAPI_BURN_FUNCTION_NOT_ALLOWED, EXITCODE_FUNCTION_NOT_ALLOWED},
             {42, EXITCODE_INTERNAL_ERROR}})
    {
        SCOPED_TRACE(burn);
        m_fake.m_burnResult = burn;
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(ProgramVector(true)));
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), exitcode);
        // A failed burn must clean up as thoroughly as a successful one, so this is checked for
        // each result and not just once at the end.
        ExpectEverythingReleased();
    }
}

// The wizard's page shows the last phase that has a known name. Later callbacks still print to the
// output but must not replace it.
TEST_F(ProjectWriteTest, FailedBurnLeavesTheLastAnnouncedPhaseForThePage)
{
    m_fake.m_burnResult = NEROAPI_BURN_FAILED;
    // The fake runs this during the burn, calling back through the progress record just as the
    // real library would, with the engine's own userData.
    m_fake.m_burnScript = [](NeroProgress* progress)
    {
        progress->setMajorPhaseCallback(progress->userData, NERO_PHASE_START_WRITE, nullptr);
        progress->progressCallback(progress->userData, 40);
        progress->addLogLineCallback(progress->userData, NERO_TEXT_STOP, "Write error");
        progress->setMajorPhaseCallback(progress->userData, NERO_PHASE_FAIL_WRITE, nullptr);
        // Phase 7 has no name. It is printed as unknown, yet the stored text stays on the failure
        // announced just before it.
        progress->setMajorPhaseCallback(progress->userData, 7, nullptr);
        progress->disableAbortCallback(progress->userData, 0);
    };
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse(ProgramVector(true)));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_BURN_FAILED);
    // This is process-wide state that outlives the call, which is how the page can still read the
    // phase after WriteDisc has returned.
    EXPECT_EQ(g_wizardState.m_strEngineText, "PHASE: Fail write");
    const std::string& text = m_output.Text();
    // Substring searches, because other output surrounds these pieces. Percentages are padded to
    // three digits, so 40 appears as 040.
    EXPECT_NE(text.find("    PHASE: Start write"), std::string::npos);
    EXPECT_NE(text.find("040% "), std::string::npos);
    EXPECT_NE(text.find("[#] Write error"), std::string::npos);
    EXPECT_NE(text.find("    PHASE: unknown"), std::string::npos);
    EXPECT_NE(text.find("[i] The current process cannot be interrupted\n"), std::string::npos);
    ExpectEverythingReleased();
}

// A folder that exists but holds nothing is not an error. The burn still takes place, with no data
// track and no audio tracks, unlike the missing folder in the next test.
TEST_F(ProjectWriteTest, EmptyProjectBurnsWithoutAnIsoTrack)
{
    TempFolder other;
    const std::string empty = other.MakeFolder("EMPTY");
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--real", "--iso", "EMPTY",
                              empty + "/*.*", "--recursive", "--no_error_log"}));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    EXPECT_TRUE(m_fake.m_tracks.empty());
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    EXPECT_FALSE(m_fake.m_burns[0].hadIsoTrack);
    EXPECT_EQ(m_fake.m_burns[0].trackCount, 0u);
}

// Each block stops at a different stage of building the compilation, and none may reach the burn.
// They share one fake, so the final checks cover all three.
TEST_F(ProjectWriteTest, CompilationFailuresSkipTheBurn)
{
    {
        SCOPED_TRACE("missing project folder");
        ParsedRun parsed;
        const std::string missing = m_tree.Path() + "/NOPE/*.*";
        ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--real", "--iso", "NOPE", missing,
                                  "--recursive", "--no_error_log"}));
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(),
                  EXITCODE_FILE_NOT_FOUND);
        // Compares the entire captured output. This block therefore has to come first, or the
        // output would have to be cleared before it.
        EXPECT_EQ(m_output.Text(),
                  "File specification '" + missing + "' resulted in no matches!\n");
    }
    {
        SCOPED_TRACE("track refused");
        m_fake.m_refuseTrack = true;
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(ProgramVector(true)));
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(),
                  EXITCODE_FAILED_TO_CREATE_ISO_TRACK);
        // Must be undone, otherwise the next block would still have its track refused and could
        // not show the memory error on its own.
        m_fake.m_refuseTrack = false;
    }
    {
        SCOPED_TRACE("out of item records");
        // One item record succeeds and the next one fails. The list is then half built, and the
        // part that already exists has to be released.
        m_fake.FailItemsAfter(1);
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(ProgramVector(true)));
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(),
                  EXITCODE_OUT_OF_MEMORY);
    }
    // Reached after all three failures: no burn was started, and nothing obtained on the way is
    // still held.
    EXPECT_TRUE(m_fake.m_burns.empty());
    ExpectEverythingReleased();
}

// Progress is an extra and not a condition. If the library returns no record, the burn goes ahead
// without callbacks and still succeeds.
TEST_F(ProjectWriteTest, BurnRunsWithoutProgressWhenTheLibraryGivesNone)
{
    m_fake.m_refuseProgress = true;
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse(ProgramVector(true)));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    EXPECT_FALSE(m_fake.m_burns[0].hadProgress);
}

// Default options select neither files, an image nor a video disc. WriteDisc reports that as an
// internal error and does not call the library's burn.
TEST(WriteDiscLibraryTest, NoBurnKindIsAnInternalError)
{
    FakeRecordingLibrary fake;
    EngineRun run;
    EXPECT_EQ(WriteDisc(run, run.m_options).GetCode(), EXITCODE_INTERNAL_ERROR);
    EXPECT_TRUE(fake.m_burns.empty());
}

// The fake is told at construction which function to leave out, so this test creates its own
// instead of using the fixture. The track has been built by the time the gap matters, so the items
// and the track must still be released.
TEST(WriteDiscLibraryTest, MissingBurnFunctionIsAnInternalError)
{
    TempFolder tree;
    tree.Write("P/a.pdf");
    FakeRecordingLibrary fake({"NeroBurn"});
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--real", "--iso", "P",
                              tree.Path() + "/P/*.*", "--recursive"}));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_INTERNAL_ERROR);
    EXPECT_EQ(fake.LiveItems(), 0);
    EXPECT_EQ(fake.LiveTracks(), 0);
}

// Gives each text field a different short value, so that two swapped fields cannot go unnoticed.
// The order in the command differs in places from daily use, but each value must land in its own
// slot.
TEST_F(ProjectWriteTest, DescriptorsArtistAndDvdReachTheRecords)
{
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse(Vector({"--write",
                                     "--drivename",
                                     "X",
                                     "--real",
                                     "--dvd",
                                     "--cdextra",
                                     "--artist",
                                     "A",
                                     "--title",
                                     "T",
                                     "--media_type",
                                     "media_cdr",
                                     "--speed",
                                     "4",
                                     "--system_identifier",
                                     "S",
                                     "--volume_set",
                                     "VS",
                                     "--publisher",
                                     "P",
                                     "--data_preparer",
                                     "D",
                                     "--application",
                                     "AP",
                                     "--copyright",
                                     "C",
                                     "--abstract",
                                     "AB",
                                     "--bibliographic",
                                     "B",
                                     "--use_rockridge",
                                     "--iso-no-joliet",
                                     "--iso",
                                     "VOL"},
                                    {m_project + "/*.*", "--recursive"})));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    ASSERT_EQ(m_fake.m_tracks.size(), 1u);
    // Exact equality shows two effects at once: Rock Ridge was added, and Joliet, which an
    // ordinary project has by default, was taken away.
    EXPECT_EQ(m_fake.m_tracks[0].flags, NCITEF_USE_ROCKRIDGE);
    EXPECT_EQ(m_fake.m_tracks[0].descriptors,
              (std::vector<std::string>{"S", "VS", "P", "D", "AP", "C", "AB", "B"}));
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    // The explicit medium type and --dvd are combined with a bitwise or; neither replaces the
    // other.
    EXPECT_EQ(m_fake.m_burns[0].mediaType, MEDIA_CDR | MEDIA_DVD_ANY);
    EXPECT_EQ(m_fake.m_burns[0].artist, "A");
    EXPECT_EQ(m_fake.m_burns[0].title, "T");
    EXPECT_EQ(m_fake.m_burns[0].cdExtra, 1);
    EXPECT_EQ(m_fake.m_burns[0].speed, 4u);
}

// Works with single files instead of a project folder. It also serves the image, video, freestyle
// and estimate tests, which need the same three helpers.
class AudioWriteTest : public ::testing::Test
{
protected:
    TempFolder m_tree;
    FakeRecordingLibrary m_fake;
    CapturedOutput m_output;
};

// The extension decides who reads the audio. For PCM the engine delivers the bytes through a
// callback, while wav and mp3 are handed over by path. The four-byte stub files are enough because
// the engine does not inspect their content, and .WAV shows that case is ignored.
TEST_F(AudioWriteTest, PcmIsFedByTheEngineAndOtherFormatsByTheLibrary)
{
    // One full block of 2352 bytes and 10 more, which forces a second, partial block: 2362 bytes
    // of sound become 4704 on the disc, the last 2342 of them zeros.
    const std::string pcm = m_tree.Write("one.pcm", std::string(2352 + 10, 'p'));
    const std::string wav = m_tree.Write("two.WAV", "RIFF");
    const std::string mp3 = m_tree.Write("three.mp3", "ID3");
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--audio", pcm, wav, mp3}));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    const neroapi_fake::BurnRequest& burn = m_fake.m_burns[0];
    EXPECT_FALSE(burn.hadIsoTrack);
    ASSERT_EQ(burn.audioTracks.size(), 3u);
    // Only the first track gets the pause of 150 blocks; the second one follows without any.
    EXPECT_EQ(burn.audioTracks[0].pauseBlocks, 150u);
    EXPECT_EQ(burn.audioTracks[0].sourceKind, NERO_AUDIO_SOURCE_CALLBACK);
    // The partial last block is completed with silence.
    EXPECT_EQ(burn.audioTracks[0].lengthBytes, 2u * 2352);
    EXPECT_EQ(burn.audioTracks[0].data, std::string(2352 + 10, 'p') + std::string(2352 - 10, '\0'));
    EXPECT_EQ(burn.audioTracks[1].pauseBlocks, 0u);
    EXPECT_EQ(burn.audioTracks[1].sourceKind, NERO_AUDIO_SOURCE_FILE);
    EXPECT_EQ(burn.audioTracks[1].sourcePath, wav);
    EXPECT_EQ(burn.audioTracks[2].sourcePath, mp3);
}

// The extension is checked before the file is touched: song.ogg does not exist either, yet the
// message is about its type. A folder named like a PCM file can be opened but has no length, which
// gives the fourth error its own code.
TEST_F(AudioWriteTest, AudioFileFailures)
{
    const std::string folder = m_tree.MakeFolder("folder.pcm");
    const struct
    {
        std::string file;
        std::int32_t code;
        std::string message;
    } cases[] = {
        {m_tree.Path() + "/song.ogg", EXITCODE_UNKNOWN_FILE_TYPE,
         "Unknown file type '" + m_tree.Path() + "/song.ogg'\n"},
        {m_tree.Path() + "/noextension", EXITCODE_UNKNOWN_FILE_TYPE,
         "Unknown file type '" + m_tree.Path() + "/noextension'\n"},
        {m_tree.Path() + "/missing.pcm", EXITCODE_ERROR_OPENNING_FILE,
         "Cannot open source file " + m_tree.Path() + "/missing.pcm\n"},
        {folder, EXITCODE_ERROR_DETERMINING_LENGTH_OF_FILE,
         "Cannot determine length of file " + folder + "\n"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.file);
        // The message is compared as a whole, so text from the previous row has to go first.
        m_output.Clear();
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--audio", row.file}));
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), row.code);
        EXPECT_EQ(m_output.Text(), row.message);
    }
    // Holds for all rows together: no failure may lead to a burn or leave an item behind.
    EXPECT_TRUE(m_fake.m_burns.empty());
    EXPECT_EQ(m_fake.LiveItems(), 0);
}

// A file named before --iso becomes an audio track even without --audio, and what follows the
// volume name goes into the data track. The PCM file is exactly one block long, so no silence is
// added and its length stays 2352.
TEST_F(AudioWriteTest, IsoAndAudioShareOneDisc)
{
    const std::string data = m_tree.Write("data/readme.txt", "r");
    const std::string pcm = m_tree.Write("a.pcm", std::string(2352, 'a'));
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse(
        {"--write", "--drivename", "X", pcm, "--iso", "MIX", m_tree.Path() + "/data/*"}));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    EXPECT_TRUE(m_fake.m_burns[0].hadIsoTrack);
    ASSERT_EQ(m_fake.m_burns[0].audioTracks.size(), 1u);
    EXPECT_EQ(m_fake.m_burns[0].audioTracks[0].lengthBytes, 2352u);
}

// The image path is passed on as it is; the file does not exist, and the engine does not check.
// The media mask is 0 unless --dvd is given, and the flags are the usual 0x8C of a real burn.
TEST_F(AudioWriteTest, ImageBurnCarriesTheFileAndTheMediaMask)
{
    for (const bool dvd : {false, true})
    {
        SCOPED_TRACE(dvd);
        m_fake.m_burns.clear();
        ParsedRun parsed;
        std::vector<std::string> arguments = {"--write", "--drivename", "X",
                                              "--real",  "--image",     "/images/disc.iso"};
        if (dvd)
            arguments.push_back("--dvd");
        ASSERT_TRUE(parsed.Parse(arguments));
        EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
        ASSERT_EQ(m_fake.m_burns.size(), 1u);
        EXPECT_EQ(m_fake.m_burns[0].compilationType, NERO_BURN_IMAGE);
        EXPECT_EQ(m_fake.m_burns[0].imagePath, "/images/disc.iso");
        EXPECT_EQ(m_fake.m_burns[0].mediaType, dvd ? MEDIA_DVD_ANY : 0u);
        EXPECT_EQ(m_fake.m_burns[0].flags, 0x8Cu);
    }
}

// The extension sets the item kind, 0 for the moving pictures a.MPG and c.avi and 1 for the still
// b.jpeg, again ignoring case. Items keep the order of the command line.
TEST_F(AudioWriteTest, VideoCdItemsByExtension)
{
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--svideocd", "--video_resolution",
                              "ntsc", "a.MPG", "b.jpeg", "c.avi"}));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    const neroapi_fake::BurnRequest& burn = m_fake.m_burns[0];
    EXPECT_EQ(burn.compilationType, NERO_VIDEO_CD);
    EXPECT_EQ(burn.superVideoCD, 1);
    EXPECT_EQ(burn.ntsc, 1);
    EXPECT_EQ(burn.items, (std::vector<std::pair<std::int32_t, std::string>>{
                              {0, "a.MPG"}, {1, "b.jpeg"}, {0, "c.avi"}}));

    // Clears the text of the first burn, since the refusal is compared exactly. There the first
    // item is acceptable and only the second is unknown, yet the whole command fails.
    m_output.Clear();
    ParsedRun refused;
    ASSERT_TRUE(refused.Parse({"--write", "--drivename", "X", "--videocd", "a.mpg", "b.txt"}));
    EXPECT_EQ(WriteDisc(refused.m_run, refused.m_run.m_options).GetCode(),
              EXITCODE_UNKNOWN_FILE_TYPE);
    EXPECT_EQ(m_output.Text(), "Unknown file type 'b.txt'\n");
}

// Each freestyle option takes the one file after it and keeps that file's mode. A specification
// without such an option goes into the data track, so this disc ends up with two items and an ISO
// track.
TEST_F(AudioWriteTest, FreestyleTracksKeepTheirModes)
{
    const std::string data = m_tree.Write("iso/x.txt", "x");
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse({"--write", "--drivename", "X", "--freestyle_mode2", "m2.bin",
                              "--freestyle_audio", "a.pcm", m_tree.Path() + "/iso/*"}));
    EXPECT_EQ(WriteDisc(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
    ASSERT_EQ(m_fake.m_burns.size(), 1u);
    EXPECT_EQ(m_fake.m_burns[0].compilationType, NERO_FREESTYLE_CD);
    EXPECT_TRUE(m_fake.m_burns[0].hadIsoTrack);
    EXPECT_EQ(m_fake.m_burns[0].items,
              (std::vector<std::pair<std::int32_t, std::string>>{{FREESTYLE_MODE2, "m2.bin"},
                                                                 {FREESTYLE_AUDIO, "a.pcm"}}));
    EXPECT_EQ(m_fake.LiveItems(), 0);
    EXPECT_EQ(m_fake.LiveTracks(), 0);
}

// An estimate builds the same track as a burn, asks the library for its size and needs neither
// --write nor a drive name. The exact size is requested by default: --estimate_no_data adds a flag
// to it, while --estimate_no_exact_size alone leaves 0.
TEST_F(AudioWriteTest, EstimatePrintsTheLibrarysSizeWithTheChosenFlags)
{
    m_tree.Write("p/a.pdf", "a");
    const struct
    {
        std::vector<std::string> extra;
        std::uint32_t flags;
    } cases[] = {
        {{}, NETS_EXACT_SIZE},
        {{"--estimate_no_fs_overhead"}, NETS_NO_FS_OVERHEAD | NETS_EXACT_SIZE},
        {{"--estimate_no_data"}, NETS_NO_DATA | NETS_EXACT_SIZE},
        {{"--estimate_no_exact_size"}, 0},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.flags);
        m_output.Clear();
        // Cleared on each pass, because the check below expects a single call carrying this row's
        // flags.
        m_fake.m_estimateFlags.clear();
        std::vector<std::string> arguments = {"--estimate", "--iso", "P", m_tree.Path() + "/p/*.*"};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(arguments));
        EXPECT_EQ(EstimateTrackSize(parsed.m_run, parsed.m_run.m_options).GetCode(), EXITCODE_OK);
        EXPECT_EQ(m_output.Text(), "Estimated track size: 1234 blocks\n");
        EXPECT_EQ(m_fake.m_estimateFlags, std::vector<std::uint32_t>{row.flags});
    }
    m_output.Clear();
    // The library reports failure through the size value itself. It must become an error code and
    // must not be printed as a number of blocks, so the output stays empty.
    m_fake.m_estimate = NETS_FAILED;
    ParsedRun failing;
    ASSERT_TRUE(failing.Parse({"--estimate", "--iso", "P", m_tree.Path() + "/p/*.*"}));
    EXPECT_EQ(EstimateTrackSize(failing.m_run, failing.m_run.m_options).GetCode(),
              EXITCODE_ERROR_DOING_ESTIMATION);
    EXPECT_EQ(m_output.Text(), "");
    // Covers the four successful estimates and the failed one: the track is built only for the
    // question and has to be released in either case.
    EXPECT_EQ(m_fake.LiveItems(), 0);
    EXPECT_EQ(m_fake.LiveTracks(), 0);
}

} // namespace
