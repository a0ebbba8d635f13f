// Versions, errors, texts and the audio functions: what every run of the engine meets.
#include "support/DiscImagesFixture.h"

#include <string>

namespace
{

// One row of the version table: the four parts handed to the library and whether it is expected to
// serve them.
struct VersionCase
{
    std::uint32_t major, minor, release, build;
    bool served;
};

class VersionTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionTest, SixPointThreeOneFourAndOlderSixAreServed)
{
    const VersionCase& c = GetParam();
    EXPECT_EQ(NeroSetExpectedAPIVersionEx(c.major, c.minor, c.release, c.build, nullptr) != 0,
              c.served);
    if (c.major < 10 && c.minor < 10 && c.release < 10 && c.build < 10)
    {
        EXPECT_EQ(NeroSetExpectedAPIVersion(c.major * 1000 + c.minor * 100 + c.release * 10 +
                                            c.build) != 0,
                  c.served);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{6, 3, 1, 4, true}, VersionCase{6, 0, 0, 0, true},
                      VersionCase{6, 3, 0, 9, true}, VersionCase{6, 2, 9, 9, true},
                      VersionCase{6, 3, 1, 5, false}, VersionCase{6, 3, 2, 0, false},
                      VersionCase{6, 4, 0, 0, false}, VersionCase{7, 0, 0, 0, false},
                      VersionCase{5, 5, 0, 0, false}));

TEST(LibraryVersionTest, TheOwnVersionIsSixPointThreeOneFour)
{
    std::uint16_t major = 0, minor = 0, release = 0, build = 0;
    ASSERT_TRUE(NeroGetAPIVersionEx(&major, &minor, &release, &build, nullptr));
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(release, 1);
    EXPECT_EQ(build, 4);
    // One null output makes the whole call fail, even though the other three could be filled.
    EXPECT_FALSE(NeroGetAPIVersionEx(nullptr, &minor, &release, &build, nullptr));
    EXPECT_FALSE(NeroSetExpectedAPIVersion(42));
}

using LibraryErrorsTest = DiscImagesFixture;

TEST_F(LibraryErrorsTest, FailuresSetTheLastErrorAndGrowTheLogUntilCleared)
{
    char* none = NeroGetLastError();
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(NeroGetErrorLog(), nullptr);

    EXPECT_EQ(NeroOpenDevice(nullptr), nullptr);
    const std::string first = LastError();
    EXPECT_FALSE(first.empty());
    // A second failure of another kind, so that the two texts differ. With equal texts the order
    // check below would compare a position with itself.
    EXPECT_EQ(NeroGetDiscImageInfo((m_scratch / "missing.iso").c_str(), nullptr), nullptr);
    const std::string second = LastError();
    EXPECT_NE(second, first);

    char* log = NeroGetErrorLog();
    ASSERT_NE(log, nullptr);
    // Copied first, because the searches below run after the library's buffer has been freed.
    const std::string text = log;
    NeroFreeMem(log);
    // A log entry ends in a newline, and the older entry comes first.
    EXPECT_NE(text.find(first + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(second + "\n"), std::string::npos) << text;
    EXPECT_LT(text.find(first), text.find(second));

    // One clear has to empty both the last error and the log.
    NeroClearErrors();
    EXPECT_EQ(NeroGetLastError(), nullptr);
    EXPECT_EQ(NeroGetErrorLog(), nullptr);
}

TEST_F(LibraryErrorsTest, EachCallReturnsItsOwnCopy)
{
    EXPECT_EQ(NeroOpenDevice(nullptr), nullptr);
    char* a = NeroGetLastError();
    char* b = NeroGetLastError();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Different addresses with equal text: the caller owns both buffers and frees both, and
    // freeing one must not harm the other. Freeing null is accepted too.
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, b);
    NeroFreeMem(a);
    NeroFreeMem(b);
    NeroFreeMem(nullptr);
}

// Uses plain TEST without the fixture and calls no NeroInit, because the refusal is what is being
// tested.
TEST(LibrarySessionTest, DrivesAreRefusedOutsideASession)
{
    NeroClearErrors();
    EXPECT_EQ(NeroGetAvailableDrivesEx(0, nullptr), nullptr);
    char* error = NeroGetLastError();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("not initialised"), std::string::npos) << error;
    NeroFreeMem(error);
    // Ending a session that was not started still reports success.
    EXPECT_EQ(NeroDone(), 0);
}

TEST(LibrarySessionTest, ASessionCanBeStartedAgainAfterItsEnd)
{
    // Declared outside the loop so that it outlives the sessions that were given its address.
    NeroSettings settings{};
    // One restart could still work by luck. Three rounds also show state that a second start or
    // end leaves behind.
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE(run);
        ASSERT_EQ(NeroInit(&settings, nullptr), NEROAPI_INIT_OK);
        // The list is freed before NeroDone, while the session that made it is still open.
        NeroDriveList* list = NeroGetAvailableDrivesEx(0, nullptr);
        ASSERT_NE(list, nullptr);
        NeroFreeMem(list);
        EXPECT_EQ(NeroDone(), 0);
    }
}

struct MediaNameCase
{
    std::uint32_t media;
    const char* delimiter;
    const char* name;
};

class MediaNameTest : public ::testing::TestWithParam<MediaNameCase>
{
};

TEST_P(MediaNameTest, NamesFollowTheMediaBits)
{
    const MediaNameCase& c = GetParam();
    char* name = NeroGetTypeNameOfMedia(c.media, c.delimiter);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    NeroFreeMem(name);
}

// Both CD bits together give the single name "CD-R/RW", not two names joined by the delimiter. A
// null delimiter falls back to ", ". DVD-ROM comes before CD-ROM although the row names the CD bit
// first, so the order is the library's own. No bits at all still give a text, "None".
INSTANTIATE_TEST_SUITE_P(
    Media, MediaNameTest,
    ::testing::Values(MediaNameCase{MEDIA_CD, "/", "CD-R/RW"},
                      MediaNameCase{MEDIA_CDR, "/", "CD-R"},
                      MediaNameCase{MEDIA_CDRW, "/", "CD-RW"},
                      MediaNameCase{MEDIA_CD | MEDIA_DVD_P_R, ", ", "CD-R/RW, DVD+R"},
                      MediaNameCase{MEDIA_DVD_M_RW | MEDIA_DVD_RAM, " ", "DVD-RW DVD-RAM"},
                      MediaNameCase{MEDIA_CDROM | MEDIA_DVD_ROM, nullptr, "DVD-ROM, CD-ROM"},
                      MediaNameCase{MEDIA_NONE, "/", "None"}));

TEST(LibraryTextsTest, EveryWaitReasonHasAText)
{
    for (const std::int32_t reason : {NERO_WAIT_INSERT_BLANK, NERO_WAIT_REMOVE,
                                      NERO_WAIT_INSERT_REWRITABLE, NERO_WAIT_WAITING_FOR_DRIVE})
    {
        SCOPED_TRACE(reason);
        char* text = NeroGetLocalizedWaitCDTexts(reason);
        ASSERT_NE(text, nullptr);
        // More than ten characters rules out an empty text or a bare number.
        EXPECT_GT(std::string(text).size(), 10u);
        NeroFreeMem(text);
    }
    // An unknown reason gives null, not a general text.
    EXPECT_EQ(NeroGetLocalizedWaitCDTexts(999), nullptr);
}

TEST(LibraryAudioTest, FormatsAreWavAndRawPcmAndThereAreNoConfigurationTargets)
{
    NeroAudioFormatList* formats = NeroAudioGetFormatInfo();
    ASSERT_NE(formats, nullptr);
    // An assertion, because the next lines index both entries.
    ASSERT_EQ(formats->count, 2u);
    EXPECT_STREQ(formats->formats[0].extension, "wav");
    EXPECT_STREQ(formats->formats[1].extension, "pcm");
    EXPECT_TRUE(formats->formats[0].canRead);
    NeroFreeMem(formats);

    // Cleared first, so the text checked below can come only from the call that follows.
    NeroClearErrors();
    EXPECT_EQ(NeroAudioCreateTargetItem(8), nullptr);
    char* error = NeroGetLastError();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("no audio configuration targets"), std::string::npos);
    NeroFreeMem(error);
    // Null items must be tolerated by both calls: configuring reports false, and closing does
    // nothing that the test could trip over.
    EXPECT_FALSE(NeroAudioGUIConfigure(nullptr, nullptr));
    NeroAudioCloseItem(nullptr);
}

} // namespace
