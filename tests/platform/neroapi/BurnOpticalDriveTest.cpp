// Burns through the optical recorder's path (disc preparation, libburn's fifo, the tail
// pad, the verify that reads the disc back, the eject after the burn), run on libburn's
// stdio pseudo-drive opened as an optical device, since build machines have no recorder.
#include "support/BurnFixture.h"
#include "support/RunProgram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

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

// A burn with error-correction data compiles the image in the private temporary folder,
// augments it and writes it; the temporary image is gone afterwards, whatever happened.
class BurnOpticalEccTest : public BurnOpticalDriveTest
{
protected:
    void SetUp() override
    {
        BurnOpticalDriveTest::SetUp();
        m_savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::create_directories(m_scratch / "tmp");
        setenv("TMPDIR", (m_scratch / "tmp").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("TMPDIR", m_savedTmp.c_str(), 1);
        setenv("PATH", m_savedPath.c_str(), 1);
        BurnOpticalDriveTest::TearDown();
    }
    // What is left in the private temporary folder.
    std::vector<std::string> TempLeftovers() const
    {
        std::vector<std::string> names;
        const fs::path folder = m_scratch / "tmp" / ("ledgerly-" + std::to_string(getuid()));
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        return names;
    }
    bool Logged(const std::string& text) const
    {
        return std::any_of(m_logs.begin(), m_logs.end(), [&](const std::string& line)
                           { return line.find(text) != std::string::npos; });
    }

    std::string m_savedTmp, m_savedPath;
};

TEST_F(BurnOpticalEccTest, TheDiscGetsTheAugmentedImage)
{
    // dvdisaster cannot augment an image of a few dozen blocks; a megabyte it can.
    NeroFreeIsoTrack(m_track);
    FreeTree(m_root);
    m_root = Chain({FileItem("scan.pdf", Source("scan.pdf", std::string(1 << 20, 's'))),
                    FolderItem("Sub", {FileItem("page.pdf", Source("Sub/page.pdf",
                                                                   std::string(70000, 'p')))})});
    m_track = MakeTrack(m_root, "TAXES");
    ASSERT_NE(m_track, nullptr) << LastError();
    ASSERT_EQ(BurnIso(m_device, m_track,
                      kWrite | NBF_VERIFY | NBF_ERROR_CORRECTION | NBF_DISABLE_EJECT),
              NEROAPI_BURN_OK)
        << LastError();
    EXPECT_TRUE(Logged("Error-correction data (dvdisaster RS03) was added"));
    EXPECT_TRUE(Logged("The data read back match the data written"));
    EXPECT_TRUE(Logged("The disc was written with error-correction data"));
    EXPECT_TRUE(TempLeftovers().empty());
    EXPECT_NE(std::find(m_texts.begin(), m_texts.end(), "Adding error-correction data..."),
              m_texts.end());

    // The CD-sized augmented image, then the tail pad's zeros.
    constexpr std::uint64_t kAugmented = 359295ull * 2048;
    ASSERT_EQ(fs::file_size(m_disc), kAugmented + kTailPadBytes);
    {
        std::ifstream disc(m_disc, std::ios::binary);
        disc.seekg(static_cast<std::streamoff>(kAugmented));
        std::string pad(kTailPadBytes, 'x');
        disc.read(pad.data(), static_cast<std::streamsize>(pad.size()));
        EXPECT_EQ(pad, std::string(kTailPadBytes, '\0'));
    }
    fs::resize_file(m_disc, kAugmented);
    std::string output;
    // dvdisaster reports on its standard error.
    EXPECT_EQ(testsupport::RunProgram(
                  {"sh", "-c", "exec dvdisaster -i \"$0\" -t 2>&1", m_disc.string()}, &output),
              0);
    EXPECT_NE(output.find("RS03"), std::string::npos);
    EXPECT_NE(output.find("all sectors present"), std::string::npos);
    EXPECT_NE(output.find("Ecc block test   : pass"), std::string::npos);
    const ImageTree tree = ReadImage(m_disc, ImageView::Joliet);
    ASSERT_TRUE(tree.readable);
    EXPECT_EQ(tree.entries.at("/Sub/page.pdf").content, std::string(70000, 'p'));
}

// Without dvdisaster, or when the augmented image is larger than the disc, the disc gets
// the plain image, and the run says why.
TEST_F(BurnOpticalEccTest, WithoutRoomOrDvdisasterTheDiscGetsThePlainImage)
{
    const fs::path empty = m_scratch / "empty-path";
    const fs::path huge = m_scratch / "huge-path";
    fs::create_directories(empty);
    fs::create_directories(huge);
    // Grows the image past what any disc (or libburn's 4 TB file drive) holds: a sparse
    // file, which costs no room.
    {
        std::ofstream script(huge / "dvdisaster");
        script << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                  "while [ $# -gt 0 ]; do [ \"$1\" = -i ] && image=$2; shift; done\n"
                  "truncate -s 5T \"$image\"\n";
    }
    fs::permissions(huge / "dvdisaster", fs::perms::owner_all);
    const struct
    {
        const char* name;
        fs::path path;
        const char* says;
    } cases[] = {
        {"not installed", empty, "without error-correction data: dvdisaster is not installed"},
        {"no room on the disc", huge, "blocks, more than the disc's"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(m_disc, std::ios::binary | std::ios::trunc).close();
        m_logs.clear();
        setenv("PATH", c.path.c_str(), 1);
        const std::int32_t result = BurnIso(
            m_device, m_track, kWrite | NBF_VERIFY | NBF_ERROR_CORRECTION | NBF_DISABLE_EJECT);
        setenv("PATH", m_savedPath.c_str(), 1);
        ASSERT_EQ(result, NEROAPI_BURN_OK) << LastError();
        EXPECT_TRUE(Logged(c.says));
        EXPECT_TRUE(Logged("The disc was written, without error-correction data ("));
        EXPECT_TRUE(Logged("The data read back match the data written"));
        EXPECT_TRUE(TempLeftovers().empty());
        const std::uint64_t volume = VolumeBytes();
        ASSERT_GT(volume, 70000u);
        EXPECT_LT(fs::file_size(m_disc), (1u << 20) + kTailPadBytes);
        std::string output;
        EXPECT_TRUE(XorrisoMd5Matches(m_disc, &output)) << output;
    }
}

} // namespace
