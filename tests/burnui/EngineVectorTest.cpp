// The argument vectors the burn page gives the engine, element by element.
#include "burnui/DriveListText.h"
#include "burnui/EngineVector.h"

#include <gtest/gtest.h>

namespace
{

using Strings = std::vector<std::string>;

// Each row compares the whole vector, so the order of the elements counts as much as their
// presence. Real and simulated writes differ only by "--real", the disc-of-a-set elements follow
// "--error_correction", and "--no_error_log" closes every row.
TEST(EngineVector, EachCommandHasItsElements)
{
    // The spaces and brackets must stay inside one element: the name is passed as it is, without
    // quotes or splitting.
    const std::string recorder = "Virtual CD Recorder (Disc Images)";
    const struct
    {
        const char* what;
        EngineVector vector;
        Strings expected;
    } cases[] = {
        {"list drives", EngineVector::ListDrives(), {"--listdrives", "--no_error_log"}},
        {"erase",
         EngineVector::Erase('V'),
         {"--erase", "--entire", "--drivename", "V", "--no_error_log"}},
        {"erase without a letter",
         EngineVector::Erase('?'),
         {"--erase", "--entire", "--drivename", "?", "--no_error_log"}},
        {"eject", EngineVector::Eject('D'), {"--eject", "--drivename", "D", "--no_error_log"}},
        {"real write",
         EngineVector::Write(recorder.c_str(), "TAXES", false),
         {"--write", "--drivename", recorder, "--real", "--iso", "TAXES", "TAXES/*.*",
          "--recursive", "--checksums", "--error_correction", "--no_error_log"}},
        {"simulated write",
         EngineVector::Write(recorder.c_str(), "TAXES", true),
         {"--write", "--drivename", recorder, "--iso", "TAXES", "TAXES/*.*", "--recursive",
          "--checksums", "--error_correction", "--no_error_log"}},
        {"disc of a set",
         EngineVector::WriteSetDisc(recorder.c_str(), "TAXES", false, 2, 3, 359847),
         {"--write", "--drivename", recorder, "--real", "--iso", "TAXES", "TAXES/*.*",
          "--recursive", "--checksums", "--error_correction", "--disc", "2", "--of", "3",
          "--disc_blocks", "359847", "--no_error_log"}},
        {"simulated disc of a set",
         EngineVector::WriteSetDisc(recorder.c_str(), "TAXES", true, 1, 2, 400),
         {"--write", "--drivename", recorder, "--iso", "TAXES", "TAXES/*.*", "--recursive",
          "--checksums", "--error_correction", "--disc", "1", "--of", "2", "--disc_blocks", "400",
          "--no_error_log"}},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.vector.Strings(), row.expected);
        // Count() covers just the arguments themselves, so a terminating entry, if there is one,
        // must not be counted.
        EXPECT_EQ(row.vector.Count(), static_cast<int>(row.expected.size()));
    }
}

// A slot holds 99 characters and the terminating zero, so a longer argument is cut, not refused:
// of 150 letters R, 99 remain.
TEST(EngineVector, ArgumentsLiveInSlotsOfAHundredCharacters)
{
    const std::string longName(150, 'R');
    const EngineVector vector = EngineVector::Write(longName.c_str(), "P", false);
    // The eleven are those of a real write that is no disc of a set. This is an ASSERT because the
    // next line reads element 2, the recorder name, which must exist.
    ASSERT_EQ(vector.Count(), 11);
    EXPECT_EQ(std::string(vector.Arguments()[2]), std::string(99, 'R'));
    // A copy has slots of its own: its pointers never lead into the original.
    const EngineVector copy(vector);
    for (int i = 0; i < copy.Count(); ++i)
    {
        // The first check compares addresses and the second compares text: equal words in
        // different memory. A memberwise copy of the pointers would pass the second and fail the
        // first.
        EXPECT_NE(copy.Arguments()[i], vector.Arguments()[i]);
        EXPECT_STREQ(copy.Arguments()[i], vector.Arguments()[i]);
    }
}

TEST(DriveListText, TheLetterIsTakenFromTheRecordersOwnLine)
{
    // One string of four lines, each a letter, a space and the name, some padded with blanks that
    // are no part of the name. The D name is also the beginning of the E name, so a match must
    // reach the end of the name: the shorter one gives D, the one with "Extra" gives E.
    const std::string list = "D HL-DT-ST DVDRAM GH24NSD1       \n"
                             "E HL-DT-ST DVDRAM GH24NSD1 Extra \n"
                             "V Virtual CD Recorder (Disc Images)\n"
                             "? Image Recorder                 \n";
    const struct
    {
        const char* recorder;
        // 0 means not found. It is distinct from '?', which is a real result for a recorder listed
        // without a letter.
        char letter;
    } cases[] = {
        {"HL-DT-ST DVDRAM GH24NSD1", 'D'},
        {"HL-DT-ST DVDRAM GH24NSD1 Extra", 'E'},
        {"Virtual CD Recorder (Disc Images)", 'V'},
        {"Image Recorder", '?'},
        // Part of a name is no name: it never takes another drive's letter.
        {"DVDRAM GH24NSD1", 0},
        {"Virtual CD", 0},
        // An empty recorder box: nothing lies before the start of the list.
        {"", 0},
        {"Gone Drive", 0},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.recorder);
        EXPECT_EQ(FindDriveLetter(list, row.recorder), row.letter);
    }
    EXPECT_EQ(FindDriveLetter("", "Virtual CD Recorder (Disc Images)"), 0);
}

} // namespace
