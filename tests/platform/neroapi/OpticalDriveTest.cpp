// The code paths of real optical drives, run on libburn's stdio pseudo-drive (a file
// that libburn drives like a recorder), since build machines have no optical drive.
#include "platform/fs/DurableFile.h"
#include "platform/neroapi/internal/ProfileMedia.h"
#include "support/DiscImagesFixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Gives each test its own file-backed drive in the scratch folder, along with the drive record
// that a scan would otherwise supply.
class OpticalDriveTest : public DiscImagesFixture
{
protected:
    void SetUp() override
    {
        DiscImagesFixture::SetUp();
        m_file = m_scratch / "pseudo-drive.img";
        // 64 blocks of 2048 bytes, 131072 zero bytes in all. The temporary stream closes at the
        // end of the statement, so the file is complete before libburn opens it. The erase test
        // compares against this size.
        std::ofstream(m_file, std::ios::binary) << std::string(64 * 2048, '\0');
        std::strcpy(m_record.deviceName, "Pseudo Drive On A File");
        m_record.driveLetter = 0;
        m_record.capabilities = NERO_CAP_WRITE | NERO_CAP_EJECT;
        m_record.writeMedia = MEDIA_CD;
        // The "stdio:" prefix makes libburn treat the path as a file to drive, not as a device
        // node.
        std::strcpy(m_record.devicePath, ("stdio:" + m_file.string()).c_str());
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers assert
    // on the handle themselves before using it.
    NeroDeviceHandle Open()
    {
        NeroDeviceHandle device = NeroOpenDevice(&m_record);
        EXPECT_NE(device, nullptr) << LastError();
        return device;
    }

    fs::path m_file;
    NeroDriveRecord m_record{};
};

// If the first close left the drive grabbed, the second open would fail.
TEST_F(OpticalDriveTest, ADriveIsFreeAgainAfterClose)
{
    NeroDeviceHandle device = Open();
    ASSERT_NE(device, nullptr);
    NeroCloseDevice(device);
    // Closed, it can be grabbed again.
    device = Open();
    ASSERT_NE(device, nullptr);
    NeroCloseDevice(device);
}

// libburn cannot scan while it holds a drive; the list then shows the open drive.
TEST_F(OpticalDriveTest, TheDriveListWhileADriveIsOpenShowsIt)
{
    NeroDeviceHandle device = Open();
    ASSERT_NE(device, nullptr);
    NeroDriveList* list = NeroGetAvailableDrivesEx(0, nullptr);
    ASSERT_NE(list, nullptr) << LastError();
    // The open drive and at least two more entries, one of which must be the virtual recorder. The
    // open drive comes first.
    ASSERT_GE(list->count, 3u);
    EXPECT_STREQ(list->drives[0].deviceName, "Pseudo Drive On A File");
    EXPECT_NE(FindByCapability(list, NERO_CAP_VIRTUAL_RECORDER), nullptr);
    NeroFreeMem(list);
    NeroCloseDevice(device);
}

TEST_F(OpticalDriveTest, DiscInformationErasingAndSpeedsComeFromLibburn)
{
    NeroDeviceHandle device = Open();
    ASSERT_NE(device, nullptr);
    NeroCDInfo* info = NeroGetCDInfo(device, 0);
    ASSERT_NE(info, nullptr) << LastError();
    // libburn shows a file as a blank, writable medium that it cannot erase.
    EXPECT_EQ(info->mediumFlags, 1u);
    EXPECT_TRUE(info->isWritable);
    EXPECT_FALSE(info->isRewritable);
    EXPECT_EQ(info->trackCount, 0u);
    // The medium as libburn names it, with the space it reports for the file.
    EXPECT_STREQ(info->mediumName, "stdio file");
    EXPECT_GT(info->freeBlocks, 0u);
    EXPECT_EQ(info->capacityBlocks, info->freeBlocks);
    NeroFreeMem(info);

    EXPECT_EQ(NeroGetCDRWErasingTime(device, NEROAPI_ERASE_QUICK), NEROAPI_ERASE_NOT_REWRITABLE);
    NeroClearErrors();
    EXPECT_NE(NeroEraseDisc(device, NEROAPI_ERASE_QUICK, 0, nullptr), 0);
    EXPECT_NE(LastError().find("not rewritable"), std::string::npos) << LastError();
    EXPECT_EQ(fs::file_size(m_file), 64u * 2048);

    NeroSpeedInfos* speeds = NeroGetAvailableSpeeds(device, NERO_ACCESS_WRITE, 0, nullptr);
    ASSERT_NE(speeds, nullptr) << LastError();
    for (std::uint32_t i = 0; i < speeds->count; ++i)
        EXPECT_EQ(speeds->speedsKBs[i], speeds->speeds[i] * speeds->baseSpeedKBs);
    NeroFreeMem(speeds);
    NeroCloseDevice(device);
}

TEST_F(OpticalDriveTest, EjectAndLoadKeepTheHandleUsable)
{
    NeroDeviceHandle device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(NeroEjectLoadCD(device, 1), 0) << LastError();
    EXPECT_EQ(NeroEjectLoadCD(device, 0), 0) << LastError();
    // Asks through the same handle after the eject and load, so a handle gone stale would show
    // here. A failed expectation does not end the test, so the drive is still closed.
    NeroCDInfo* info = NeroGetCDInfo(device, 0);
    EXPECT_NE(info, nullptr) << LastError();
    NeroFreeMem(info);
    NeroCloseDevice(device);
    // Nothing stays grabbed after the eject's release and grab.
    device = Open();
    ASSERT_NE(device, nullptr);
    NeroCloseDevice(device);
}

TEST_F(OpticalDriveTest, AudioExtractionFailsOnADriveWithoutAudioAndLeavesNoFile)
{
    NeroDeviceHandle device = Open();
    ASSERT_NE(device, nullptr);
    const fs::path target = m_scratch / "track1.wav";
    NeroClearErrors();
    EXPECT_NE(NeroDAE(device, 0, 10, target.c_str(), 0, nullptr), 0);
    EXPECT_NE(LastError().find("burn_read_audio"), std::string::npos) << LastError();
    EXPECT_FALSE(fs::exists(target));
    for (const auto& entry : fs::directory_iterator(m_scratch))
        EXPECT_FALSE(platform::fs::TemporaryWriter(entry.path().filename().string()))
            << entry.path();
    NeroCloseDevice(device);
}

// What a drive reports of its disc is named by the profile libburn gives: the table
// from MMC profile numbers to media, checked without a drive.
TEST(ProfileMediaTest, EveryProfileNamesItsMedium)
{
    const struct
    {
        int profile;
        const char* medium;
    } rows[] = {
        {0x08, "CD-ROM"},   {0x09, "CD-R"},    {0x0a, "CD-RW"},   {0x10, "DVD-ROM"},
        {0x11, "DVD-R"},    {0x12, "DVD-RAM"}, {0x13, "DVD-RW"},  {0x14, "DVD-RW"},
        {0x15, "DVD-R"},    {0x16, "DVD-R"},   {0x1a, "DVD+RW"},  {0x1b, "DVD+R"},
        {0x2a, "DVD+RW"},   {0x2b, "DVD+R"},   {0x41, "BD-R"},    {0x42, "BD-R"},
        {0x43, "BD-RE"},    {0x40, "None"},    {0x00, "None"},    {0xffff, "None"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.profile);
        char* name = NeroGetTypeNameOfMedia(neroapi::MediaOfMmcProfile(row.profile), ", ");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, row.medium);
        NeroFreeMem(name);
    }
}

} // namespace
