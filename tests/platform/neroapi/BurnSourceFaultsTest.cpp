// Files that change under a burn: a file that vanishes, grows, or is swapped for a link, a
// FIFO or another file between planning and writing fails
// the burn with the file's name and the reason, files nothing and leaves no temporary
// file; a file nobody may read fails the planning. Nothing of such a file ever reaches a
// disc as zeros or as another file's bytes.
#include "support/BurnFixture.h"
#include "support/Unprivileged.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr std::uint32_t kWrite = NBF_WRITE | NBF_DAO | NBF_DISABLE_ABORT | NBF_DISABLE_EJECT;

struct SwapCase
{
    const char* name;
    // When the change is made: after the planning, before any data are read. Changes
    // while a file is being read are the stream's own test (IsoLocalFileStreamTest).
    int phase;
    // Changes the file at `path`; `outside` is a file outside the project folder.
    std::function<void(const fs::path& path, const fs::path& outside)> change;
    const char* reason;
};

const SwapCase kSwaps[] = {
    {"deleted before it is read", NERO_PHASE_PREPARE_CD,
     [](const fs::path& path, const fs::path&) { fs::remove(path); }, "No such file or directory"},
    {"swapped for a link to a file outside the folder", NERO_PHASE_PREPARE_CD,
     [](const fs::path& path, const fs::path& outside)
     {
         fs::remove(path);
         fs::create_symlink(outside, path);
     },
     "it was replaced by a symbolic link"},
    {"swapped for a FIFO", NERO_PHASE_PREPARE_CD,
     [](const fs::path& path, const fs::path&)
     {
         fs::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     },
     "it was replaced by a FIFO"},
    {"swapped for another file of the same size", NERO_PHASE_PREPARE_CD,
     [](const fs::path& path, const fs::path&)
     {
         const fs::path other = path.string() + ".new";
         std::ofstream(other, std::ios::binary) << std::string(fs::file_size(path), 'X');
         fs::rename(other, path);
     },
     "it was replaced by another file"},
    {"grown before it is read", NERO_PHASE_PREPARE_CD,
     [](const fs::path& path, const fs::path&)
     { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; },
     "its size changed"},
};

class BurnSourceFaultsTest : public BurnFixture
{
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        m_device = OpenVirtual();
    }
    void TearDown() override
    {
        NeroFreeIsoTrack(m_track);
        FreeTree(m_root);
        BurnFixture::TearDown();
    }

    // A project of two files; `changing` is the one a test changes.
    void Plan()
    {
        m_changing = Source("Sub/changing.pdf", "%PDF-1.4 small\n");
        m_root = Chain({FileItem("steady.txt", Source("steady.txt", "steady\n")),
                        FolderItem("Sub", {FileItem("changing.pdf", m_changing)})});
        m_track = MakeTrack(m_root, "TAXES");
        ASSERT_NE(m_track, nullptr) << LastError();
    }

    // Nothing of a failed burn is left: the drive is blank, nothing is filed, no
    // temporary file remains.
    void ExpectNothingLeft()
    {
        EXPECT_FALSE(fs::exists(DiscFile()));
        EXPECT_TRUE(FiledImages().empty());
        EXPECT_TRUE(DriveLeftovers().empty());
    }

    NeroDeviceHandle m_device = nullptr;
    NeroIsoItem* m_root = nullptr;
    NeroIsoTrack* m_track = nullptr;
    fs::path m_changing;
};

TEST_F(BurnSourceFaultsTest, AFileThatChangesUnderTheBurnFailsItWithItsNameAndReason)
{
    const fs::path outside = m_scratch / "secret.txt";
    std::ofstream(outside, std::ios::binary) << std::string(15, 'S');
    for (const SwapCase& swap : kSwaps)
    {
        SCOPED_TRACE(swap.name);
        NeroFreeIsoTrack(m_track);
        FreeTree(m_root);
        m_track = nullptr;
        m_root = nullptr;
        fs::remove_all(m_sources);
        Plan();
        m_phases.clear();
        m_logs.clear();
        m_onPhase[swap.phase] = [&] { swap.change(m_changing, outside); };

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_FAILED);
        const auto took = std::chrono::steady_clock::now() - started;
        m_onPhase.clear();

        const std::string expected =
            "File " + m_changing.string() +
            " changed or could not be read during the write: " + swap.reason;
        EXPECT_EQ(LastError().rfind(expected, 0), 0u) << LastError();
        ASSERT_FALSE(m_phases.empty());
        EXPECT_EQ(m_phases.back(), NERO_PHASE_FAIL_WRITE);
        // A FIFO is never opened for a read that would wait for a writer.
        EXPECT_LT(took, std::chrono::seconds(20));
        ExpectNothingLeft();
    }
}

TEST_F(BurnSourceFaultsTest, ALinkToAFileInsideTheFolderIsBurnedAsThatFile)
{
    const fs::path target = Source("Sub/real.pdf", "%PDF-1.4 real\n");
    const fs::path link = m_sources / "link.pdf";
    fs::create_symlink(target, link);
    m_root = Chain({FileItem("link.pdf", link)});
    m_track = MakeTrack(m_root, "TAXES");
    ASSERT_NE(m_track, nullptr) << LastError();
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_OK) << LastError();
    const ImageTree tree = ReadImage(DiscFile(), ImageView::Joliet);
    ASSERT_TRUE(tree.readable);
    EXPECT_EQ(tree.entries.at("/link.pdf").content, "%PDF-1.4 real\n");
}

TEST_F(BurnSourceFaultsTest, AFileNobodyMayReadFailsThePlanning)
{
    const fs::path locked = Source("locked.pdf", "%PDF-1.4 locked\n");
    fs::permissions(m_scratch, fs::perms::all, fs::perm_options::add);
    fs::permissions(m_sources, fs::perms::all, fs::perm_options::add);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    m_root = Chain({FileItem("locked.pdf", locked)});
    test_support::AsUnprivileged([&] { m_track = MakeTrack(m_root, "TAXES"); });
    EXPECT_EQ(m_track, nullptr);
    EXPECT_NE(LastError().find(locked.string()), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("Permission denied"), std::string::npos) << LastError();
}

} // namespace
