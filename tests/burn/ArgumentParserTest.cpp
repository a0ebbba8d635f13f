/*
 * Checks the burn engine's command line from three sides: what a vector of arguments sets in
 * EngineOptions, what the option table and error messages hold, and what the usage text shows and
 * how it is paged. Most parser cases are rows run through one loop, each with a fresh record, an
 * expected error code and a callback that reads the fields. A failed parse prints the usage, so
 * the same joined text serves as the reference for errors and for paging. The usage boxes are also
 * read back and compared with the option table, so the two cannot drift apart.
 */
#include "burn/ArgumentParser.h"
#include "burn/EngineFlags.h"
#include "burn/OptionTable.h"
#include "burn/UsageText.h"
#include "support/core-EngineTestEnvironment.h"
#include "support/questions-ScriptedConsole.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using core_fake::CapturedOutput;
using Check = std::function<void(const EngineOptions&)>;

// Joins the pieces without pauses. This is what a failed parse prints after its message and what
// an unpaged listing must equal.
std::string Usage()
{
    std::string text;
    for (const std::string& piece : UsagePieces())
        text += piece;
    return text;
}

using core_fake::Parse;
using core_fake::Parsed;

class ArgumentParserTest : public ::testing::Test
{
protected:
    // The flag belongs to the process, not to the parsed record. A test that sets it would
    // otherwise change how the later ones run.
    void TearDown() override { g_bNoInteraction = false; }
};

// One case: the arguments without a program name, the expected error and an optional look at the
// parsed fields.
struct Row
{
    const char* name;
    std::vector<std::string> arguments;
    int error; // -1: the parse succeeds
    // May be null when there is nothing to look at.
    Check check;
};

// Runs each row on its own record, so no row sees the options of another. Success must print
// nothing at all; failure must print exactly the message, a line break and the usage.
void RunRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EngineOptions options;
        const Parsed parsed = Parse(options, row.arguments);
        // Success is marked by a negative number because 0 is itself a code in the message table.
        if (row.error < 0)
        {
            EXPECT_TRUE(parsed.ok);
            EXPECT_EQ(parsed.output, "");
        }
        else
        {
            // The code must have a message, 0 to 33: for others the lookup gives null, from which
            // no string can be built.
            EXPECT_FALSE(parsed.ok);
            EXPECT_EQ(parsed.output,
                      std::string(GetCommandLineErrorMessage(row.error)) + "\n" + Usage());
        }
        // Also runs after a failed parse, if the row has a check.
        if (row.check)
            row.check(options);
    }
}

// Appends the argument with a running number: {"x"}, 2 and "t" give x, t0, t1. The start is taken
// by value, so the caller's vector stays as it is, and a count of 0 returns it unchanged.
std::vector<std::string> Repeat(std::vector<std::string> start, int count,
                                const std::string& argument)
{
    for (int i = 0; i < count; ++i)
        start.push_back(argument + std::to_string(i));
    return start;
}

TEST_F(ArgumentParserTest, EmptyVectorPrintsOnlyTheUsageAndFails)
{
    EngineOptions options;
    const Parsed parsed = Parse(options, {});
    EXPECT_FALSE(parsed.ok);
    // No message goes before the usage here: giving nothing is not reported as a mistake.
    EXPECT_EQ(parsed.output, Usage());
}

TEST_F(ArgumentParserTest, TheProgramsOwnVectors)
{
    RunRows({
        {"list drives",
         {"--listdrives", "--no_error_log"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetCommand(), COMMAND_LISTDRIVES);
             EXPECT_FALSE(o.GetWriteErrorLogFile());
         }},
        {"eject by letter",
         {"--eject", "--drivename", "V", "--no_error_log"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetCommand(), COMMAND_EJECT);
             EXPECT_STREQ(o.GetDriveName(), "V");
         }},
        {"erase entire",
         {"--erase", "--entire", "--drivename", "V", "--no_error_log"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetCommand(), COMMAND_ERASE);
             // 0 is the entire disc; without --entire the mode stays at its default of 1.
             EXPECT_EQ(o.GetEraseMode(), 0);
         }},
        {"write real",
         {"--write", "--drivename", "Virtual CD Recorder", "--real", "--iso", "TAXES", "TAXES/*.*",
          "--recursive", "--no_error_log"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetCommand(), COMMAND_WRITE);
             EXPECT_EQ(o.GetBurnKind(), BURN_ISO_AUDIO);
             EXPECT_STREQ(o.GetVolumeName(), "TAXES");
             // The pattern follows the volume name, so it is a file specification for the data
             // track and not a track of its own. That is why the track count is 0.
             ASSERT_EQ(o.GetDataFileCount(), 1);
             EXPECT_STREQ(o.GetFileSpecs()[0], "TAXES/*.*");
             EXPECT_EQ(o.GetTrackCount(), 0);
             EXPECT_TRUE(o.GetReal());
             EXPECT_TRUE(o.GetRecursive());
             EXPECT_TRUE(o.GetIsoVolumeGiven());
             EXPECT_TRUE(o.GetIsoDataTrack());
         }},
        {"write simulated",
         {"--write", "--drivename", "V", "--iso", "TAXES", "TAXES/*.*", "--recursive"},
         -1,
         [](const EngineOptions& o) { EXPECT_FALSE(o.GetReal()); }},
    });
}

TEST_F(ArgumentParserTest, EdgeCases)
{
    // A speed counts as given by its option and not by its value: -1 is also the default, yet it
    // still clashes with a speed in KB/s. Speeds are signed 32-bit numbers, so 2147483648 is
    // refused while -2147483648 is taken. Blanks alone are an error, but an empty argument counts
    // as 0. The same speed option may be repeated and the last one wins. An unknown media name
    // causes no error.
    RunRows({
        {"names in any case",
         {"--LISTDRIVES", "--No_Error_Log"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetCommand(), COMMAND_LISTDRIVES);
             EXPECT_FALSE(o.GetWriteErrorLogFile());
         }},
        {"pattern before --iso is a track",
         {"--write", "--drivename", "D", "dir/*.*", "--iso", "VOL"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetBurnKind(), BURN_ISO_AUDIO);
             // Where an argument stands decides what it is: the same kind of pattern is a track
             // before --iso and a file specification after it.
             ASSERT_EQ(o.GetTrackCount(), 1);
             EXPECT_STREQ(o.GetTrack(0).m_pszFileName, "dir/*.*");
             EXPECT_EQ(o.GetDataFileCount(), 0);
         }},
        {"iso without files",
         {"--write", "--drivename", "D", "--iso", "VOL"},
         CLE_NO_TRACKS,
         nullptr},
        {"write without burn kind", {"--write", "--drivename", "D"}, CLE_NO_BURN_TYPE, nullptr},
        {"no command", {"--drivename", "D"}, CLE_NO_COMMAND, nullptr},
        {"two commands", {"--listdrives", "--eject"}, CLE_MULTIPLE_COMMANDS, nullptr},
        {"imageinfo after a command",
         {"--listdrives", "--imageinfo", "x.iso"},
         CLE_MULTIPLE_COMMANDS,
         nullptr},
        {"entire twice", {"--erase", "--entire", "--entire"}, CLE_MULTIPLE_COMMANDS, nullptr},
        {"parameter file after the command",
         {"--write", "@params.txt"},
         CLE_MULTIPLE_COMMANDS,
         nullptr},
        {"speed then speed in KB/s",
         {"--speed", "8", "--speed_in_kbps", "1200"},
         CLE_INVALID_SPEED,
         nullptr},
        {"speed in KB/s then speed",
         {"--speed_in_kbps", "1200", "--speed", "8"},
         CLE_INVALID_SPEED,
         nullptr},
        {"speed with a trailing letter", {"--speed", "8x"}, CLE_INVALID_SPEED, nullptr},
        {"speed of -1 is given too",
         {"--speed", "-1", "--speed_in_kbps", "600"},
         CLE_INVALID_SPEED,
         nullptr},
        {"speed twice",
         {"--listdrives", "--speed", "4", "--speed", "8"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetSpeed(), 8); }},
        {"speed beyond 32 bits", {"--speed", "2147483648"}, CLE_INVALID_SPEED, nullptr},
        {"speed of blanks only", {"--speed", "  "}, CLE_INVALID_SPEED, nullptr},
        {"read speed not a number", {"--read_speed", "fast"}, CLE_INVALID_SPEED, nullptr},
        {"speeds that are numbers",
         {"--listdrives", "--speed", " -12", "--read_speed", "+4"},
         -1,
         [](const EngineOptions& o)
         {
             // A leading blank and either sign are accepted, unlike the trailing letter in "8x"
             // above.
             EXPECT_EQ(o.GetSpeed(), -12);
             EXPECT_EQ(o.GetReadSpeed(), 4);
         }},
        {"empty speed counts as 0",
         {"--listdrives", "--speed", ""},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetSpeed(), 0); }},
        {"smallest speed",
         {"--listdrives", "--speed_in_kbps", "-2147483648"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetSpeedInKBps(), INT32_MIN); }},
        {"--burnproof", {"--listdrives", "--burnproof"}, CLE_INVALID_PARAMETER, nullptr},
        {"unknown long option", {"--frobnicate"}, CLE_INVALID_PARAMETER, nullptr},
        {"two hyphens alone", {"--"}, CLE_INVALID_PARAMETER, nullptr},
        {"track number with a letter", {"--1a", "f.wav"}, CLE_INVALID_PARAMETER, nullptr},
        {"track number of three digits", {"--123", "f.wav"}, CLE_INVALID_PARAMETER, nullptr},
        {"single hyphen and digits is a file",
         {"--listdrives", "-07"},
         -1,
         [](const EngineOptions& o)
         {
             // Only two hyphens make a track option. "-07" is an ordinary argument and becomes a
             // track's file name.
             ASSERT_EQ(o.GetTrackCount(), 1);
             EXPECT_STREQ(o.GetTrack(0).m_pszFileName, "-07");
         }},
        {"track 7",
         {"--read", "--07", "seven.wav"},
         -1,
         [](const EngineOptions& o)
         {
             ASSERT_EQ(o.GetTrackCount(), 1);
             // The two digits are read as a decimal number, so "07" is track 7, and the next
             // argument is its file. 00, three digits or a letter among the digits are refused.
             EXPECT_EQ(o.GetTrack(0).m_iTrackNumber, 7);
             EXPECT_STREQ(o.GetTrack(0).m_pszFileName, "seven.wav");
         }},
        {"track 00", {"--read", "--00", "zero.wav"}, CLE_INVALID_PARAMETER, nullptr},
        {"track option last", {"--read", "--07"}, CLE_MISSING_TRACK_FILENAME, nullptr},
        {"import consumes a number",
         {"--listdrives", "--import", "3"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_TRUE(o.GetImport());
             EXPECT_EQ(o.GetSessionToImport(), 3);
             // Shows that "3" was used up as the session; left over, it would have counted as a
             // track.
             EXPECT_EQ(o.GetTrackCount(), 0);
         }},
        {"import leaves the next option",
         {"--import", "--write", "--drivename", "D", "--iso", "V", "f"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_TRUE(o.GetImport());
             // The next argument is not a number, so the session stays at -1 and --write is still
             // read as the command.
             EXPECT_EQ(o.GetSessionToImport(), -1);
             EXPECT_EQ(o.GetCommand(), COMMAND_WRITE);
         }},
        {"import_iso_only as last argument",
         {"--listdrives", "--import_iso_only"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_TRUE(o.GetImport());
             // With nothing after it the option is still valid, because its number may be left
             // out.
             EXPECT_EQ(o.GetSessionToImport(), -1);
         }},
        {"media names",
         {"--listdrives", "--media_type", "media_cdr+MEDIA_DVD_P+bogus"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetMediaType(), 0x109u); }},
        {"media mask starts from 0 each time",
         {"--listdrives", "--media_type", "media_cd", "--media_type", "media_hdb"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetMediaType(), 0x20000u); }},
        {"media names with empty pieces",
         {"--listdrives", "--media_type", "++media_dvd_any+"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetMediaType(), 0x4001Cu); }},
        {"NTSC",
         {"--listdrives", "--video_resolution", "NTSC"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetVideoResolution(), 1); }},
        {"PAL",
         {"--listdrives", "--video_resolution", "Pal"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetVideoResolution(), 0); }},
        {"other resolution",
         {"--listdrives", "--video_resolution", "secam"},
         CLE_BAD_VIDEO_RESOLUTION,
         nullptr},
        {"a value may begin with two hyphens",
         {"--listdrives", "--drivename", "--eject"},
         -1,
         [](const EngineOptions& o)
         {
             // A value option takes the next argument whatever it looks like. Read as an option,
             // --eject would have been a second command and an error.
             EXPECT_STREQ(o.GetDriveName(), "--eject");
             EXPECT_EQ(o.GetCommand(), COMMAND_LISTDRIVES);
         }},
    });
}

TEST_F(ArgumentParserTest, BurnKinds)
{
    // --iso and --audio may be combined in either order and give one kind; most other pairs clash.
    // The clash is found before the value is looked for: a second --iso without a name reports
    // several burn types, not a missing volume name.
    RunRows({
        {"iso twice", {"--iso", "A", "--iso", "B"}, CLE_MULTIPLE_BURN_TYPES, nullptr},
        {"iso twice, the second without value",
         {"--iso", "A", "--iso"},
         CLE_MULTIPLE_BURN_TYPES,
         nullptr},
        {"iso last", {"--write", "--iso"}, CLE_MISSING_VOLUME_NAME, nullptr},
        {"iso after image", {"--image", "x.nrg", "--iso", "A"}, CLE_MULTIPLE_BURN_TYPES, nullptr},
        {"image after iso", {"--iso", "A", "--image", "x.nrg"}, CLE_MULTIPLE_BURN_TYPES, nullptr},
        {"image last", {"--write", "--image"}, CLE_MISSING_IMAGE_FILENAME, nullptr},
        {"iso then audio",
         {"--write", "--drivename", "D", "--iso", "A", "--audio", "f"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetBurnKind(), BURN_ISO_AUDIO);
             EXPECT_TRUE(o.GetAudio());
             // "f" comes after --iso, so it is a file specification even though --audio stands
             // right before it.
             EXPECT_EQ(o.GetDataFileCount(), 1);
         }},
        {"audio then iso",
         {"--write", "--drivename", "D", "--audio", "t.wav", "--iso", "A"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetBurnKind(), BURN_ISO_AUDIO);
             // "t.wav" was read before --iso and stays a track.
             EXPECT_EQ(o.GetTrackCount(), 1);
         }},
        {"audio twice", {"--audio", "--audio"}, CLE_MULTIPLE_BURN_TYPES, nullptr},
        {"videocd and svideocd", {"--videocd", "--svideocd"}, CLE_MULTIPLE_BURN_TYPES, nullptr},
        {"videocd then audio", {"--videocd", "--audio"}, CLE_MULTIPLE_BURN_TYPES, nullptr},
        {"iso after videocd keeps video",
         {"--write", "--drivename", "D", "--videocd", "--iso", "V", "a.mpg"},
         -1,
         [](const EngineOptions& o) { EXPECT_EQ(o.GetBurnKind(), BURN_VIDEOCD); }},
        {"videocd without tracks",
         {"--write", "--drivename", "D", "--svideocd"},
         CLE_NO_TRACKS,
         nullptr},
        {"freestyle tracks and files",
         {"--write", "--drivename", "D", "--freestyle_mode1", "a.bin", "--freestyle_audio", "b.pcm",
          "extra.txt"},
         -1,
         [](const EngineOptions& o)
         {
             EXPECT_EQ(o.GetBurnKind(), BURN_FREESTYLE);
             // Each freestyle option takes one file and makes it a track with its own mode. The
             // bare argument at the end joins the data files instead.
             ASSERT_EQ(o.GetTrackCount(), 2);
             EXPECT_EQ(o.GetTrack(0).m_iFreestyleMode, FREESTYLE_MODE1);
             EXPECT_EQ(o.GetTrack(1).m_iFreestyleMode, FREESTYLE_AUDIO);
             ASSERT_EQ(o.GetDataFileCount(), 1);
             EXPECT_STREQ(o.GetFileSpecs()[0], "extra.txt");
         }},
        {"freestyle after iso",
         {"--iso", "A", "--freestyle_mode2", "x"},
         CLE_MULTIPLE_BURN_TYPES,
         nullptr},
        {"freestyle last", {"--freestyle_mode2"}, CLE_MISSING_IMAGE_FILENAME, nullptr},
    });
}

TEST_F(ArgumentParserTest, TheTrackTableHolds99)
{
    // The arguments t0 to t98 fill the table, so "t99" added below is the hundredth track.
    std::vector<std::string> arguments =
        Repeat({"--write", "--drivename", "D", "--audio"}, 99, "t");
    RunRows({{"99 plain tracks", arguments, -1,
              [](const EngineOptions& o) { EXPECT_EQ(o.GetTrackCount(), 99); }}});
    arguments.push_back("t99");
    RunRows({{"100th plain track", arguments, CLE_TOO_MANY_TRACKS, nullptr}});

    std::vector<std::string> numbered = {"--read", "--drivename", "D"};
    // Builds --01 to --99, each followed by its file; numbers below 10 need the zero, since a
    // track option has two digits.
    for (int i = 1; i <= 99; ++i)
        for (const std::string& part :
             {std::string(i < 10 ? "--0" : "--") + std::to_string(i), std::string("f.wav")})
            numbered.push_back(part);
    RunRows({{"99 numbered tracks", numbered, -1, nullptr}});
    // Number 5 is already in the table, and it still counts as one more: the limit is on entries,
    // not on different numbers.
    numbered.push_back("--05");
    numbered.push_back("f.wav");
    RunRows({{"100th numbered track", numbered, CLE_TOO_MANY_TRACKS, nullptr}});

    std::vector<std::string> freestyle = {"--write", "--drivename", "D"};
    // Freestyle tracks fill the same limit of 99, so the last of these 100 is one too many.
    for (int i = 0; i < 100; ++i)
    {
        freestyle.push_back("--freestyle_mode1");
        freestyle.push_back("f" + std::to_string(i));
    }
    RunRows({{"100th freestyle track", freestyle, CLE_TOO_MANY_TRACKS, nullptr}});

    // The outer call has a count of 0 and adds nothing: the vector holds 99 tracks, as many as
    // fit.
    std::vector<std::string> fileNames =
        Repeat(Repeat({"--write", "--drivename", "D"}, 99, "t"), 0, "");
    fileNames.push_back("--iso");
    fileNames.push_back("VOL");
    // These stand after --iso and are file specifications, so 300 more are accepted on top of a
    // full track table.
    fileNames = Repeat(fileNames, 300, "file");
    RunRows({{"file specifications are not tracks", fileNames, -1,
              [](const EngineOptions& o)
              {
                  EXPECT_EQ(o.GetTrackCount(), 99);
                  EXPECT_EQ(o.GetDataFileCount(), 300);
              }}});
}

// Every value option as the last argument answers its own missing-value code (and
// never looks past the vector: the tests run under the address sanitizer in CI).
TEST_F(ArgumentParserTest, ValueOptionAsLastArgument)
{
    std::vector<Row> rows;
    for (const EngineOptionRow& option : EngineOptionTable())
    {
        // Each case that reaches the push below replaces this number. Left as it is, RunRows would
        // take it for an expected success.
        int expected = -2;
        switch (option.action)
        {
        case OptionAction::Text:
        case OptionAction::ImageInfo:
        case OptionAction::MediaType:
        case OptionAction::VideoResolution:
        case OptionAction::ReadSpeed:
        case OptionAction::Speed:
        case OptionAction::SpeedInKBps:
        case OptionAction::Iso:
        case OptionAction::Image:
            // For these actions the table's value column holds the code to report when the value
            // is missing.
            expected = option.value;
            break;
        case OptionAction::Freestyle:
            // The freestyle options share one code, which is therefore named here and not read
            // from the table.
            expected = CLE_MISSING_IMAGE_FILENAME;
            break;
        default:
            // The remaining options do not need a value, so standing last is no mistake for them.
            continue;
        }
        rows.push_back({option.name, {option.name}, expected, nullptr});
    }
    // Pins the number of rows, so that an option moved to another action cannot quietly drop out
    // of the check.
    EXPECT_EQ(rows.size(), 25u);
    RunRows(rows);
    // The loop takes its expected codes from the table under test and could not see a wrong one
    // there. These five name the codes outright.
    RunRows({
        {"--drivename", {"--drivename"}, CLE_MISSING_DRIVENAME, nullptr},
        {"--error_log", {"--error_log"}, CLE_MISSING_ERROR_LOG_FILENAME, nullptr},
        {"--bibliographic", {"--bibliographic"}, CLE_MISSING_BIBLIOGRAPHIC, nullptr},
        {"--imageinfo", {"--imageinfo"}, CLE_MISSING_IMAGEINFO_FILENAME, nullptr},
        {"--video_resolution", {"--video_resolution"}, CLE_MISSING_VIDEO_RESOLUTION, nullptr},
    });
}

TEST_F(ArgumentParserTest, FlagsSetTheirOwnField)
{
    using Getter = bool (EngineOptions::*)() const;
    // Pairs each option with a pointer to the getter of its field, so that one loop can test them
    // all and compare each with the others.
    const std::vector<std::pair<const char*, Getter>> flags = {
        {"--real", &EngineOptions::GetReal},
        {"--tao", &EngineOptions::GetTAO},
        {"--underrun_prot", &EngineOptions::GetUnderrunProtection},
        {"--speedtest", &EngineOptions::GetSpeedTest},
        {"--enable_abort", &EngineOptions::GetEnableAbort},
        {"--close_session", &EngineOptions::GetCloseSession},
        {"--detect_non_empty_cdrw", &EngineOptions::GetDetectNonEmptyCDRW},
        {"--cd_text", &EngineOptions::GetCDText},
        {"--japanese_cd_text", &EngineOptions::GetJapaneseCDText},
        {"--booktype_dvdrom", &EngineOptions::GetBookTypeDVDROM},
        {"--no_booktype_change", &EngineOptions::GetNoBookTypeChange},
        {"--use_rockridge", &EngineOptions::GetUseRockridge},
        {"--create_iso_fs", &EngineOptions::GetCreateIsoFs},
        {"--create_udf_fs", &EngineOptions::GetCreateUdfFs},
        {"--dvdvideo_realloc", &EngineOptions::GetDVDVideoRealloc},
        {"--dvdvideo_cmpt", &EngineOptions::GetDVDVideoCmpt},
        {"--use_allspace", &EngineOptions::GetUseAllSpace},
        {"--relax_joliet", &EngineOptions::GetRelaxJoliet},
        {"--import_udf", &EngineOptions::GetImportUDF},
        {"--import_vms_session", &EngineOptions::GetImportVMSSession},
        {"--disable_eject", &EngineOptions::GetDisableEject},
        {"--verify", &EngineOptions::GetVerify},
        {"--cdextra", &EngineOptions::GetCDExtra},
        {"--iso-no-joliet", &EngineOptions::GetIsoNoJoliet},
        {"--iso-mode2", &EngineOptions::GetIsoMode2},
        {"--dvd", &EngineOptions::GetDVD},
        {"--dvd_high_compatibility", &EngineOptions::GetDVDHighCompatibility},
        {"--recursive", &EngineOptions::GetRecursive},
        {"--nero_log_timestamp", &EngineOptions::GetNeroLogTimestamp},
        {"--force_erase_cdrw", &EngineOptions::GetForceEraseCDRW},
        {"--disable_eject_after_erase", &EngineOptions::GetDisableEjectAfterErase},
        {"--force_eject_after_erase", &EngineOptions::GetForceEjectAfterErase},
        {"--backup", &EngineOptions::GetBackup},
        {"--estimate_no_fs_overhead", &EngineOptions::GetEstimateNoFsOverhead},
        {"--estimate_no_data", &EngineOptions::GetEstimateNoData},
        {"--estimate_no_exact_size", &EngineOptions::GetEstimateNoExactSize},
        {"--checksums", &EngineOptions::GetChecksums},
        {"--error_correction", &EngineOptions::GetErrorCorrection},
    };
    for (const auto& [name, getter] : flags)
    {
        SCOPED_TRACE(name);
        EngineOptions options;
        // A flag that was already set would make the check after the parse meaningless.
        ASSERT_FALSE((options.*getter)());
        EXPECT_TRUE(Parse(options, {"--listdrives", name}).ok);
        EXPECT_TRUE((options.*getter)());
        // No other flag of the list moved.
        for (const auto& [otherName, otherGetter] : flags)
        {
            if (otherGetter != getter)
            {
                // Catches two options that write the same field, and one option that writes
                // several.
                EXPECT_FALSE((options.*otherGetter)()) << otherName;
            }
        }
    }
}

TEST_F(ArgumentParserTest, TextOptionsStoreTheNextArgument)
{
    using Getter = const char* (EngineOptions::*)() const;
    const std::vector<std::pair<const char*, Getter>> texts = {
        {"--drivename", &EngineOptions::GetDriveName},
        {"--artist", &EngineOptions::GetArtist},
        {"--title", &EngineOptions::GetTitle},
        {"--error_log", &EngineOptions::GetResultLogFile},
        {"--temp_path", &EngineOptions::GetTempPath},
        {"--output_image", &EngineOptions::GetOutputImage},
        {"--system_identifier", &EngineOptions::GetSystemIdentifier},
        {"--volume_set", &EngineOptions::GetVolumeSet},
        {"--publisher", &EngineOptions::GetPublisher},
        {"--data_preparer", &EngineOptions::GetDataPreparer},
        {"--application", &EngineOptions::GetApplication},
        {"--copyright", &EngineOptions::GetCopyright},
        {"--abstract", &EngineOptions::GetAbstract},
        {"--bibliographic", &EngineOptions::GetBibliographic},
    };
    for (const auto& [name, getter] : texts)
    {
        SCOPED_TRACE(name);
        EngineOptions options;
        const std::vector<std::string> arguments = {"--listdrives", name, "value"};
        // The parser is called directly here because the test needs the addresses it passed in.
        // The strings are not changed after this loop, so the pointers stay valid.
        std::vector<const char*> pointers;
        for (const std::string& a : arguments)
            pointers.push_back(a.c_str());
        // Holds back what the parser might print.
        CapturedOutput quiet;
        ASSERT_TRUE(ParseArguments(options, 3, pointers.data()));
        // The record points into the vector; it does not copy.
        EXPECT_EQ((options.*getter)(), pointers[2]);
    }
}

TEST_F(ArgumentParserTest, DefaultsAndDerivedValues)
{
    EngineOptions options;
    EXPECT_EQ(options.GetSpeed(), -1);
    EXPECT_EQ(options.GetSpeedInKBps(), -1);
    EXPECT_EQ(options.GetSessionToImport(), -1);
    EXPECT_EQ(options.GetEraseMode(), 1);
    EXPECT_TRUE(options.GetWriteErrorLogFile());
    EXPECT_TRUE(options.GetUserInteraction());
    EXPECT_STREQ(options.GetTempPath(), "");
    // With neither speed given both fields are -1, and the effective speed is 0.
    EXPECT_EQ(options.GetEffectiveSpeed(), 0);

    // The effective speed is whichever of the two was given, in its own unit, so 8 and 1200 come
    // back unchanged. A negative one such as -5 becomes 0.
    const std::vector<std::pair<std::vector<std::string>, int>> speeds = {
        {{"--listdrives", "--speed", "8"}, 8},
        {{"--listdrives", "--speed_in_kbps", "1200"}, 1200},
        {{"--listdrives", "--speed_in_kbps", "0"}, 0},
        {{"--listdrives", "--speed", "-5"}, 0},
    };
    for (const auto& [arguments, speed] : speeds)
    {
        EngineOptions parsed;
        ASSERT_TRUE(Parse(parsed, arguments).ok);
        EXPECT_EQ(parsed.GetEffectiveSpeed(), speed) << arguments[1];
    }
}

TEST_F(ArgumentParserTest, NoUserInteractionClearsTheFieldAndSetsTheProcessFlag)
{
    EngineOptions options;
    // Written in capitals, since option names match in any letter case.
    ASSERT_TRUE(Parse(options, {"--listdrives", "--NO_USER_INTERACTION"}).ok);
    EXPECT_FALSE(options.GetUserInteraction());
    EXPECT_TRUE(g_bNoInteraction);
    // A fresh record does not bring the process flag back: only the field in the record starts
    // anew.
    EngineOptions later;
    ASSERT_TRUE(Parse(later, {"--listdrives"}).ok);
    EXPECT_TRUE(g_bNoInteraction) << "no later run clears it";
}

TEST_F(ArgumentParserTest, IgnoredOptionsChangeNothing)
{
    EngineOptions plain, ignored;
    // The plain run is the yardstick, so the test holds whatever the defaults are.
    ASSERT_TRUE(Parse(plain, {"--listdrives"}).ok);
    ASSERT_TRUE(Parse(ignored, {"--listdrives", "--import_rockridge", "--prefer_rockridge"}).ok);
    EXPECT_EQ(ignored.GetImport(), plain.GetImport());
    EXPECT_EQ(ignored.GetUseRockridge(), plain.GetUseRockridge());
    // The two names were recognised and dropped; taken for ordinary arguments they would have
    // become tracks.
    EXPECT_EQ(ignored.GetTrackCount(), 0);
}

TEST_F(ArgumentParserTest, NullElementEndsTheVector)
{
    // The count of 3 reaches past the null. Were --eject read, there would be two commands and the
    // parse would fail.
    const char* arguments[] = {"--listdrives", nullptr, "--eject"};
    EngineOptions options;
    CapturedOutput quiet;
    EXPECT_TRUE(ParseArguments(options, 3, arguments));
    // A count below zero fails even though there is no vector to read.
    EXPECT_FALSE(ParseArguments(options, -4, nullptr));
}

// The original grammar's 84 names, then our own --checksums and --error_correction.
TEST(OptionTable, HasUniqueNamesInMatchingOrder)
{
    const auto options = EngineOptionTable();
    // The positions checked below pin the order: 0 to 83 are the older names, and 84 and 85 the
    // two added at the end.
    ASSERT_EQ(options.size(), 86u);
    EXPECT_STREQ(options.front().name, "--listdrives");
    EXPECT_STREQ(options[13].name, "--drivename");
    EXPECT_STREQ(options[83].name, "--estimate_no_exact_size");
    EXPECT_STREQ(options[84].name, "--checksums");
    EXPECT_STREQ(options.back().name, "--error_correction");
    std::set<std::string> lower;
    for (const EngineOptionRow& option : options)
    {
        std::string name = option.name;
        // Names match in any case, so two that differ only in case would be the same option to a
        // person. The cast keeps tolower within the range it accepts.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The insertion reports false for a name that is already in the set.
        EXPECT_TRUE(lower.insert(name).second) << name;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the name begins with the two hyphens.
        EXPECT_EQ(name.rfind("--", 0), 0u);
        EXPECT_NE(option.description, nullptr);
    }
}

TEST(CommandLineErrorMessages, TableIsComplete)
{
    EXPECT_STREQ(GetCommandLineErrorMessage(0), "Everything fine.");
    EXPECT_STREQ(GetCommandLineErrorMessage(8), "Invalid -- parameter.");
    EXPECT_STREQ(GetCommandLineErrorMessage(33), "Bad resolution parameter after "
                                                 "--video_resolution. Only PAL and NTSC are "
                                                 "allowed.");
    // The codes run from 0 to 33; just outside either end there is no message, only null.
    EXPECT_EQ(GetCommandLineErrorMessage(34), nullptr);
    EXPECT_EQ(GetCommandLineErrorMessage(-1), nullptr);
}

// The usage text read back as boxes: left cell lines joined, right lines joined.
struct Box
{
    std::string left, right;
};

// Undoes the layout of the usage: a top edge opens a box, a bottom edge closes it, and the rows
// between are split at fixed columns. Lines outside a box are skipped, so headings and command
// forms do not matter here.
std::vector<Box> ReadBoxes(const std::vector<std::string>& pieces)
{
    std::vector<Box> boxes;
    bool inBox = false;
    for (const std::string& piece : pieces)
    {
        if (piece == "  _______________\n")
        {
            boxes.emplace_back();
            inBox = true;
            continue;
        }
        if (piece == " |_______________|\n")
        {
            inBox = false;
            continue;
        }
        if (!inBox)
            continue;
        // A row is " | ", 14 columns for the left cell, a bar at column 17, a blank, and from
        // column 19 the right text up to the line break.
        EXPECT_EQ(piece.substr(0, 3), " | ") << piece;
        EXPECT_EQ(piece[17], '|') << piece;
        std::string left = piece.substr(3, 14);
        // The left cell is padded with blanks to its full width.
        while (!left.empty() && left.back() == ' ')
            left.pop_back();
        // 20 is the 19 columns before the text plus the line break at the end: a row of 24
        // characters has 4 of right text. A row of 19 or fewer has none.
        std::string right = piece.size() > 19 ? piece.substr(19, piece.size() - 20) : "";
        Box& box = boxes.back();
        // Left lines are joined without a blank, since a long option name may be broken anywhere.
        // A blank at a break is lost that way: "List available drives" reads back as
        // "Listavailabledrives".
        box.left += left;
        // Right lines break between words, so one blank goes back in, except before the first.
        if (!right.empty())
            box.right += (box.right.empty() ? "" : " ") + right;
    }
    return boxes;
}

TEST(UsageText, LayoutAndContent)
{
    const std::vector<std::string> pieces = UsagePieces();
    // The next line reads the first two pieces.
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces[0] + pieces[1], "\nUsage:\n");
    for (const std::string& piece : pieces)
    {
        // The 80 include the line break, so at most 79 characters are visible on a line.
        EXPECT_LE(piece.size(), 80u) << piece;
        // Must stop the test, because the last character is read next.
        ASSERT_FALSE(piece.empty());
        EXPECT_EQ(piece.back(), '\n');
        // The first line break is also the last character, so one piece is one row on the screen.
        // The paging tests count rows that way.
        EXPECT_EQ(piece.find('\n'), piece.size() - 1) << "one line per piece";
    }
    const std::string text = Usage();
    EXPECT_NE(text.find(" Each command supports the following switches: [--no_error_log],\n"
                        " [--error_log <log filename>], [--no_user_interaction] and "
                        "[@parameter_file]\n"),
              std::string::npos);

    const std::vector<Box> boxes = ReadBoxes(pieces);
    const auto count = static_cast<std::size_t>(ENGINE_OPTION_COUNT);
    // Sixteen boxes for the commands come first, then one for each option in table order. Option i
    // is therefore box 16 + i.
    ASSERT_EQ(boxes.size(), 16u + count);
    EXPECT_EQ(boxes[0].left, "Listavailabledrives");
    EXPECT_EQ(boxes[15].right, "--version");
    // Short enough for a single line of the cell, so its blank survives.
    EXPECT_EQ(boxes[11].left, "Erase disc");
    for (std::size_t i = 0; i < count; ++i)
    {
        const EngineOptionRow& option = EngineOptionTable()[i];
        const Box& box = boxes[16 + i];
        SCOPED_TRACE(option.name);
        // The argument is null for an option that takes none.
        std::string expected = std::string(option.name) + (option.argument ? option.argument : "");
        // Blanks are taken out on both sides, because the ones at line breaks cannot be recovered
        // from the box.
        std::erase(expected, ' ');
        std::string left = box.left;
        std::erase(left, ' ');
        EXPECT_EQ(left, expected);
        // Only the start has to match, so a box may say more after the description.
        EXPECT_EQ(box.right.rfind(option.description, 0), 0u) << box.right;
    }
    const auto descriptionOf = [&](const std::string& name)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (EngineOptionTable()[i].name == name)
                return boxes[16 + i].right;
        // An unknown name gives an empty text, which fails the comparisons below and does not read
        // outside the boxes.
        return std::string();
    };
    EXPECT_EQ(descriptionOf("--entire"), "Erase the entire disc (the default is quick erase).");
    EXPECT_EQ(descriptionOf("--recursive"), "Do a recursive file search.");
    EXPECT_EQ(descriptionOf("--eject"), "Eject disc.");
    EXPECT_NE(descriptionOf("--media_type").find("media_dvd_any"), std::string::npos);
}

// The option names an argument form or a description writes out, in order: "--"
// followed by letters, digits, '_' and '-'.
std::vector<std::string> OptionNamesIn(std::string_view text)
{
    // The hyphen belongs to a name, so "--iso-no-joliet" is one name and not "--iso" with
    // something after it. The cast is needed because isalnum is not defined for negative
    // characters.
    const auto isNameChar = [](char c)
    { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; };
    std::vector<std::string> names;
    for (std::size_t at = text.find("--"); at != std::string_view::npos; at = text.find("--", at))
    {
        std::size_t end = at + 2;
        while (end < text.size() && isNameChar(text[end]))
            ++end;
        names.emplace_back(text.substr(at, end - at));
        // The search goes on behind the name just taken. Since a name spans at least its two
        // hyphens, each round moves forward and the loop ends.
        at = end;
    }
    return names;
}

TEST(UsageText, EveryOptionItNamesIsInTheTable)
{
    std::set<std::string> known;
    for (const EngineOptionRow& option : EngineOptionTable())
        known.insert(option.name);
    // Both the place and the text are passed in, so a failure tells where the unknown name stands.
    const auto check = [&](std::string_view where, std::string_view text)
    {
        for (const std::string& name : OptionNamesIn(text))
        {
            // --NN stands for a track number, which the parser reads apart from the table.
            if (name == "--NN")
                continue;
            EXPECT_TRUE(known.contains(name)) << name << " in " << where;
        }
    };
    std::size_t formNames = 0;
    for (const UsageCommandForm& command : UsageCommandForms())
    {
        check(command.title, command.form);
        // Counts the names seen, --NN included. If the scan found nothing, the loop in the check
        // would run zero times and pass.
        formNames += OptionNamesIn(command.form).size();
    }
    // The forms name most options again; the check must have seen them.
    EXPECT_GT(formNames, 80u);
    for (const EngineOptionRow& option : EngineOptionTable())
        check(option.name, option.description);
    const std::string text = Usage();
    const std::size_t switches = text.find(" Each command supports");
    // Searched from the start of the switches. If that start was not found, this search fails too,
    // so the one assertion below covers both.
    const std::size_t switchesEnd = text.find("[@parameter_file]\n", switches);
    ASSERT_NE(switchesEnd, std::string::npos);
    check("the switches", std::string_view(text).substr(switches, switchesEnd - switches));
    // Tests the scan itself: it must find nested options, keep hyphens inside a name and leave out
    // the brackets and the words between them.
    EXPECT_EQ(OptionNamesIn("[--iso <volume name> [--iso-no-joliet]] --NN <file>"),
              (std::vector<std::string>{"--iso", "--iso-no-joliet", "--NN"}));
}

// Puts a scripted console in place of the real one, so a test decides whether there is a terminal,
// how many rows it has and which keys come.
class UsagePaging : public ::testing::Test
{
protected:
    // Declared before m_scoped, which takes it as its argument: it must exist first and be
    // destroyed last.
    ScriptedConsole m_console;
    ScopedConsole m_scoped{m_console};
    const std::string m_prompt = "-- PRESS ANY KEY TO CONTINUE LISTING OR ESCAPE TO QUIT! --";
    // The prompt has 58 characters. They are overwritten with as many blanks between two carriage
    // returns, so the listing goes on at the start of a clean line.
    const std::string m_wipe = "\r" + std::string(58, ' ') + "\r";

    std::string Print()
    {
        // Must be in place before the usage is printed, and it ends with this function.
        CapturedOutput output;
        PrintUsage();
        return output.Text();
    }
};

TEST_F(UsagePaging, WithoutATerminalPrintsAllWithoutPausing)
{
    m_console.m_bOutputTerminal = false;
    // Far fewer rows than the text has lines, so it is the missing terminal that prevents the
    // pause and not a large screen.
    m_console.m_nRows = 10;
    EXPECT_EQ(Print(), Usage());
    EXPECT_EQ(m_console.m_nKeysRead, 0);

    m_console.m_bOutputTerminal = true;
    // Output alone is not enough: without a terminal for input nobody could press a key, so the
    // text runs through here as well.
    m_console.m_bInputTerminal = false;
    EXPECT_EQ(Print(), Usage());
    EXPECT_EQ(m_console.m_nKeysRead, 0);
}

TEST_F(UsagePaging, PausesEveryScreenAndStopsOnEscape)
{
    m_console.m_bOutputTerminal = true;
    m_console.m_nRows = 10;
    // The blank lets the second screen through, and Escape ends the listing at the next pause.
    m_console.m_keys = {' ', platform::console::KEY_ESCAPE};
    const std::vector<std::string> pieces = UsagePieces();
    std::string expected;
    // Ten rows hold ten pieces, since each piece is one line.
    for (int i = 0; i < 10; ++i)
        expected += pieces[static_cast<std::size_t>(i)];
    expected += m_prompt + m_wipe;
    for (int i = 10; i < 20; ++i)
        expected += pieces[static_cast<std::size_t>(i)];
    // The prompt is wiped after Escape too, so no half-finished line is left behind.
    expected += m_prompt + m_wipe;
    EXPECT_EQ(Print(), expected);
    EXPECT_EQ(m_console.m_nKeysRead, 2);
}

TEST_F(UsagePaging, AnyOtherKeyContinuesToTheEnd)
{
    m_console.m_bOutputTerminal = true;
    m_console.m_nRows = 200;
    // More keys than there are pauses; running out of them would stop the listing early.
    for (int i = 0; i < 20; ++i)
        m_console.m_keys.push_back('x');
    const std::string text = Print();
    std::string withoutPrompts = text;
    const std::string pause = m_prompt + m_wipe;
    int pauses = 0;
    // Takes out one prompt with its wipe per round and counts it. What remains must be the plain
    // text, so a pause neither loses nor repeats a line.
    for (std::size_t at; (at = withoutPrompts.find(pause)) != std::string::npos; ++pauses)
        withoutPrompts.erase(at, pause.size());
    EXPECT_EQ(withoutPrompts, Usage());
    // One pause for each full screen, rounded down: 650 pieces at 200 rows would give 3.
    EXPECT_EQ(static_cast<std::size_t>(pauses), UsagePieces().size() / 200);
}

TEST_F(UsagePaging, NoKeyToReadStopsTheListing)
{
    m_console.m_bOutputTerminal = true;
    m_console.m_nRows = 5;
    const std::string text = Print(); // no scripted keys: KEY_NONE
    // A read without a key ends the listing like Escape. It is tried once and not again, so
    // exhausted input cannot keep the program waiting at the prompt.
    EXPECT_EQ(m_console.m_nKeysRead, 1);
    EXPECT_NE(text.find(m_prompt), std::string::npos);
    EXPECT_LT(text.size(), Usage().size());
}

} // namespace
