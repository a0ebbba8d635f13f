// The virtual recorder's disc: eject files it, erase empties the drive, information is
// read from the image; foreign files are reported, never a crash.
#include "support/DiscImagesFixture.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

using VirtualRecorderTest = DiscImagesFixture;
using Names = std::vector<std::string>;

// Ejecting with no disc inserted is a success, not an error, and creates no image.
TEST_F(VirtualRecorderTest, EjectingABlankDiscFilesNothing)
{
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(NeroEjectLoadCD(device, 1), 0) << LastError();
    EXPECT_EQ(FiledImages(), Names{});
}

TEST_F(VirtualRecorderTest, EjectingDataDiscsFilesThemUnderUniqueNames)
{
    const fs::path image = MakeIso("TAXES");
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);

    // The same image goes in twice, so both discs carry the same volume name and the second eject
    // has to find a free file name.
    InsertDisc(image);
    ASSERT_EQ(NeroEjectLoadCD(device, 1), 0) << LastError();
    EXPECT_EQ(FiledImages(), Names{"TAXES.iso"});
    // Filing takes the disc out of the drive, so its file no longer exists there.
    EXPECT_FALSE(fs::exists(DiscFile())) << "a blank disc is in the drive after an eject";

    InsertDisc(image);
    ASSERT_EQ(NeroEjectLoadCD(device, 1), 0) << LastError();
    // The expected names are in byte order: the space in "TAXES (2).iso" sorts before the dot in
    // "TAXES.iso".
    EXPECT_EQ(FiledImages(), (Names{"TAXES (2).iso", "TAXES.iso"}));
    // The first filed image was not replaced.
    EXPECT_EQ(fs::file_size(Images() / "TAXES.iso"), fs::file_size(image));
    EXPECT_EQ(fs::file_size(Images() / "TAXES (2).iso"), fs::file_size(image));
}

// Pairs a volume name written into an image with the file name an eject must choose for it.
struct VolumeCase
{
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores. The volume itself, with its slashes and dots, could not serve.
    const char* name;
    const char* volume;
    const char* filed;
};

// Takes the parameter through WithParamInterface because DiscImagesFixture already brings the test
// base class. TestWithParam would bring in a second one.
class VirtualRecorderVolumeTest : public DiscImagesFixture,
                                  public ::testing::WithParamInterface<VolumeCase>
{
};

// The volume name comes from the disc: it must not choose where the file goes.
TEST_P(VirtualRecorderVolumeTest, TheFiledNameIsMadeSafe)
{
    const VolumeCase& c = GetParam();
    // The disc goes in before the drive is opened, whereas the eject test above inserts it into a
    // drive already open. Both orders must work.
    InsertDisc(MakeIso(c.volume));
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(NeroEjectLoadCD(device, 1), 0) << LastError();
    EXPECT_EQ(FiledImages(), Names{c.filed});
    // Nothing was written beside the image folder.
    for (const auto& entry : fs::directory_iterator(m_scratch))
    {
        // Entries allowed here are the image folder and names that begin with "content" or "made".
        // Calling rfind with position 0 is a prefix test. A name such as "../ETC" that escaped the
        // image folder would turn up in this loop.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Disc Images" || name.rfind("content", 0) == 0 ||
                    name.rfind("made", 0) == 0)
            << name;
    }
}

// A slash becomes an underscore, so "A/B" is filed as "A_B". Leading dots are dropped, so "../ETC"
// ends as "_ETC". A control character is removed without a replacement, which joins "TAB" and
// "BED". "..." leaves nothing, and then "DISC" is used. Spaces and lower case stay.
INSTANTIATE_TEST_SUITE_P(Volumes, VirtualRecorderVolumeTest,
                         ::testing::Values(VolumeCase{"Slash", "A/B", "A_B.iso"},
                                           VolumeCase{"ParentFolder", "../ETC", "_ETC.iso"},
                                           VolumeCase{"LeadingDots", "..hidden", "hidden.iso"},
                                           VolumeCase{"ControlCharacter", "TAB\tBED", "TABBED.iso"},
                                           VolumeCase{"OnlyDots", "...", "DISC.iso"},
                                           VolumeCase{"LowerCaseKept", "Taxes 2024",
                                                      "Taxes 2024.iso"}),
                         [](const ::testing::TestParamInfo<VolumeCase>& row)
                         { return std::string(row.param.name); });

// An eject reads only the image's volume descriptors; the name it files the disc under is
// the volume name the image's full reading gives.
TEST_F(VirtualRecorderTest, EjectFilesTheDiscUnderTheVolumeNameTheImageInformationGives)
{
    struct Case
    {
        const char* volume;
        // False builds the image without Joliet names, so the volume name has to come from
        // elsewhere in the image.
        bool joliet;
    };
    const Case cases[] = {
        {"TAXES", true},
        {"Taxes 2024", true},
        {"Steuer \xC3\x84rger \xE2\x82\xAC", true}, // "Steuer Ärger €"
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},   // longer than Joliet's 16 characters
        {"Taxes 2024", false},
    };
    // One handle serves all the cases, so the drive must look at the disc afresh on each eject and
    // not keep the name of the one before.
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.volume) + (c.joliet ? "" : " without Joliet"));
        const fs::path image = MakeIso(c.volume, c.joliet);
        // The full reading of the image supplies the expected name, so the test compares two ways
        // of reading and does not repeat the rules for shortening or encoding.
        NeroCDInfo* info = NeroGetDiscImageInfo(image.c_str(), nullptr);
        ASSERT_NE(info, nullptr) << LastError();
        // Built before the record is freed, since volumeName lies inside it.
        const std::string expected = std::string(info->tracks[0].volumeName) + ".iso";
        NeroFreeMem(info);
        // "Taxes 2024" occurs twice in the table. Without this the later eject could be filed as
        // "Taxes 2024 (2).iso" and miss the expected name. The eject must also cope with the
        // folder being gone.
        fs::remove_all(Images());
        InsertDisc(image);
        ASSERT_EQ(NeroEjectLoadCD(device, 1), 0) << LastError();
        EXPECT_EQ(FiledImages(), Names{expected});
    }
}

TEST_F(VirtualRecorderTest, LoadingChangesNothing)
{
    InsertDisc(MakeIso("TAXES"));
    // Taken before the load. If loading removed the disc, the later file_size would throw, so the
    // comparison covers both removal and change.
    const auto size = fs::file_size(DiscFile());
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(NeroEjectLoadCD(device, 0), 0);
    EXPECT_EQ(fs::file_size(DiscFile()), size);
    EXPECT_EQ(FiledImages(), Names{});
}

TEST_F(VirtualRecorderTest, ErasingRemovesOnlyTheDisc)
{
    InsertDisc(MakeIso("TAXES"));
    // Opening a stream does not create folders, so this one has to exist before the two files are
    // written into it.
    fs::create_directories(Images());
    std::ofstream(Images() / "TAXES.iso") << "an earlier disc";
    std::ofstream(Images() / "notes.txt") << "keep me";
    // A neighbour in the disc's own folder: erasing must remove the disc file and not clear the
    // folder.
    std::ofstream(DiscFile().parent_path() / "other") << "keep me too";
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);

    EXPECT_EQ(NeroEraseDisc(device, NEROAPI_ERASE_QUICK, 0, nullptr), 0) << LastError();
    EXPECT_FALSE(fs::exists(DiscFile()));
    // Upper case sorts before lower case in byte order, so "TAXES.iso" comes before "notes.txt".
    EXPECT_EQ(FiledImages(), (Names{"TAXES.iso", "notes.txt"}));
    // "an earlier disc" is 15 bytes long. The filed image has the same name as the erased disc's
    // volume and must keep its old content.
    EXPECT_EQ(fs::file_size(Images() / "TAXES.iso"), 15u);
    EXPECT_TRUE(fs::exists(DiscFile().parent_path() / "other"));

    // A blank disc erases too, in both modes and through the older call.
    EXPECT_EQ(NeroEraseDisc(device, NEROAPI_ERASE_ENTIRE, NEROAPI_ERASE_FORCE_EJECT, nullptr), 0);
    EXPECT_EQ(NeroEraseCDRW(device, NEROAPI_ERASE_QUICK), 0);
    EXPECT_EQ(FiledImages(), (Names{"TAXES.iso", "notes.txt"}));
}

TEST_F(VirtualRecorderTest, ErasingWithAnUnknownModeFails)
{
    InsertDisc(MakeIso("TAXES"));
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    // The mode is checked before anything is removed: the call fails with a text and the disc is
    // still there.
    EXPECT_NE(NeroEraseDisc(device, 7, 0, nullptr), 0);
    EXPECT_FALSE(LastError().empty());
    EXPECT_TRUE(fs::exists(DiscFile()));
}

TEST_F(VirtualRecorderTest, ErasingTimesAnswerPerDrive)
{
    // Both recorders are open at once, so an answer has to depend on the handle and not on the
    // drive opened last.
    NeroDeviceHandle recorder = OpenVirtual();
    NeroDeviceHandle image = OpenImageRecorder();
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(image, nullptr);
    // The virtual drive always holds a rewritable disc, blank or not.
    EXPECT_EQ(NeroGetCDRWErasingTime(recorder, NEROAPI_ERASE_QUICK), 1);
    // A full erase must take longer than the quick one, which answers exactly 1.
    EXPECT_GE(NeroGetCDRWErasingTime(recorder, NEROAPI_ERASE_ENTIRE), 2);
    InsertDisc(MakeIso("TAXES"));
    EXPECT_EQ(NeroGetCDRWErasingTime(recorder, NEROAPI_ERASE_QUICK), 1);
    EXPECT_GE(NeroGetCDRWErasingTime(recorder, NEROAPI_ERASE_ENTIRE), 2);
    // The Image Recorder cannot erase.
    EXPECT_EQ(NeroGetCDRWErasingTime(image, NEROAPI_ERASE_QUICK), NEROAPI_ERASE_NOT_SUPPORTED);
    EXPECT_NE(NeroEraseDisc(image, NEROAPI_ERASE_QUICK, 0, nullptr), 0);
    EXPECT_NE(LastError().find("cannot erase"), std::string::npos) << LastError();
    // A null handle gives the same answer as a drive that cannot erase.
    EXPECT_EQ(NeroGetCDRWErasingTime(nullptr, NEROAPI_ERASE_QUICK), NEROAPI_ERASE_NOT_SUPPORTED);
}

TEST_F(VirtualRecorderTest, BlankDiscInformation)
{
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    NeroCDInfo* info = NeroGetCDInfo(device, 0);
    ASSERT_NE(info, nullptr) << LastError();
    EXPECT_EQ(info->trackCount, 0u);
    EXPECT_EQ(info->freeBlocks, 359847u);
    // On a blank disc the free space equals the whole capacity. A disc with an image in it reports
    // no free blocks at all.
    EXPECT_EQ(info->capacityBlocks, 359847u);
    // The lowest bit marks a blank disc. The test for a data disc expects the same bit to be
    // clear.
    EXPECT_EQ(info->mediumFlags & 1u, 1u);
    EXPECT_TRUE(info->isWritable);
    EXPECT_TRUE(info->isRewritable);
    EXPECT_EQ(info->mediaType, MEDIA_CDRW);
    NeroFreeMem(info);

    // A blank disc gives a record with zero sessions. Null is kept for a disc that cannot be read.
    NeroVMSInfo* sessions = NeroGetVMSInfo(device, nullptr);
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(sessions->sessionCount, 0u);
    NeroFreeMem(sessions);
}

TEST_F(VirtualRecorderTest, DataDiscInformationComesFromTheImage)
{
    const fs::path image = MakeIso("TAXES");
    InsertDisc(image);
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    NeroCDInfo* info = NeroGetCDInfo(device, 0);
    ASSERT_NE(info, nullptr) << LastError();
    // An assertion, because the following lines read the first track.
    ASSERT_EQ(info->trackCount, 1u);
    EXPECT_STREQ(info->tracks[0].volumeName, "TAXES");
    EXPECT_EQ(info->tracks[0].trackType, NERO_TRACK_DATA_MODE1);
    EXPECT_EQ(info->tracks[0].startBlock, 0u);
    // The track covers the whole image, counted in blocks of 2048 bytes from block 0.
    EXPECT_EQ(info->tracks[0].lengthBlocks, fs::file_size(image) / 2048);
    EXPECT_EQ(info->freeBlocks, 0u);
    EXPECT_EQ(info->mediumFlags & 1u, 0u);
    EXPECT_FALSE(info->isWritable);
    NeroFreeMem(info);

    NeroVMSInfo* sessions = NeroGetVMSInfo(device, nullptr);
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(sessions->sessionCount, 1u);
    EXPECT_STREQ(sessions->volumeNames[0], "TAXES");
    NeroFreeMem(sessions);

    // Reading the image by its path must agree with reading it as the disc in the drive.
    NeroCDInfo* fileInfo = NeroGetDiscImageInfo(image.c_str(), nullptr);
    ASSERT_NE(fileInfo, nullptr) << LastError();
    ASSERT_EQ(fileInfo->trackCount, 1u);
    EXPECT_STREQ(fileInfo->tracks[0].volumeName, "TAXES");
    NeroFreeMem(fileInfo);
}

struct ForeignCase
{
    const char* name;
    // A std::string and not a pointer, so that a row can hold a large block of repeated bytes.
    std::string content; // empty: a folder in the disc's place
};

class VirtualRecorderForeignTest : public DiscImagesFixture,
                                   public ::testing::WithParamInterface<ForeignCase>
{
};

// Something that is no ISO image where the disc should be: every reader says so.
TEST_P(VirtualRecorderForeignTest, AForeignDiscIsReportedNeverFiled)
{
    const ForeignCase& c = GetParam();
    fs::create_directories(DiscFile().parent_path());
    // A folder in this place exists but cannot be read as a file, which is a different failure
    // from wrong content.
    if (c.content.empty())
        fs::create_directory(DiscFile());
    else
        std::ofstream(DiscFile(), std::ios::binary) << c.content;
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);

    NeroClearErrors();
    EXPECT_EQ(NeroGetCDInfo(device, 0), nullptr);
    // Kept as a copy, since the failing calls that follow set errors of their own.
    const std::string error = LastError();
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(NeroGetVMSInfo(device, nullptr), nullptr);
    EXPECT_EQ(NeroGetDiscImageInfo(DiscFile().c_str(), nullptr), nullptr);

    // An eject that cannot name the disc must fail before it moves anything: no image is filed and
    // the file stays in the drive.
    EXPECT_NE(NeroEjectLoadCD(device, 1), 0);
    EXPECT_NE(LastError().find("Cannot eject"), std::string::npos) << LastError();
    EXPECT_EQ(FiledImages(), Names{});
    EXPECT_TRUE(fs::exists(DiscFile())) << "the drive keeps what it cannot file";
}

// The 19 bytes of ShortText end long before block 16, where ISO 9660 places its first volume
// descriptor. LargeGarbage has 40 blocks, 81920 bytes, so a reader does reach byte 32768 and must
// refuse what it finds there.
INSTANTIATE_TEST_SUITE_P(Foreign, VirtualRecorderForeignTest,
                         ::testing::Values(ForeignCase{"ShortText", "this is not a disc\n"},
                                           ForeignCase{"LargeGarbage",
                                                       std::string(40 * 2048, '\x5a')},
                                           ForeignCase{"Folder", ""}),
                         [](const ::testing::TestParamInfo<ForeignCase>& row)
                         { return std::string(row.param.name); });

// Erasing does not need to understand the disc, so it is the way to get rid of a file that an
// eject refuses.
TEST_F(VirtualRecorderTest, ErasingRemovesAForeignFile)
{
    fs::create_directories(DiscFile().parent_path());
    std::ofstream(DiscFile()) << "garbage";
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(NeroEraseDisc(device, NEROAPI_ERASE_QUICK, 0, nullptr), 0) << LastError();
    EXPECT_FALSE(fs::exists(DiscFile()));
    // The drive must return to the blank state, where information is available again and shows no
    // tracks.
    NeroCDInfo* info = NeroGetCDInfo(device, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->trackCount, 0u);
    NeroFreeMem(info);
}

TEST_F(VirtualRecorderTest, TheImageRecorderHasNoTrayAndNoAudio)
{
    NeroDeviceHandle image = OpenImageRecorder();
    ASSERT_NE(image, nullptr);
    // With no tray to move, both directions report success. Asking for sessions is a real failure
    // and leaves a text.
    EXPECT_EQ(NeroEjectLoadCD(image, 1), 0);
    EXPECT_EQ(NeroEjectLoadCD(image, 0), 0);
    EXPECT_EQ(NeroGetVMSInfo(image, nullptr), nullptr);
    EXPECT_FALSE(LastError().empty());

    NeroDeviceHandle recorder = OpenVirtual();
    ASSERT_NE(recorder, nullptr);
    const fs::path target = m_scratch / "track.wav";
    EXPECT_NE(NeroDAE(recorder, 0, 100, target.c_str(), 0, nullptr), 0);
    EXPECT_NE(LastError().find("Cannot read audio"), std::string::npos) << LastError();
    // A failed extraction must not leave an empty or partial target.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(VirtualRecorderTest, AnImageFileThatIsMissingGivesAText)
{
    NeroClearErrors();
    EXPECT_EQ(NeroGetDiscImageInfo((m_scratch / "none.iso").c_str(), nullptr), nullptr);
    // The text has to name the file, so that a user can tell which image was meant.
    EXPECT_NE(LastError().find("none.iso"), std::string::npos) << LastError();
    // A null path gives null like a missing file does.
    EXPECT_EQ(NeroGetDiscImageInfo(nullptr, nullptr), nullptr);
}

} // namespace
