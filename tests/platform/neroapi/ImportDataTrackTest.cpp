// Importing the virtual disc's data track as reference items, and writing a new image
// that holds the old files beside new ones.
#include "ScopedTimeZone.h"
#include "support/BurnFixture.h"

#include <cstring>
#include <ctime>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

constexpr std::uint32_t kWrite = NBF_WRITE | NBF_DAO | NBF_DISABLE_ABORT | NBF_DISABLE_EJECT;

class ImportDataTrackTest : public BurnFixture
{
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        m_device = OpenVirtual();
    }

    // Burns a first disc: "old.pdf" and "Scans/scan1.pdf".
    void BurnFirstDisc()
    {
        // 2022-05-06 07:08:09 summer time, a Friday (kOldInstant).
        const NeroItemDate date{9, 8, 7, 6, 4, 122, 5, 125, 1};
        NeroIsoItem* root =
            Chain({FileItem("old.pdf", Source("old.pdf", std::string(70000, 'o')), &date),
                   FolderItem("Scans", {FileItem("scan1.pdf", Source("scan1.pdf", "s1"))})});
        NeroIsoTrack* track = MakeTrack(root, "ARCHIVE");
        ASSERT_NE(track, nullptr) << LastError();
        ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
        NeroFreeIsoTrack(track);
        FreeTree(root);
    }

    static const NeroIsoItem* Find(const NeroIsoItem* list, const std::string& name)
    {
        for (; list; list = list->nextItem)
            if (name == (list->longFileName ? list->longFileName : list->fileName))
                return list;
        return nullptr;
    }

    // Dates are local times of a fixed zone, so that they can be written down.
    testsupport::ScopedTimeZone m_zone;
    NeroDeviceHandle m_device = nullptr;
};

// old.pdf's date on the first disc: 2022-05-06 05:08:09 UTC.
constexpr std::time_t kOldInstant = 1651813689;

TEST_F(ImportDataTrackTest, TheLastSessionComesBackAsReferenceItems)
{
    BurnFirstDisc();
    void* stamp = nullptr;
    NeroImportInfo info{};
    std::int32_t result = -1;
    NeroIsoItem* root = NeroImportDataTrack(m_device, -1, &stamp, &info, 0, &result, nullptr);
    ASSERT_EQ(result, NIIT_OK) << LastError();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(stamp, nullptr);
    EXPECT_STREQ(info.volumeName, "ARCHIVE");

    const NeroIsoItem* old = Find(root, "old.pdf");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->isReference, 1);
    EXPECT_EQ(old->isDirectory, 0);
    EXPECT_NE(old->libraryData, nullptr);
    // Read back as the local time it was written with.
    EXPECT_EQ(old->date.year, 122);
    EXPECT_EQ(old->date.mon, 4);
    EXPECT_EQ(old->date.mday, 6);
    EXPECT_EQ(old->date.hour, 7);
    EXPECT_EQ(old->date.min, 8);
    EXPECT_EQ(old->date.sec, 9);
    EXPECT_EQ(old->date.isdst, 1);
    const NeroIsoItem* scans = Find(root, "Scans");
    ASSERT_NE(scans, nullptr);
    EXPECT_EQ(scans->isDirectory, 1);
    ASSERT_NE(Find(scans->firstChild, "scan1.pdf"), nullptr);

    NeroFreeIsoItemTree(root);
    NeroFreeCDStamp(stamp);
}

TEST_F(ImportDataTrackTest, ANewTrackHoldsTheOldFilesAndTheNewOnes)
{
    BurnFirstDisc();
    const std::string firstDisc = FileBytes(DiscFile());
    void* stamp = nullptr;
    NeroImportInfo info{};
    std::int32_t result = -1;
    NeroIsoItem* root = NeroImportDataTrack(m_device, -1, &stamp, &info, 0, &result, nullptr);
    ASSERT_NE(root, nullptr) << LastError();

    // Add a file at the root and one in the imported folder, as the engine's merge does.
    NeroIsoItem* added = FileItem("new.pdf", Source("new.pdf", "brand new"));
    added->nextItem = root;
    root = added;
    auto* scans = const_cast<NeroIsoItem*>(Find(root, "Scans"));
    ASSERT_NE(scans, nullptr);
    NeroIsoItem* scan2 = FileItem("scan2.pdf", Source("scan2.pdf", "s2"));
    scan2->nextItem = scans->firstChild;
    scans->firstChild = scan2;

    NeroIsoTrack* track = MakeTrack(root, "ARCHIVE");
    ASSERT_NE(track, nullptr) << LastError();
    std::vector<unsigned char> record(sizeof(NeroWriteCD), 0);
    auto* cd = reinterpret_cast<NeroWriteCD*>(record.data());
    cd->isoTrack = track;
    cd->cdStamp = stamp;

    // An aborted write keeps the old disc as it was.
    m_abortAtPercent = 0;
    EXPECT_EQ(NeroBurn(m_device, NERO_ISO_AUDIO_CD, cd, kWrite, 0, m_progress),
              NEROAPI_BURN_USER_ABORT);
    EXPECT_EQ(FileBytes(DiscFile()), firstDisc);
    EXPECT_TRUE(DriveLeftovers().empty());

    // The disc holds data, but the compilation came from it: the new image replaces it.
    m_abortAtPercent = -1;
    ASSERT_EQ(NeroBurn(m_device, NERO_ISO_AUDIO_CD, cd, kWrite | NBF_VERIFY, 0, m_progress),
              NEROAPI_BURN_OK)
        << LastError();
    const ImageTree tree = ReadImage(DiscFile(), ImageView::Joliet);
    ASSERT_TRUE(tree.readable);
    EXPECT_EQ(tree.entries.at("/old.pdf").content, std::string(70000, 'o'));
    EXPECT_EQ(tree.entries.at("/Scans/scan1.pdf").content, "s1");
    EXPECT_EQ(tree.entries.at("/Scans/scan2.pdf").content, "s2");
    EXPECT_EQ(tree.entries.at("/new.pdf").content, "brand new");
    // The old file keeps its date through the import and the second burn.
    EXPECT_EQ(tree.entries.at("/old.pdf").mtime, kOldInstant);
    std::string output;
    EXPECT_TRUE(XorrisoMd5Matches(DiscFile(), &output)) << output;

    NeroFreeIsoTrack(track);
    FreeTree(root); // the reference items' copies are the library's; NeroFreeIsoItemTree frees them
    NeroFreeCDStamp(stamp);
}

TEST_F(ImportDataTrackTest, AStampOfAnotherDiscDoesNotLetTheBurnReplaceTheDiscInTheDrive)
{
    BurnFirstDisc();
    void* stamp = nullptr;
    std::int32_t result = -1;
    NeroIsoItem* root = NeroImportDataTrack(m_device, -1, &stamp, nullptr, 0, &result, nullptr);
    ASSERT_NE(root, nullptr) << LastError();
    NeroIsoTrack* track = MakeTrack(root, "ARCHIVE");
    ASSERT_NE(track, nullptr) << LastError();

    // Meanwhile another disc went into the drive.
    InsertDisc(MakeIso("OTHER"));
    const std::string other = FileBytes(DiscFile());
    std::vector<unsigned char> record(sizeof(NeroWriteCD), 0);
    auto* cd = reinterpret_cast<NeroWriteCD*>(record.data());
    cd->isoTrack = track;
    cd->cdStamp = stamp;
    EXPECT_EQ(NeroBurn(m_device, NERO_ISO_AUDIO_CD, cd, kWrite, 0, m_progress),
              NEROAPI_BURN_FAILED);
    EXPECT_NE(LastError().find("already holds data"), std::string::npos) << LastError();
    EXPECT_EQ(FileBytes(DiscFile()), other);

    NeroFreeIsoTrack(track);
    NeroFreeIsoItemTree(root);
    NeroFreeCDStamp(stamp);
}

TEST_F(ImportDataTrackTest, NamesFollowTheImportFlags)
{
    const std::string longName = std::string(80, 'n') + ".pdf";
    NeroIsoItem* first = FileItem(longName, Source("long.pdf", "l"));
    NeroIsoTrack* track = MakeTrack(first, "NAMES");
    ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
    NeroFreeIsoTrack(track);
    FreeTree(first);

    // Joliet shortens the stem to 61 characters and keeps ".pdf"; Rock Ridge keeps the
    // whole name; the ISO 9660 name is 27 characters and ".PDF".
    struct Case
    {
        std::uint32_t flags;
        std::size_t length; // of the imported name
    };
    for (const Case c :
         {Case{0, 65}, Case{NIITEF_IMPORT_ROCKRIDGE, 84}, Case{NIITEF_IMPORT_ISO_ONLY, 31}})
    {
        SCOPED_TRACE(c.flags);
        std::int32_t result = -1;
        NeroIsoItem* root =
            NeroImportDataTrack(m_device, -1, nullptr, nullptr, c.flags, &result, nullptr);
        ASSERT_NE(root, nullptr) << LastError();
        EXPECT_EQ(std::strlen(root->fileName), c.length) << root->fileName;
        NeroFreeIsoItemTree(root);
    }
}

TEST_F(ImportDataTrackTest, DiscsWithoutATrackGiveAReason)
{
    std::int32_t result = -1;
    NeroImportInfo info{};
    EXPECT_EQ(NeroImportDataTrack(m_device, -1, nullptr, &info, 0, &result, nullptr), nullptr);
    EXPECT_EQ(result, NIIT_INVALID_TRACK);
    EXPECT_NE(LastError().find("blank"), std::string::npos) << LastError();

    fs::create_directories(DiscFile().parent_path());
    std::ofstream(DiscFile()) << std::string(40 * 2048, 'x');
    EXPECT_EQ(NeroImportDataTrack(m_device, -1, nullptr, &info, 0, &result, nullptr), nullptr);
    EXPECT_EQ(result, NIIT_FILESYSTEM_ERROR);
    EXPECT_FALSE(LastError().empty());

    EXPECT_EQ(NeroImportDataTrack(m_device, 2, nullptr, &info, 0, &result, nullptr), nullptr);
    EXPECT_EQ(result, NIIT_INVALID_TRACK);

    NeroDeviceHandle image = OpenImageRecorder();
    EXPECT_EQ(NeroImportDataTrack(image, -1, nullptr, &info, 0, &result, nullptr), nullptr);
    EXPECT_EQ(result, NIIT_DRIVE_ERROR);
}

} // namespace
