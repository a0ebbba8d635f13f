// Burns onto the Image Recorder: the image file's name comes from question 20, the file
// appears only when the write succeeded, and it carries checksums standard tools check.
#include "support/BurnFixture.h"

#include <fstream>

namespace fs = std::filesystem;

namespace
{

constexpr std::uint32_t kWrite = NBF_WRITE | NBF_DAO | NBF_DISABLE_ABORT;

class BurnImageRecorderTest : public BurnFixture
{
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        m_device = OpenImageRecorder();
        // A folder of its own, so that a listing shows just what a burn left there.
        m_output = m_scratch / "out";
        fs::create_directories(m_output);
        // One file spans many blocks (300000 / 2048 gives 147, the last partly filled), the other
        // fills only 3 bytes of one and sits in a subfolder.
        m_root = Chain({FileItem("a.pdf", Source("a.pdf", std::string(300000, 'a'))),
                        FolderItem("Scans", {FileItem("b.pdf", Source("b.pdf", "bbb"))})});
        m_track = MakeTrack(m_root, "PROJ", NCITEF_USE_JOLIET | NCITEF_USE_ROCKRIDGE);
        ASSERT_NE(m_track, nullptr) << LastError();
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the track goes before the tree it was made from, and the base
        // fixture last.
        NeroFreeIsoTrack(m_track);
        FreeTree(m_root);
        BurnFixture::TearDown();
    }

    // The order of a directory listing is unspecified; the names are not sorted, which is enough
    // while a test expects at most one. A leftover temporary file would show up as an extra name.
    std::vector<std::string> OutputFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_output))
            names.push_back(entry.path().filename().string());
        return names;
    }

    NeroDeviceHandle m_device = nullptr;
    fs::path m_output;
    NeroIsoItem* m_root = nullptr;
    NeroIsoTrack* m_track = nullptr;
};

TEST_F(BurnImageRecorderTest, WritesTheImageFileNamedByQuestionTwenty)
{
    m_imageName = (m_output / "proj.iso").string();
    m_answers[DLG_FILESEL_IMAGE] = 1;
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite | NBF_VERIFY), NEROAPI_BURN_OK) << LastError();
    EXPECT_EQ(m_asked, std::vector<std::int32_t>{DLG_FILESEL_IMAGE});
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"proj.iso"});

    const ImageTree tree = ReadImage(m_output / "proj.iso", ImageView::Joliet);
    EXPECT_EQ(tree.entries.at("/a.pdf").content, std::string(300000, 'a'));
    EXPECT_EQ(tree.entries.at("/Scans/b.pdf").content, "bbb");
    std::string output;
    EXPECT_TRUE(XorrisoMd5Matches(m_output / "proj.iso", &output)) << output;
    // Nothing went into the virtual recorder, and nothing is ejected.
    EXPECT_FALSE(fs::exists(DiscFile()));
    EXPECT_TRUE(FiledImages().empty());
}

TEST_F(BurnImageRecorderTest, AnExistingImageIsReplacedOnlyBySuccess)
{
    m_imageName = (m_output / "proj.iso").string();
    m_answers[DLG_FILESEL_IMAGE] = 1;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // burn starts.
    std::ofstream(m_output / "proj.iso") << "the old file";
    m_abortAtPercent = 0;
    EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_USER_ABORT);
    EXPECT_EQ(FileBytes(m_output / "proj.iso"), "the old file");
    // The aborted burn must also leave no partial image beside the old file.
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"proj.iso"});

    m_abortAtPercent = -1;
    // Runs on the same device and track as the aborted burn, so the abort must leave both usable.
    ASSERT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_OK) << LastError();
    EXPECT_TRUE(ReadImage(m_output / "proj.iso", ImageView::Joliet).readable);
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"proj.iso"});
}

TEST_F(BurnImageRecorderTest, NoNameFailsTheBurnWithAText)
{
    struct Case
    {
        const char* name;
        std::int32_t answer;
        std::string path;
    };
    for (const Case& c :
         {Case{"answer 0", 0, (m_output / "x.iso").string()}, Case{"empty name", 1, ""},
          Case{"missing folder", 1, (m_output / "no" / "x.iso").string()}})
    {
        SCOPED_TRACE(c.name);
        m_imageName = c.path;
        m_answers[DLG_FILESEL_IMAGE] = c.answer;
        EXPECT_EQ(BurnIso(m_device, m_track, kWrite), NEROAPI_BURN_FAILED);
        EXPECT_FALSE(LastError().empty());
        // The listing includes folders, so this also shows that the burn did not create the
        // missing folder "no".
        EXPECT_TRUE(OutputFiles().empty());
    }
}

TEST_F(BurnImageRecorderTest, SimulationAsksNothingAndWritesNothing)
{
    ASSERT_EQ(BurnIso(m_device, m_track, NBF_SIMULATE | NBF_DAO | NBF_DISABLE_ABORT),
              NEROAPI_BURN_OK)
        << LastError();
    EXPECT_TRUE(m_asked.empty());
    EXPECT_TRUE(OutputFiles().empty());
    // Stops here when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_percents.empty());
    EXPECT_EQ(m_percents.back(), 100);
}

TEST_F(BurnImageRecorderTest, AudioTracksAreRefused)
{
    // Room for the header and one audio record in one zeroed buffer; cd points into it, so it has
    // to outlive the NeroBurn call.
    std::vector<unsigned char> record(sizeof(NeroWriteCD) + sizeof(NeroAudioTrack), 0);
    auto* cd = reinterpret_cast<NeroWriteCD*>(record.data());
    cd->trackCount = 1;
    EXPECT_EQ(NeroBurn(m_device, NERO_ISO_AUDIO_CD, cd, kWrite, 0, m_progress),
              NEROAPI_BURN_FUNCTION_NOT_ALLOWED);
    EXPECT_NE(LastError().find("Image Recorder"), std::string::npos) << LastError();
    // The refusal comes before the question about the file name.
    EXPECT_TRUE(m_asked.empty());
}

} // namespace
