// The drive list and opening drives.
#include "support/DiscImagesFixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

using DriveListTest = DiscImagesFixture;

// The engine reads the list by bytes: a 32-bit count, then 1720-byte records with the
// name at byte 0 and the letter at byte 84.
TEST_F(DriveListTest, RecordsSitAtTheFixedStrideWithNameAndLetter)
{
    // Both offsets below subtract from the unsigned count, so fewer than two entries would wrap
    // around and point far outside the list. The assertion stops the test before that.
    ASSERT_GE(m_drives->count, 2u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_drives);
    std::uint32_t count = 0;
    // The count is copied out of the raw bytes, not read through the struct, so the comparison
    // pins its place at byte 0.
    std::memcpy(&count, bytes, 4);
    EXPECT_EQ(count, m_drives->count);

    // The two recorders without hardware are always the last two entries.
    const unsigned char* virtualRecord = bytes + 4 + (count - 2) * 1720;
    // With three entries the virtual recorder starts at 4 + 1 * 1720 = 1724 and this record at 4 +
    // 2 * 1720 = 3444, which puts its letter at byte 3528.
    const unsigned char* imageRecord = bytes + 4 + (count - 1) * 1720;
    EXPECT_STREQ(reinterpret_cast<const char*>(virtualRecord), "Virtual CD Recorder (Disc Images)");
    EXPECT_EQ(virtualRecord[84], 'V');
    EXPECT_STREQ(reinterpret_cast<const char*>(imageRecord), "Image Recorder");
    // The image recorder has no drive letter, and the byte holds zero, not the character '0'.
    EXPECT_EQ(imageRecord[84], 0);
}

// On a machine without optical drives (like the build machines) the list holds just the
// two recorders; any drive before them is an optical drive libburn found.
TEST_F(DriveListTest, OpticalDrivesComeFirstWithTheirDevicePaths)
{
    // Adding 2 to the index instead of subtracting it from the count keeps the bound from
    // wrapping. With a count of 2 the body does not run.
    for (std::uint32_t i = 0; i + 2 < m_drives->count; ++i)
    {
        const NeroDriveRecord& drive = m_drives->drives[i];
        SCOPED_TRACE(drive.deviceName);
        EXPECT_EQ(drive.capabilities & (NERO_CAP_VIRTUAL_RECORDER | NERO_CAP_IMAGE_RECORDER), 0u);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(std::string(drive.devicePath).rfind("/dev/", 0), 0u);
        EXPECT_NE(drive.driveLetter, 'V');
    }
    bool anyOpticalDevice = false;
    for (const auto& entry : fs::directory_iterator("/dev"))
        anyOpticalDevice |= entry.path().filename().string().rfind("sr", 0) == 0;
    // The check runs one way only: without an sr node the list must hold exactly two entries, but
    // a node that exists does not have to appear in the list.
    if (!anyOpticalDevice)
    {
        EXPECT_EQ(m_drives->count, 2u);
    }
}

TEST_F(DriveListTest, RecordersDescribeWhatTheyCanDo)
{
    const NeroDriveRecord* recorder = FindByCapability(m_drives, NERO_CAP_VIRTUAL_RECORDER);
    ASSERT_NE(recorder, nullptr);
    // Comparing with the full set requires all three bits; a test for nonzero would pass with just
    // one of them.
    EXPECT_EQ(recorder->capabilities & (NERO_CAP_WRITE | NERO_CAP_ERASE | NERO_CAP_EJECT),
              NERO_CAP_WRITE | NERO_CAP_ERASE | NERO_CAP_EJECT);
    // The virtual recorder has no device node, so its path field carries the disc file's path.
    EXPECT_EQ(std::string(recorder->devicePath), DiscFile().string());
    EXPECT_NE(recorder->writeSpeedsKBs[0], 0u);

    const NeroDriveRecord* image = FindByCapability(m_drives, NERO_CAP_IMAGE_RECORDER);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->capabilities & NERO_CAP_ERASE, 0u);
    EXPECT_EQ(image->capabilities & NERO_CAP_VIRTUAL_RECORDER, 0u);
}

struct MaskCase
{
    // Becomes the suffix of the generated test name, so it must be unique among the rows and hold
    // only characters GoogleTest accepts there.
    const char* name;
    std::uint32_t mask;
    bool virtualListed;
    bool imageListed;
};

class DriveListMaskTest : public DiscImagesFixture, public ::testing::WithParamInterface<MaskCase>
{
};

// Both recorders write CD-R and CD-RW; the virtual recorder DVD and BD media too (the
// media it can be set to hold), not DVD-RAM.
TEST_P(DriveListMaskTest, TheMaskSelectsDrivesByTheMediaTheyWrite)
{
    const MaskCase& c = GetParam();
    // This list is separate from the fixture's m_drives, so the test frees it itself.
    NeroDriveList* list = NeroGetAvailableDrivesEx(c.mask, nullptr);
    ASSERT_NE(list, nullptr);
    // Comparing two booleans also fails when a drive is listed that the mask should have left out.
    EXPECT_EQ(FindByCapability(list, NERO_CAP_VIRTUAL_RECORDER) != nullptr, c.virtualListed);
    EXPECT_EQ(FindByCapability(list, NERO_CAP_IMAGE_RECORDER) != nullptr, c.imageListed);
    NeroFreeMem(list);
}

// One matching medium is enough: "CdOrDvd" lists the image recorder for its CD bit alone, while
// "AnyDvd" drops it. A mask of 0 means no filter, but a mask holding only a NO bit selects neither
// recorder.
INSTANTIATE_TEST_SUITE_P(
    Masks, DriveListMaskTest,
    ::testing::Values(
        MaskCase{"All", 0, true, true}, MaskCase{"Cd", MEDIA_CD, true, true},
        MaskCase{"CdR", MEDIA_CDR, true, true}, MaskCase{"CdRw", MEDIA_CDRW, true, true},
        MaskCase{"CdOrDvd", MEDIA_CD | MEDIA_DVD_M, true, true},
        MaskCase{"AnyDvd", MEDIA_DVD_ANY, true, false},
        MaskCase{"DvdPlusR", MEDIA_DVD_P_R, true, false},
        MaskCase{"DvdMinusRw", MEDIA_DVD_M_RW, true, false},
        MaskCase{"BdR", MEDIA_BD_R, true, false}, MaskCase{"BdRe", MEDIA_BD_RE, true, false},
        MaskCase{"CdRom", MEDIA_CDROM, false, false},
        MaskCase{"DvdRam", MEDIA_DVD_RAM, false, false},
        MaskCase{"OnlyNoCdrBit", MEDIA_NO_CDR, false, false},
        MaskCase{"OnlyNoBdRBit", MEDIA_NO_BD_R, false, false}),
    [](const ::testing::TestParamInfo<MaskCase>& row) { return std::string(row.param.name); });

TEST_F(DriveListTest, OpeningTheVirtualRecorderPreparesAPrivateDriveFolder)
{
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    struct stat info
    {
    };
    ASSERT_EQ(stat(DiscFile().parent_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask strips the file type bits, leaving exactly read, write and search for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Opening changes no disc: the drive is still blank.
    EXPECT_FALSE(fs::exists(DiscFile()));
    NeroCloseDevice(device);
    m_open.clear();
    // The virtual recorder can be opened again at once: nothing stays grabbed.
    EXPECT_NE(OpenVirtual(), nullptr);
}

TEST_F(DriveListTest, ADriveThatVanishedSinceTheListingGivesNullAndAText)
{
    // Value initialisation zeroes the whole record, so the fields not set below are zero and both
    // copied strings stay terminated.
    NeroDriveRecord gone{};
    std::strcpy(gone.deviceName, "VENDOR Recorder that was unplugged");
    gone.driveLetter = 'M';
    gone.capabilities = NERO_CAP_WRITE | NERO_CAP_EJECT;
    gone.writeMedia = MEDIA_CD;
    std::strcpy(gone.devicePath, "/dev/sr99");
    // Earlier errors are cleared so that the text checked below can come only from this open.
    NeroClearErrors();
    EXPECT_EQ(NeroOpenDevice(&gone), nullptr);
    const std::string error = LastError();
    EXPECT_NE(error.find("/dev/sr99"), std::string::npos) << error;
    EXPECT_NE(error.find("Recorder that was unplugged"), std::string::npos) << error;
}

TEST_F(DriveListTest, OpeningANullRecordFailsWithAText)
{
    NeroClearErrors();
    EXPECT_EQ(NeroOpenDevice(nullptr), nullptr);
    EXPECT_FALSE(LastError().empty());
}

// An image folder that cannot be written: under a regular file (which fails for root
// too), and a read-only folder (root ignores the permission, so only checked for others).
TEST_F(DriveListTest, AnImageFolderUnderARegularFileCannotBeOpened)
{
    const fs::path file = m_scratch / "plain-file";
    std::ofstream(file) << "not a folder";
    // The listing in m_drives was taken before this change, so the failure also shows that the
    // open looks the folder up anew.
    setenv("LEDGERLY_DISC_IMAGES", (file / "Disc Images").c_str(), 1);
    NeroClearErrors();
    const NeroDriveRecord* record = FindByCapability(m_drives, NERO_CAP_VIRTUAL_RECORDER);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(NeroOpenDevice(record), nullptr);
    const std::string error = LastError();
    EXPECT_NE(error.find("Cannot"), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    // "not a folder" is 12 bytes, so the failed open neither replaced nor truncated the file.
    EXPECT_EQ(fs::file_size(file), 12u);
}

// Root writes into read-only folders, so as root the open runs in a child that has
// become the unprivileged user "nobody", the owner of the read-only folder.
TEST_F(DriveListTest, AReadOnlyImageFolderCannotBeOpened)
{
    constexpr uid_t kNobody = 65534;
    fs::create_directories(m_images);
    const bool root = geteuid() == 0;
    if (root)
    {
        // Search permission for others lets the child pass through the scratch folder to the image
        // folder after it gives up root.
        ASSERT_EQ(chmod(m_scratch.c_str(), 0711), 0);
        ASSERT_EQ(chown(m_images.c_str(), kNobody, kNobody), 0);
    }
    // The owner may list and enter the folder but not create anything in it.
    ASSERT_EQ(chmod(m_images.c_str(), 0500), 0);
    const NeroDriveRecord* record = FindByCapability(m_drives, NERO_CAP_VIRTUAL_RECORDER);
    ASSERT_NE(record, nullptr);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipeEnds[0]);
        // Groups go first and the user last, because after setuid the process may no longer change
        // its groups. Without root the whole step is skipped.
        if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
        NeroClearErrors();
        NeroDeviceHandle device = NeroOpenDevice(record);
        const std::string error = LastError();
        if (write(pipeEnds[1], error.data(), error.size()) < 0)
            _exit(3);
        // _exit skips destructors and exit handlers, so the child cannot tear down the fixture it
        // shares with the parent. Status 0 means the open was refused, 1 that it succeeded, 2 that
        // dropping root failed and 3 that the pipe write failed.
        _exit(device == nullptr ? 0 : 1);
    }
    // The parent must close its own write end, or the read loop would never see end of file and
    // would hang.
    close(pipeEnds[1]);
    std::string error;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot be stuck on a full pipe while
    // the parent waits for it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the open succeeded: " << error;
    EXPECT_NE(error.find("Cannot"), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(m_images / ".drive"));
}

TEST_F(DriveListTest, TheDriveFolderBeingALinkIsRefused)
{
    fs::create_directories(m_images);
    const fs::path elsewhere = m_scratch / "elsewhere";
    fs::create_directories(elsewhere);
    // The link leads to a real, writable folder, so a check that follows links would accept it.
    fs::create_directory_symlink(elsewhere, m_images / ".drive");
    NeroClearErrors();
    const NeroDriveRecord* record = FindByCapability(m_drives, NERO_CAP_VIRTUAL_RECORDER);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(NeroOpenDevice(record), nullptr);
    EXPECT_NE(LastError().find("is not a folder"), std::string::npos) << LastError();
    // Nothing may be written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(DriveListTest, TheRecordersOfferFixedSpeeds)
{
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    NeroSpeedInfos* speeds = NeroGetAvailableSpeeds(device, NERO_ACCESS_WRITE, MEDIA_CD, nullptr);
    ASSERT_NE(speeds, nullptr);
    EXPECT_EQ(speeds->baseSpeedKBs, 150u);
    ASSERT_GT(speeds->count, 0u);
    // Each rate is the multiple times the CD base speed; the last entry, 48, gives 48 * 150 =
    // 7200.
    for (std::uint32_t i = 0; i < speeds->count; ++i)
        EXPECT_EQ(speeds->speedsKBs[i], speeds->speeds[i] * 150u);
    EXPECT_EQ(speeds->speeds[speeds->count - 1], 48u);
    NeroFreeMem(speeds);
    EXPECT_EQ(NeroGetAvailableSpeeds(nullptr, NERO_ACCESS_READ, 0, nullptr), nullptr);
}

TEST_F(DriveListTest, DoneClosesADeviceTheCallerForgot)
{
    const NeroDriveRecord* record = FindByCapability(m_drives, NERO_CAP_VIRTUAL_RECORDER);
    ASSERT_NE(record, nullptr);
    // The handle is dropped on purpose, which leaves NeroDone as the one to close it.
    ASSERT_NE(NeroOpenDevice(record), nullptr);
    NeroDone();
    // The log must still be readable after NeroDone, and the returned text is freed by the caller.
    char* log = NeroGetErrorLog();
    ASSERT_NE(log, nullptr);
    EXPECT_NE(std::string(log).find("still open"), std::string::npos) << log;
    NeroFreeMem(log);
    // TearDown's NeroDone finds no session and does nothing more.
}

} // namespace
