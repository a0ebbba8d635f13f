// Burns through the optical recorder's path (disc preparation, libburn's fifo, the tail
// pad, the verify that reads the disc back, the eject after the burn), run on libburn's
// stdio pseudo-drive opened as an optical device, since build machines have no recorder.
#include "support/BurnFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

constexpr std::uint32_t kWrite = NBF_WRITE | NBF_DAO | NBF_DISABLE_ABORT;
constexpr std::uint32_t kSimulate = NBF_SIMULATE | NBF_DAO | NBF_DISABLE_ABORT;
// The zeros written after the data track of an optical disc.
constexpr std::uint64_t kTailPadBytes = 300 * 1024;

class BurnOpticalDriveTest : public BurnFixture
{
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        // The "disc": an empty file, so that its size afterwards is what the burn wrote.
        m_disc = m_scratch / "pseudo-drive.img";
        std::ofstream(m_disc, std::ios::binary).close();
        NeroDriveRecord record{};
        std::strcpy(record.deviceName, "Pseudo Drive On A File");
        record.capabilities = NERO_CAP_WRITE | NERO_CAP_SIMULATE | NERO_CAP_EJECT;
        record.writeMedia = MEDIA_CD;
        std::strcpy(record.devicePath, ("stdio:" + m_disc.string()).c_str());
        m_device = NeroOpenDevice(&record);
        ASSERT_NE(m_device, nullptr) << LastError();
        m_root = Chain(
            {FileItem("notes.txt", Source("notes.txt", "first notes\n")),
             FolderItem("Sub",
                        {FileItem("page.pdf", Source("Sub/page.pdf", std::string(70000, 'p')))})});
        m_track = MakeTrack(m_root, "TAXES");
        ASSERT_NE(m_track, nullptr) << LastError();
    }
    void TearDown() override
    {
        if (m_device)
            NeroCloseDevice(m_device);
        NeroFreeIsoTrack(m_track);
        FreeTree(m_root);
        BurnFixture::TearDown();
    }

    // The ISO volume's size in bytes, from the primary volume descriptor's volume space
    // size (block 16, bytes 80 to 83, little endian); 0 when there is none.
    std::uint64_t VolumeBytes() const
    {
        const std::string bytes = FileBytes(m_disc);
        if (bytes.size() < 17 * 2048 || bytes.compare(16 * 2048 + 1, 5, "CD001") != 0)
            return 0;
        std::uint64_t blocks = 0;
        for (int i = 3; i >= 0; --i)
            blocks = blocks * 256 + static_cast<unsigned char>(bytes[16 * 2048 + 80 + i]);
        return blocks * 2048;
    }

    fs::path m_disc;
    NeroDeviceHandle m_device = nullptr;
    NeroIsoItem* m_root = nullptr;
    NeroIsoTrack* m_track = nullptr;
};

TEST_F(BurnOpticalDriveTest, AWriteIsPreparedPaddedVerifiedAndReadsBack)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite | NBF_VERIFY | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
        << LastError();
    EXPECT_EQ(m_phases, kVerifiedWritePhases);
    EXPECT_NE(std::find(m_logs.begin(), m_logs.end(), "The data read back match the data written"),
              m_logs.end());
    ASSERT_FALSE(m_percents.empty());
    EXPECT_EQ(m_percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(m_percents.begin(), m_percents.end()));

    // The disc holds the volume, then the tail pad's zeros.
    const std::uint64_t volume = VolumeBytes();
    ASSERT_GT(volume, 70000u);
    const std::string bytes = FileBytes(m_disc);
    ASSERT_GE(bytes.size(), volume + kTailPadBytes);
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(volume), bytes.end(),
                            [](char c) { return c == '\0'; }));

    const ImageTree tree = ReadImage(m_disc, ImageView::Joliet);
    ASSERT_TRUE(tree.readable);
    EXPECT_EQ(tree.volumeId, "TAXES");
    EXPECT_EQ(tree.entries.at("/notes.txt").content, "first notes\n");
    EXPECT_EQ(tree.entries.at("/Sub/page.pdf").content, std::string(70000, 'p'));
    std::string output;
    EXPECT_TRUE(XorrisoMd5Matches(m_disc, &output)) << output;
}

TEST_F(BurnOpticalDriveTest, TheEjectAfterTheBurnKeepsTheDeviceUsable)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_OK) << LastError();
    EXPECT_GT(VolumeBytes(), 0u);
    // The eject released the drive and grabbed it again: the handle still reads the disc.
    NeroCDInfo* info = NeroGetCDInfo(m_device, 0);
    EXPECT_NE(info, nullptr) << LastError();
    NeroFreeMem(info);
}

TEST_F(BurnOpticalDriveTest, ASimulationWritesNothing)
{
    ASSERT_EQ(BurnIso(m_device, m_track, kSimulate | NBF_DISABLE_EJECT), NEROAPI_BURN_OK)
        << LastError();
    EXPECT_EQ(m_phases, (std::vector<int>{NERO_PHASE_PREPARE_CD, NERO_PHASE_DONE_PREPARE_CD,
                                          NERO_PHASE_START_SIMULATE, NERO_PHASE_DONE_SIMULATE}));
    EXPECT_EQ(fs::file_size(m_disc), 0u);
}

TEST_F(BurnOpticalDriveTest, AVerifyThatReadsOtherDataFailsTheBurn)
{
    // When the verify starts, one byte of the written disc flips.
    m_onPhase[NERO_PHASE_VERIFY_COMPILATION] = [this]
    {
        std::fstream disc(m_disc, std::ios::in | std::ios::out | std::ios::binary);
        disc.seekp(20 * 2048 + 7);
        disc.put('X');
    };
    EXPECT_EQ(BurnIso(m_device, m_track, kWrite | NBF_VERIFY | NBF_DISABLE_EJECT),
              NEROAPI_BURN_FAILED);
    EXPECT_EQ(m_phases.back(), NERO_PHASE_VERIFY_END_FAIL);
    EXPECT_FALSE(LastError().empty());
}

} // namespace
