// Burns onto the virtual recorder: what the disc holds afterwards, the progress reports,
// simulation, abort, verify, eject and the questions about the disc.
#include "support/BurnFixture.h"

#include "platform/discread/BlockSource.h"
#include "platform/discread/DiscTree.h"
#include "platform/media/VirtualMedia.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

constexpr std::uint32_t kWrite = NBF_WRITE | NBF_DAO | NBF_DISABLE_ABORT;       // 0x8C
constexpr std::uint32_t kSimulate = NBF_SIMULATE | NBF_DAO | NBF_DISABLE_ABORT; // 0x8A

class BurnVirtualRecorderTest : public BurnFixture
{
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        m_device = OpenVirtual();
        const NeroItemDate date = LocalDate(2024, 3, 14, 15, 9, 26);
        m_root =
            Chain({FileItem("notes.txt", Source("notes.txt", "first notes\n"), &date),
                   FolderItem("Sub", {FileItem("page.pdf", Source("Sub/page.pdf", "%PDF-1.4\n"))},
                              &date)});
        m_track = MakeTrack(m_root, "TAXES");
        ASSERT_NE(m_track, nullptr) << LastError();
    }
    void TearDown() override
    {
        NeroFreeIsoTrack(m_track);
        FreeTree(m_root);
        BurnFixture::TearDown();
    }

    // A disc with data in the drive (volume OLDDISC); returns its bytes.
    std::string InsertOldDisc()
    {
        InsertDisc(MakeIso("OLDDISC"));
        return FileBytes(DiscFile());
    }

    NeroDeviceHandle m_device = nullptr;
    NeroIsoItem* m_root = nullptr;
    NeroIsoTrack* m_track = nullptr;
};

TEST_F(BurnVirtualRecorderTest, WriteWithoutEjectPutsTheImageIntoTheDrive)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
        << LastError();
    ASSERT_TRUE(fs::exists(DiscFile()));
    EXPECT_TRUE(DriveLeftovers().empty());
    EXPECT_TRUE(FiledImages().empty());

    const ImageTree tree = ReadImage(DiscFile(), ImageView::Joliet);
    ASSERT_TRUE(tree.readable);
    EXPECT_EQ(tree.volumeId, "TAXES");
    ASSERT_EQ(tree.entries.size(), 3u);
    EXPECT_EQ(tree.entries.at("/notes.txt").content, "first notes\n");
    EXPECT_TRUE(tree.entries.at("/Sub").isDirectory);
    EXPECT_EQ(tree.entries.at("/Sub/page.pdf").content, "%PDF-1.4\n");

    std::string output;
    EXPECT_TRUE(XorrisoMd5Matches(DiscFile(), &output)) << output;
}

TEST_F(BurnVirtualRecorderTest, WriteEjectsAndFilesTheDiscUnderItsVolumeName)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_OK) << LastError();
    EXPECT_FALSE(fs::exists(DiscFile()));
    ASSERT_EQ(FiledImages(), std::vector<std::string>{"TAXES.iso"});
    EXPECT_TRUE(XorrisoMd5Matches(Images() / "TAXES.iso"));

    // A second burn of the same project files a second, uniquely named disc.
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_OK) << LastError();
    EXPECT_EQ(FiledImages(), (std::vector<std::string>{"TAXES (2).iso", "TAXES.iso"}));
}

// The filed name is the project's name as typed (the Joliet volume id), while the
// ISO 9660 volume id keeps its upper-case d-characters.
TEST_F(BurnVirtualRecorderTest, TheFiledNameIsTheNameAsTyped)
{
    const struct
    {
        const char* volume;
        const char* filed;
        const char* isoVolumeId;
    } cases[] = {
        {"taxes", "taxes.iso", "TAXES"},
        {"-2024", "-2024.iso", "_2024"},
        {"Haus Öl", "Haus Öl.iso", "HAUS__L"},
        {".hidden", "hidden.iso", "_HIDDEN"},
        // Longer than Joliet's 16 characters: only the ISO 9660 id holds it whole.
        {"Ledgerly archive 2024", "LEDGERLY_ARCHIVE_2024.iso", "LEDGERLY_ARCHIVE_2024"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.volume);
        NeroIsoTrack* track = MakeTrack(m_root, c.volume);
        ASSERT_NE(track, nullptr) << LastError();
        ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
        NeroFreeIsoTrack(track);
        ASSERT_EQ(FiledImages(), std::vector<std::string>{c.filed});
        EXPECT_EQ(ReadImage(Images() / c.filed, ImageView::Iso).volumeId, c.isoVolumeId);
        fs::remove(Images() / c.filed);
    }
}

// A filed image is an ordinary file that another account may copy: the umask gives its
// mode, as for any file the user makes. The disc in the drive, which becomes the filed
// image by a rename, has it from the start.
TEST_F(BurnVirtualRecorderTest, FiledImagesHaveTheModeTheUmaskGives)
{
    const struct
    {
        mode_t mask;
        fs::perms expected;
    } cases[] = {
        {022, fs::perms(0644)},
        {027, fs::perms(0640)},
        {077, fs::perms(0600)},
    };
    const mode_t previous = umask(022);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        fs::remove(Images() / "TAXES.iso");
        umask(c.mask);
        ASSERT_EQ(BurnIso(m_device, m_track, kWrite | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
            << LastError();
        EXPECT_EQ(fs::status(DiscFile()).permissions(), c.expected);
        ASSERT_EQ(NeroEjectLoadCD(m_device, 1), 0) << LastError();
        ASSERT_EQ(FiledImages(), std::vector<std::string>{"TAXES.iso"});
        EXPECT_EQ(fs::status(Images() / "TAXES.iso").permissions(), c.expected);
    }
    umask(previous);
}

TEST_F(BurnVirtualRecorderTest, PhasesAndPercentagesOfAWriteComeInOrder)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite | NBF_DISABLE_EJECT), NEROAPI_BURN_OK);
    EXPECT_EQ(m_phases, (std::vector<int>{NERO_PHASE_PREPARE_CD, NERO_PHASE_DONE_PREPARE_CD,
                                          NERO_PHASE_START_WRITE, NERO_PHASE_DONE_WRITE}));
    ASSERT_FALSE(m_percents.empty());
    EXPECT_EQ(m_percents.front(), 0);
    EXPECT_EQ(m_percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(m_percents.begin(), m_percents.end()));
    EXPECT_FALSE(m_texts.empty());
    // The commit into the drive is announced as not interruptible, and then as
    // interruptible again.
    EXPECT_EQ(m_abortStates, (std::vector<int>{0, 1}));
}

TEST_F(BurnVirtualRecorderTest, SimulationWritesNothingAndKeepsTheDisc)
{
    for (const bool withOldDisc : {false, true})
    {
        SCOPED_TRACE(withOldDisc ? "disc with data" : "blank disc");
        const std::string old = withOldDisc ? InsertOldDisc() : std::string();
        m_phases.clear();
        ASSERT_EQ(BurnIso(m_device, m_track, kSimulate), NEROAPI_BURN_OK) << LastError();
        EXPECT_EQ(fs::exists(DiscFile()), withOldDisc);
        if (withOldDisc)
        {
            EXPECT_EQ(FileBytes(DiscFile()), old);
        }
        EXPECT_TRUE(DriveLeftovers().empty());
        EXPECT_TRUE(FiledImages().empty());
        EXPECT_EQ(m_phases,
                  (std::vector<int>{NERO_PHASE_PREPARE_CD, NERO_PHASE_DONE_PREPARE_CD,
                                    NERO_PHASE_START_SIMULATE, NERO_PHASE_DONE_SIMULATE}));
    }
}

TEST_F(BurnVirtualRecorderTest, SimulateAndWriteMustNotBeBothSetOrBothMissing)
{
    for (const std::uint32_t flags : {NBF_DAO, NBF_DAO | NBF_SIMULATE | NBF_WRITE})
    {
        SCOPED_TRACE(flags);
        EXPECT_EQ(BurnIso(m_device, m_track, flags), NEROAPI_BURN_FUNCTION_NOT_ALLOWED);
        EXPECT_NE(LastError().find("simulate"), std::string::npos) << LastError();
        EXPECT_FALSE(fs::exists(DiscFile()));
    }
}

TEST_F(BurnVirtualRecorderTest, AbortFromTheProgressCallbackKeepsTheBlankDiscAndNoTempFile)
{
    m_abortAtPercent = 0;
    EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_USER_ABORT);
    EXPECT_FALSE(fs::exists(DiscFile()));
    EXPECT_TRUE(DriveLeftovers().empty());
    EXPECT_TRUE(FiledImages().empty());
    ASSERT_FALSE(m_phases.empty());
    EXPECT_EQ(m_phases.back(), NERO_PHASE_ABORT_WRITE);
}

TEST_F(BurnVirtualRecorderTest, AbortInTheMiddleOfTheWriteStopsItAndLeavesNoImage)
{
    // A sparse source of 300 MB: long enough for several progress reports.
    const fs::path big = m_sources / "big.bin";
    {
        std::ofstream create(big, std::ios::binary);
    }
    fs::resize_file(big, 300ull << 20);
    NeroIsoItem* root = FileItem("big.bin", big);
    NeroIsoTrack* track = MakeTrack(root, "BIG");
    ASSERT_NE(track, nullptr) << LastError();
    m_abortAtPercent = 3;
    EXPECT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_USER_ABORT);
    ASSERT_FALSE(m_percents.empty());
    EXPECT_GE(m_percents.back(), 3);
    EXPECT_LT(m_percents.back(), 100);
    ASSERT_FALSE(m_phases.empty());
    EXPECT_EQ(m_phases.back(), NERO_PHASE_ABORT_WRITE);
    EXPECT_FALSE(fs::exists(DiscFile()));
    EXPECT_TRUE(DriveLeftovers().empty());
    EXPECT_TRUE(FiledImages().empty());
    // libburn's write thread outlives a cancelled write for a moment; when NeroBurn
    // returns it is gone, so the drives can be listed again at once.
    NeroDriveList* drives = NeroGetAvailableDrivesEx(0, nullptr);
    EXPECT_NE(drives, nullptr) << LastError();
    NeroFreeMem(drives);
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

TEST_F(BurnVirtualRecorderTest, AbortFromTheIdleCallbackStopsTheBurnToo)
{
    static bool stop = false;
    stop = true;
    m_settings.idle.callback = [](void*) -> NEROAPI_BOOL { return stop ? 1 : 0; };
    EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_USER_ABORT);
    m_settings.idle.callback = nullptr;
    EXPECT_FALSE(fs::exists(DiscFile()));
    EXPECT_TRUE(DriveLeftovers().empty());
}

TEST_F(BurnVirtualRecorderTest, VerifyReadsTheImageBackAndPasses)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite | NBF_VERIFY | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
        << LastError();
    EXPECT_EQ(m_phases, kVerifiedWritePhases);
    EXPECT_TRUE(fs::exists(DiscFile()));
}

// The verify compares the image with the session checksum libisofs recorded in its last
// block, and the last block itself as it was written; images without checksums with an
// MD5 taken while they were written. A flipped byte anywhere fails the burn.
TEST_F(BurnVirtualRecorderTest, VerifyOfACorruptedImageFailsAndKeepsTheOldDisc)
{
    struct Case
    {
        const char* name;
        std::int64_t offset; // from the start, or from the end when negative
        bool checksums;
    };
    const Case cases[] = {
        {"a data block", 34 * 2048, true},
        {"the first block", 5, true},
        {"the session checksum's block", -2048 + 100, true},
        {"the last byte", -1, true},
        {"a data block of an image without checksums", 34 * 2048, false},
        {"the last byte of an image without checksums", -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // When the verify starts, one byte of the written (not yet committed) image flips.
        m_onPhase[NERO_PHASE_VERIFY_COMPILATION] = [this, &c]
        {
            const std::vector<std::string> temp = DriveLeftovers();
            ASSERT_EQ(temp.size(), 1u);
            const fs::path image = Images() / ".drive" / temp[0];
            const auto size = static_cast<std::int64_t>(fs::file_size(image));
            const std::int64_t at = c.offset >= 0 ? c.offset : size + c.offset;
            std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(at);
            const char byte = static_cast<char>(file.get() ^ 0x20);
            file.seekp(at);
            file.put(byte);
        };
        if (!c.checksums)
            setenv("LEDGERLY_ISO_CHECKSUMS", "off", 1);
        EXPECT_EQ(BurnIso(m_device, m_track, kWrite | NBF_VERIFY), NEROAPI_BURN_FAILED);
        unsetenv("LEDGERLY_ISO_CHECKSUMS");
        EXPECT_NE(LastError().find("verify"), std::string::npos) << LastError();
        ASSERT_FALSE(m_phases.empty());
        EXPECT_EQ(m_phases.back(), NERO_PHASE_VERIFY_END_FAIL);
        EXPECT_FALSE(fs::exists(DiscFile()));
        EXPECT_TRUE(DriveLeftovers().empty());
        EXPECT_TRUE(FiledImages().empty());
        m_phases.clear();
    }
    m_onPhase.clear();

    // Untouched, both kinds pass.
    for (const bool checksums : {true, false})
    {
        SCOPED_TRACE(checksums ? "with checksums" : "without checksums");
        if (!checksums)
            setenv("LEDGERLY_ISO_CHECKSUMS", "off", 1);
        EXPECT_EQ(BurnIso(m_device, m_track, kWrite | NBF_VERIFY | NBF_DISABLE_EJECT),
                  NEROAPI_BURN_OK)
            << LastError();
        unsetenv("LEDGERLY_ISO_CHECKSUMS");
        EXPECT_TRUE(fs::exists(DiscFile()));
        fs::remove(DiscFile());
    }
}


// With a checksum list the verify reads every file back against the list: a byte flipped
// inside a file's data fails the burn with that file's name; the untouched image passes.
TEST_F(BurnVirtualRecorderTest, VerifyWithTheChecksumListNamesTheFileThatDiffers)
{
    NeroIsoTrack* track = MakeTrack(m_root, "LISTED", NCITEF_USE_JOLIET | NCITEF_CHECKSUM_LIST);
    ASSERT_NE(track, nullptr) << LastError();
    m_onPhase[NERO_PHASE_VERIFY_COMPILATION] = [this]
    {
        const std::vector<std::string> temp = DriveLeftovers();
        ASSERT_EQ(temp.size(), 1u);
        const fs::path image = Images() / ".drive" / temp[0];
        std::string error;
        auto source = discread::OpenBlockFile(image, error);
        ASSERT_NE(source, nullptr) << error;
        discread::DiscTree tree;
        ASSERT_TRUE(discread::ReadTree(*source, tree, error)) << error;
        const auto page = std::find_if(tree.files.begin(), tree.files.end(),
                                       [](const auto& file) { return file.path == "Sub/page.pdf"; });
        ASSERT_NE(page, tree.files.end());
        ASSERT_FALSE(page->extents.empty());
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        const std::streamoff at = static_cast<std::streamoff>(page->extents[0].block) * 2048 + 3;
        file.seekg(at);
        const char byte = static_cast<char>(file.get() ^ 0x01);
        file.seekp(at);
        file.put(byte);
    };
    EXPECT_EQ(BurnIso(m_device, track, kWrite | NBF_VERIFY), NEROAPI_BURN_FAILED);
    EXPECT_NE(LastError().find("'Sub/page.pdf' read back differs"), std::string::npos)
        << LastError();
    EXPECT_EQ(m_phases.back(), NERO_PHASE_VERIFY_END_FAIL);
    EXPECT_TRUE(FiledImages().empty());
    m_onPhase.clear();
    m_phases.clear();

    ASSERT_EQ(BurnIso(m_device, track, kWrite | NBF_VERIFY | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
        << LastError();
    EXPECT_EQ(m_phases, kVerifiedWritePhases);
    NeroFreeIsoTrack(track);
}
TEST_F(BurnVirtualRecorderTest, ADiscWithDataIsNotOverwrittenUnlessTheBurnMayAsk)
{
    const std::string old = InsertOldDisc();
    EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_FAILED);
    EXPECT_NE(LastError().find("already holds data"), std::string::npos) << LastError();
    EXPECT_EQ(FileBytes(DiscFile()), old);
    EXPECT_TRUE(m_asked.empty());
}

struct NonEmptyCase
{
    const char* name;
    std::int32_t answer;
    std::int32_t result;
    std::vector<std::string> filed; // what the image folder holds afterwards
    bool oldDiscKept;
};

class BurnNonEmptyDiscTest : public BurnVirtualRecorderTest,
                             public ::testing::WithParamInterface<NonEmptyCase>
{
};

TEST_P(BurnNonEmptyDiscTest, QuestionTwentyTwoDecides)
{
    const NonEmptyCase& c = GetParam();
    const std::string old = InsertOldDisc();
    m_answers[DLG_NON_EMPTY_CDRW] = c.answer;
    EXPECT_EQ(BurnIso(m_device, m_track, kWrite | NBF_DETECT_NON_EMPTY_CDRW | NBF_DISABLE_EJECT),
              c.result)
        << LastError();
    EXPECT_EQ(m_asked, std::vector<std::int32_t>{DLG_NON_EMPTY_CDRW});
    EXPECT_EQ(FiledImages(), c.filed);
    ASSERT_TRUE(fs::exists(DiscFile()));
    if (c.oldDiscKept)
    {
        EXPECT_EQ(FileBytes(DiscFile()), old);
    }
    else
    {
        EXPECT_EQ(ReadImage(DiscFile(), ImageView::Joliet).volumeId, "TAXES");
    }
    EXPECT_TRUE(DriveLeftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BurnNonEmptyDiscTest,
    ::testing::Values(NonEmptyCase{"EraseThenWrite", 5, NEROAPI_BURN_OK, {}, false},
                      NonEmptyCase{"EjectThenWrite", 4, NEROAPI_BURN_OK, {"OLDDISC.iso"}, false},
                      NonEmptyCase{"Cancel", 0, NEROAPI_BURN_USER_ABORT, {}, true}),
    [](const ::testing::TestParamInfo<NonEmptyCase>& param)
    { return std::string(param.param.name); });

// Sparse sources: their sizes are known without writing anything.
fs::path SparseFile(const fs::path& path, std::uintmax_t bytes)
{
    {
        std::ofstream create(path, std::ios::binary);
    }
    fs::resize_file(path, bytes);
    return path;
}

// A compilation a little over the disc asks question 13: No fails, Yes overburns (shown
// by a simulation, which checks the capacity as a write does and writes nothing).
TEST_F(BurnVirtualRecorderTest, ALittleTooMuchDataAsksQuestionThirteen)
{
    NeroIsoItem* root = FileItem("big.bin", SparseFile(m_sources / "big.bin", 710ull << 20));
    NeroIsoTrack* track = MakeTrack(root, "BIG");
    ASSERT_NE(track, nullptr) << LastError();
    m_answers[DLG_OVERBURN] = 0;
    EXPECT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_FAILED);
    EXPECT_EQ(m_asked, std::vector<std::int32_t>{DLG_OVERBURN});
    ASSERT_EQ(m_overburnData.size(), 2u);
    EXPECT_GT(m_overburnData[0], 710 * 512);
    EXPECT_EQ(m_overburnData[1], 359847);
    EXPECT_NE(LastError().find("does not fit on the disc"), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("over by 8 MB"), std::string::npos) << LastError();
    EXPECT_FALSE(fs::exists(DiscFile()));
    EXPECT_TRUE(DriveLeftovers().empty());

    m_asked.clear();
    m_answers[DLG_OVERBURN] = 1;
    setenv("LEDGERLY_ISO_CHECKSUMS", "off", 1);
    const std::int32_t result = BurnIso(m_device, track, kSimulate);
    unsetenv("LEDGERLY_ISO_CHECKSUMS");
    EXPECT_EQ(result, NEROAPI_BURN_OK) << LastError();
    EXPECT_EQ(m_asked, std::vector<std::int32_t>{DLG_OVERBURN});
    EXPECT_FALSE(fs::exists(DiscFile()));
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

// Past what an overburn can take the disc holds no more, whatever the answer would be:
// the burn fails before anything is written, with the sizes in its text. A file of
// 4 GiB once became a 4.3 GB "CD".
TEST_F(BurnVirtualRecorderTest, FarTooMuchDataFailsWithoutAskingAndWritesNothing)
{
    const struct
    {
        const char* what;
        std::uintmax_t bytes;
        const char* over;
    } cases[] = {
        {"one block past the overburn margin", (359847ull + 9000 + 1) * 2048, "over by 18 MB"},
        {"760 MB", 760ull << 20, "over by 58 MB"},
        {"4 GiB", 4ull << 30, "over by 3394 MB"},
    };
    m_answers[DLG_OVERBURN] = 1;
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        m_asked.clear();
        NeroIsoItem* root = FileItem("big.bin", SparseFile(m_sources / "big.bin", row.bytes));
        NeroIsoTrack* track = MakeTrack(root, "BIG");
        ASSERT_NE(track, nullptr) << LastError();
        for (const std::uint32_t flags : {kWrite, kSimulate})
        {
            EXPECT_EQ(BurnIso(m_device, track, flags), NEROAPI_BURN_FAILED);
            EXPECT_TRUE(m_asked.empty()) << "no question that could only be answered wrong";
            const std::string error = LastError();
            EXPECT_NE(error.find("does not fit on the disc"), std::string::npos) << error;
            EXPECT_NE(error.find(row.over), std::string::npos) << error;
            EXPECT_NE(error.find("Nothing was written"), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(DiscFile()));
            EXPECT_TRUE(DriveLeftovers().empty());
            EXPECT_TRUE(FiledImages().empty());
        }
        NeroFreeIsoTrack(track);
        FreeTree(root);
    }
}

TEST_F(BurnVirtualRecorderTest, CompilationsTheRecorderCannotWriteAreRefusedWithAText)
{
    // No track at all.
    EXPECT_EQ(BurnIso(m_device, nullptr, kWrite), NEROAPI_BURN_FAILED);
    EXPECT_NE(LastError().find("nothing to write"), std::string::npos) << LastError();

    // Audio tracks: the virtual disc is an ISO image.
    std::vector<unsigned char> record(sizeof(NeroWriteCD) + sizeof(NeroAudioTrack), 0);
    auto* cd = reinterpret_cast<NeroWriteCD*>(record.data());
    cd->isoTrack = m_track;
    cd->trackCount = 1;
    EXPECT_EQ(NeroBurn(m_device, NERO_ISO_AUDIO_CD, cd, kWrite, 0, m_progress),
              NEROAPI_BURN_FUNCTION_NOT_ALLOWED);
    EXPECT_NE(LastError().find("Audio tracks"), std::string::npos) << LastError();

    // Video CD and freestyle discs.
    std::vector<unsigned char> other(4096, 0);
    for (const std::int32_t type : {NERO_VIDEO_CD, NERO_FREESTYLE_CD})
    {
        EXPECT_EQ(NeroBurn(m_device, type, other.data(), kWrite, 0, m_progress),
                  NEROAPI_BURN_FUNCTION_NOT_ALLOWED);
        EXPECT_FALSE(LastError().empty());
    }
    EXPECT_FALSE(fs::exists(DiscFile()));
    EXPECT_TRUE(DriveLeftovers().empty());
}

TEST_F(BurnVirtualRecorderTest, AnImageFileIsWrittenAsItIs)
{
    const fs::path image = MakeIso("FROMFILE");
    ASSERT_EQ(BurnImage(m_device, image.string(), kWrite | NBF_VERIFY | NBF_DISABLE_EJECT),
              NEROAPI_BURN_OK)
        << LastError();
    EXPECT_EQ(FileBytes(DiscFile()), FileBytes(image));

    // A file that is no image of 2048-byte blocks.
    const fs::path odd = Source("odd.iso", "not an image");
    EXPECT_EQ(BurnImage(m_device, odd.string(), kWrite), NEROAPI_BURN_UNKNOWN_CD_FORMAT);
    EXPECT_EQ(BurnImage(m_device, (m_sources / "missing.iso").string(), kWrite),
              NEROAPI_BURN_FAILED);
    EXPECT_EQ(FileBytes(DiscFile()), FileBytes(image));
}

} // namespace

// libburn reports the drive idle before its write thread has ended (the thread still
// releases the write options and unregisters itself, after a failed or cancelled write
// only after a pause). A burn returns only once that thread is gone: the next burn and
// the next drive scan, started at once, must find the drive free, and nothing of the
// last job may be freed under the thread (the thread-sanitizer build reports that).
TEST_F(BurnVirtualRecorderTest, DriveReportsIdleBeforeItsWriteThreadEnds)
{
    struct Case
    {
        const char* name;
        int abortAtPercent;
        std::int32_t result;
    };
    const Case cases[] = {
        {"written", -1, NEROAPI_BURN_OK},
        {"cancelled at once", 0, NEROAPI_BURN_USER_ABORT},
    };
    // A sparse source of 100 MB: the write thread reads for a while.
    const fs::path big = m_sources / "big.bin";
    {
        std::ofstream create(big, std::ios::binary);
    }
    fs::resize_file(big, 100ull << 20);
    NeroIsoItem* root = FileItem("big.bin", big);
    NeroIsoTrack* track = MakeTrack(root, "BIG");
    ASSERT_NE(track, nullptr) << LastError();
    // Without checksums, which would only make these writes longer.
    setenv("LEDGERLY_ISO_CHECKSUMS", "off", 1);
    constexpr int kRounds = 3;
    for (const Case& c : cases)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            m_abortAtPercent = c.abortAtPercent;
            EXPECT_EQ(BurnIso(m_device, track, kWrite), c.result) << LastError();
            m_abortAtPercent = -1;
            EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_OK) << LastError();
            NeroDriveList* drives = NeroGetAvailableDrivesEx(0, nullptr);
            EXPECT_NE(drives, nullptr) << LastError();
            NeroFreeMem(drives);
            EXPECT_TRUE(DriveLeftovers().empty());
        }
    }
    unsetenv("LEDGERLY_ISO_CHECKSUMS");
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

namespace
{

// The virtual recorder with each medium it can hold: the blank disc it reports, a
// write onto it, and the most it takes (one block more than the medium and its
// overburn margin fails before anything is written, without a question).
class BurnVirtualMediumTest : public BurnVirtualRecorderTest,
                              public ::testing::WithParamInterface<neroapi::VirtualMedium>
{
};

TEST_P(BurnVirtualMediumTest, TheDiscIsOfTheChosenMedium)
{
    const neroapi::VirtualMedium& medium = GetParam();
    ASSERT_TRUE(neroapi::SetVirtualMedium(medium));
    NeroCDInfo* blank = NeroGetCDInfo(m_device, 0);
    ASSERT_NE(blank, nullptr) << LastError();
    EXPECT_EQ(blank->capacityBlocks, medium.capacityBlocks);
    EXPECT_EQ(blank->freeBlocks, medium.capacityBlocks);
    EXPECT_EQ(blank->mediaType, medium.mediaType);
    EXPECT_EQ(blank->layers, medium.layers);
    EXPECT_STREQ(blank->mediumName, medium.name);
    EXPECT_TRUE(blank->isWritable);
    EXPECT_TRUE(blank->isRewritable);
    NeroFreeMem(blank);

    EXPECT_EQ(BurnIso(m_device, m_track, kWrite | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
        << LastError();
    NeroCDInfo* written = NeroGetCDInfo(m_device, 0);
    ASSERT_NE(written, nullptr) << LastError();
    EXPECT_EQ(written->capacityBlocks, medium.capacityBlocks);
    EXPECT_EQ(written->freeBlocks, 0u);
    EXPECT_EQ(written->trackCount, 1u);
    EXPECT_STREQ(written->mediumName, medium.name);
    NeroFreeMem(written);
    EXPECT_EQ(ReadImage(DiscFile(), ImageView::Joliet).volumeId, "TAXES");
    ASSERT_TRUE(NeroEraseDisc(m_device, NEROAPI_ERASE_QUICK, 0, nullptr) == 0) << LastError();

    // The file alone fills the medium and its margin; the file system's own blocks
    // take it past them.
    m_answers[DLG_OVERBURN] = 1;
    const std::uint64_t most = std::uint64_t{medium.capacityBlocks} + medium.overburnBlocks;
    NeroIsoItem* root = FileItem("big.bin", SparseFile(m_sources / "big.bin", most * 2048));
    NeroIsoTrack* track = MakeTrack(root, "BIG");
    ASSERT_NE(track, nullptr) << LastError();
    for (const std::uint32_t flags : {kWrite, kSimulate})
    {
        m_asked.clear();
        EXPECT_EQ(BurnIso(m_device, track, flags), NEROAPI_BURN_FAILED);
        EXPECT_TRUE(m_asked.empty());
        const std::string error = LastError();
        EXPECT_NE(error.find(" to write, " + std::to_string(medium.capacityBlocks) +
                             " blocks (" +
                             std::to_string(std::uint64_t{medium.capacityBlocks} * 2048 >> 20) +
                             " MB) free, over by "),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("at most " + std::to_string(medium.overburnBlocks) + " blocks more"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(fs::exists(DiscFile()));
        EXPECT_TRUE(DriveLeftovers().empty());
        EXPECT_TRUE(FiledImages().empty());
    }
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

INSTANTIATE_TEST_SUITE_P(Media, BurnVirtualMediumTest, ::testing::ValuesIn(neroapi::kVirtualMedia),
                         [](const ::testing::TestParamInfo<neroapi::VirtualMedium>& row)
                         {
                             std::string name = row.param.key;
                             std::erase(name, ' ');
                             return name;
                         });

// Past a CD, a DVD or a BD takes what a CD could not, and asks nothing: shown by a
// simulation, which checks the capacity as a write does and writes nothing.
TEST_F(BurnVirtualRecorderTest, WhatACdCannotTakeFitsOnADvd)
{
    NeroIsoItem* root = FileItem("big.bin", SparseFile(m_sources / "big.bin", 760ull << 20));
    NeroIsoTrack* track = MakeTrack(root, "BIG");
    ASSERT_NE(track, nullptr) << LastError();
    EXPECT_EQ(BurnIso(m_device, track, kSimulate), NEROAPI_BURN_FAILED);
    ASSERT_TRUE(neroapi::SetVirtualMedium(*neroapi::FindVirtualMedium("dvd")));
    setenv("LEDGERLY_ISO_CHECKSUMS", "off", 1);
    const std::int32_t result = BurnIso(m_device, track, kSimulate);
    unsetenv("LEDGERLY_ISO_CHECKSUMS");
    EXPECT_EQ(result, NEROAPI_BURN_OK) << LastError();
    EXPECT_TRUE(m_asked.empty());
    EXPECT_FALSE(fs::exists(DiscFile()));
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

// A setting that names no medium, or none at all, is the CD of old.
TEST(VirtualMediumSetting, AnUnknownOrMissingSettingIsTheCd)
{
    testsupport::TempFolder folder("medium-setting");
    const std::string store = folder.Path() + "/registry.ini";
    setenv("LEDGERLY_REGISTRY", store.c_str(), 1);
    // By key: the table has a copy in the library and one in this program.
    EXPECT_STREQ(neroapi::CurrentVirtualMedium().key, "CD");
    for (const char* text : {"", "HD DVD", "BD  DL", "cd "})
    {
        SCOPED_TRACE(text);
        ASSERT_TRUE(platform::registry::WriteString(platform::registry::HKEY_LOCAL_MACHINE,
                                                    neroapi::kVirtualRecorderKey,
                                                    neroapi::kVirtualMediumValue, text));
        EXPECT_STREQ(neroapi::CurrentVirtualMedium().key, "CD");
    }
    ASSERT_TRUE(neroapi::SetVirtualMedium(neroapi::kVirtualMedia[4]));
    EXPECT_STREQ(neroapi::CurrentVirtualMedium().key, "BD DL");
    ASSERT_NE(neroapi::FindVirtualMedium("bd dl"), nullptr);
    EXPECT_STREQ(neroapi::FindVirtualMedium("bd dl")->key, "BD DL");
    unsetenv("LEDGERLY_REGISTRY");
}

} // namespace
