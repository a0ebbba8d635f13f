/*
 * Runs the PDF conversion command on real TIFF page images in a folder named after the process,
 * and checks what it leaves behind: the document, the page files, the page count, the project's
 * size and list, the progress messages, the chart and the message boxes. A test writes numbered
 * pages, sets m_nPageImages to match, and calls Convert, which builds a conversion over the
 * fixture's fields and a dialog with a fixed answer. Failures are provoked by objects that live in
 * a block around Convert, so that the checks after it run under normal conditions. The wizard
 * state is global, so SetUp puts back the parts that the size and list checks start from. The
 * chart tests call DrawCapacity directly and need no fixture.
 */
#include "pdf/CPdfConversion.h"

#include "../platform/pdflib/TiffFiles.h"
#include "AllocationLimit.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "state/WizardState.h"
#include "support/EndedProcess.h"
#include "support/FileSizeLimit.h"
#include "support/SyncRecorder.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// One recorded AddSlice call. Equality compares all the fields, so an expected list fixes colours,
// angles, labels and order at once.
struct Slice
{
    COLORREF fill;
    COLORREF text;
    int degrees;
    std::string label;
    // Unset when the overload without this argument was called; an empty string means the caller
    // asked for a blank slice. The two compare unequal, and the over-full chart test depends on
    // that.
    std::optional<std::string> inside = std::nullopt; // in place of the percentage
    bool operator==(const Slice&) const = default;
};

// Records what is drawn instead of drawing it. RemoveAllSlices empties the list as a real chart
// would, so slices holds only what was added since the last removal.
class FakeChart : public ICapacityChart
{
public:
    void RemoveAllSlices() override
    {
        ++removals;
        slices.clear();
    }
    void AddSlice(COLORREF fill, COLORREF text, int degrees, const std::string& label) override
    {
        slices.push_back(Slice{fill, text, degrees, label});
    }
    void AddSlice(COLORREF fill, COLORREF text, int degrees, const std::string& label,
                  const std::string& inside) override
    {
        slices.push_back(Slice{fill, text, degrees, label, inside});
    }
    // Counted apart from the slices, because an empty list alone cannot tell a chart that was
    // cleared from one that was not touched. Zero is how the tests see that a cancelled or failed
    // conversion left the chart alone.
    int removals = 0;
    std::vector<Slice> slices;
};

// A window message as the progress bar's handler received it, kept whole so that a run can be
// compared with an expected sequence.
struct Message
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message&) const = default;
};


// TMPDIR set to `folder` while the object lives, so the user's temporary folder is
// made there.
class TemporaryFolderIn
{
public:
    explicit TemporaryFolderIn(const std::string& folder)
    {
        // The old value is copied into a string before setenv, which may make the pointer from
        // getenv invalid. m_had keeps a variable that was unset apart from one that was set but
        // empty, so the destructor can restore either.
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        m_old = old ? old : "";
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderIn()
    {
        if (m_had)
        {
            ::setenv("TMPDIR", m_old.c_str(), 1);
        }
        else
        {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderIn(const TemporaryFolderIn&) = delete;
    TemporaryFolderIn& operator=(const TemporaryFolderIn&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

class CPdfConversionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test programs that run at the same time out of each other's
        // folders. The removal that follows clears what an aborted run with the same number may
        // have left.
        m_folder = fs::temp_directory_path() / ("conversion-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "temp");
        fs::create_directories(m_folder / "project");
        // Ends in a slash because page names are made by plain appending: page 3 is m_temp + "3" +
        // ".tif".
        m_temp = (m_folder / "temp").string() + "/";
        g_wizardState.m_documents.clear();
        // Differs from the 500 that m_nShownSize starts with, so a conversion that mixed up the
        // two totals would give a wrong sum in one of them.
        g_wizardState.m_nProjectSize = 1000;
        // The handler captures this fixture, so TearDown must destroy the window before the
        // fixture goes.
        m_progress = ui::CreateWindowHandle(
            [this](UINT message, WPARAM w, LPARAM l) -> LRESULT
            {
                m_messages.push_back(Message{message, w, l});
                return 0;
            });
        // Boxes are answered with OK at once and their text is kept, so no test waits for a
        // person. The hook also captures the fixture and is global, which is why TearDown takes it
        // out first.
        ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return IDOK;
            });
    }
    void TearDown() override
    {
        ui::SetMessageBoxHook(nullptr);
        ui::DestroyWindowHandle(m_progress);
        fs::remove_all(m_folder);
    }

    // Page image `number` in the temporary folder: a small Group 4 page whose width
    // tells the pages apart.
    void PutPage(std::uint32_t number, std::uint32_t width)
    {
        // At 72 dpi one pixel is one PDF point, so a page 100 pixels wide must come out with a
        // MediaBox 100 wide. That is what lets PageWidths name the pages and their order.
        testing_tiff::Layout layout{.width = width,
                                    .height = 40,
                                    .samples = 1,
                                    .bits = 1,
                                    .photometric = PHOTOMETRIC_MINISWHITE,
                                    .compression = COMPRESSION_CCITTFAX4,
                                    .dpi = 72};
        ASSERT_TRUE(testing_tiff::Write(m_temp + std::to_string(number) + ".tif", layout));
    }

    // Page image `number`: an RGB page in LZW with 16 rows a strip, a layout that is
    // converted (decoded and stored as Flate data in the temporary folder) and whose
    // stored data is far larger than 8 KB.
    void PutConvertedPage(std::uint32_t number)
    {
        // 600 x 400 pixels of RGB are 720000 bytes before compression. The width of 600 also marks
        // this page in PageWidths.
        testing_tiff::Layout layout{.width = 600,
                                    .height = 400,
                                    .compression = COMPRESSION_LZW,
                                    .rowsPerStrip = 16,
                                    .dpi = 72};
        ASSERT_TRUE(testing_tiff::Write(m_temp + std::to_string(number) + ".tif", layout));
    }

    // Files whose names are not "name" in the project folder: what a conversion left
    // beside the document.
    std::vector<std::string> OthersBeside(const std::string& name) const
    {
        std::vector<std::string> others;
        // Hidden files are listed too, which matters because the conversion's unfinished file has
        // a name that begins with a dot. The document itself need not exist.
        for (const auto& entry : fs::directory_iterator(m_folder / "project"))
        {
            if (entry.path().filename() != name)
            {
                others.push_back(entry.path().filename().string());
            }
        }
        return others;
    }

    // After a conversion that failed while writing: a message with the reason, no
    // document, nothing beside it, every page image and the count as they were.
    void ExpectFailedKeepingPages(const std::string& name, std::uint32_t pages)
    {
        // Expects exactly one box since the last clear, a project size of 1000 and an untouched
        // chart. A test that has already converted something must reset those three before the
        // failing run.
        ASSERT_EQ(m_boxes.size(), 1U);
        EXPECT_TRUE(m_boxes[0].starts_with(CPdfConversion::kCannotWrite)) << m_boxes[0];
        // Longer than the fixed opening text, so a reason must follow it.
        EXPECT_GT(m_boxes[0].size(), std::string(CPdfConversion::kCannotWrite).size());
        EXPECT_TRUE(OthersBeside(name).empty()) << "no partial file is left beside it";
        for (std::uint32_t i = 0; i < pages; ++i)
        {
            EXPECT_TRUE(PageExists(i)) << i;
        }
        EXPECT_EQ(m_nPageImages, pages);
        EXPECT_EQ(g_wizardState.m_nProjectSize, 1000U);
        EXPECT_EQ(m_chart.removals, 0);
    }

    bool PageExists(std::uint32_t number) const
    {
        return fs::exists(m_temp + std::to_string(number) + ".tif");
    }

    // Runs the command with the dialog answering `answer`; counts the dialogs asked.
    void Convert(std::optional<std::string> answer)
    {
        // The page count and the shown size are the fixture's own fields and are read back changed
        // after the call. A second Convert in the same test therefore starts from what the first
        // one left. An empty answer stands for a cancelled dialog.
        CPdfConversion conversion(m_nPageImages, m_temp, m_nShownSize, m_chart, m_progress,
                                  [&]
                                  {
                                      ++m_dialogs;
                                      return answer;
                                  });
        conversion.OnConvertToPdf();
    }

    // `qpdf --check` finds nothing wrong in the document.
    static bool QpdfCheck(const std::string& path)
    {
        // True only for exit status 0. qpdf ends with 3 for mere warnings, so those fail the check
        // as well, and so does a machine where the qpdf tool is not installed.
        return std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()) == 0;
    }

    // The page widths in document order. A file that is missing or is no PDF makes processFile
    // throw, which fails the calling test.
    static std::vector<double> PageWidths(const std::string& path)
    {
        QPDF pdf;
        pdf.processFile(path.c_str());
        std::vector<double> widths;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        {
            // A MediaBox is [left bottom right top]; item 2 is the right edge, which equals the
            // width as long as the left edge is 0.
            widths.push_back(
                page.getObjectHandle().getKey("/MediaBox").getArrayItem(2).getNumericValue());
        }
        return widths;
    }

    std::string Document(const std::string& name) const
    {
        return (m_folder / "project" / name).string();
    }

    fs::path m_folder;
    std::string m_temp;
    std::uint32_t m_nPageImages = 0;
    std::uint64_t m_nShownSize = 500;
    FakeChart m_chart;
    HWND m_progress = nullptr;
    std::vector<Message> m_messages;
    std::vector<std::string> m_boxes;
    int m_dialogs = 0;
};

// With a count of 0 the command must stop before the dialog, hence zero dialogs as well as no list
// entry.
TEST_F(CPdfConversionTest, NoPageImagesDoesNothing)
{
    Convert(Document("a.pdf"));
    EXPECT_EQ(m_dialogs, 0);
    EXPECT_TRUE(g_wizardState.m_documents.empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_chart.removals, 0);
}

// The dialog is asked once, and an empty answer must end the command before the list, the bar or
// any page is touched.
TEST_F(CPdfConversionTest, CancelledDialogChangesNothing)
{
    PutPage(0, 100);
    m_nPageImages = 1;
    Convert(std::nullopt);
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_TRUE(g_wizardState.m_documents.empty());
    EXPECT_TRUE(PageExists(0));
    EXPECT_EQ(m_nPageImages, 1U);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_chart.removals, 0);
}

// A project past 4 GiB (a Blu-ray project) adds its next document without wrapping.
TEST_F(CPdfConversionTest, SizesPast4GiBAddWhole)
{
    // Both totals lie beyond 32 bits: cut to 32 bits, 5 GiB + 7 would become 1 GiB + 7, and 6 GiB
    // + 9 would become 2 GiB + 9. The odd 7 and 9 show that the low bytes are kept too.
    m_nShownSize = (5ull << 30) + 7;
    g_wizardState.m_nProjectSize = (6ull << 30) + 9;
    PutPage(0, 100);
    m_nPageImages = 1;
    const std::string path = Document("large.pdf");
    Convert(path);
    const std::uint64_t size = fs::file_size(path);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(m_nShownSize, (5ull << 30) + 7 + size);
    EXPECT_EQ(g_wizardState.m_nProjectSize, (6ull << 30) + 9 + size);
    // Four slices are the form of a chart above the disc's capacity; a total that had wrapped to 0
    // would give the two-slice form.
    ASSERT_EQ(m_chart.slices.size(), 4U);
    EXPECT_EQ(m_chart.slices[2].label, "Full");
}

// Page 1 of 3 does not exist. The document gets pages 0 and 2, but the bar still takes three
// steps, since its range is the page count and not the number of files found.
TEST_F(CPdfConversionTest, MissingPageIsLeftOutWhileTheBarAdvances)
{
    PutPage(0, 100);
    PutPage(2, 300);
    m_nPageImages = 3;
    const std::string path = Document("scan.pdf");
    Convert(path);

    EXPECT_EQ(PageWidths(path), (std::vector<double>{100, 300})) << "pages 0 and 2, in order";
    EXPECT_TRUE(QpdfCheck(path));
    const std::vector<Message> progress = {
        {PBM_SETRANGE32, 0, 3}, {PBM_SETPOS, 1, 0}, {PBM_SETPOS, 2, 0}, {PBM_SETPOS, 3, 0}};
    EXPECT_EQ(m_messages, progress);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(PageExists(i)) << i;
    }
    EXPECT_EQ(m_nPageImages, 0U);
    EXPECT_EQ(g_wizardState.m_documents, std::vector<std::string>{path});
    const std::uint64_t size = fs::file_size(path);
    EXPECT_EQ(m_nShownSize, 500 + size);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000 + size);
    ASSERT_EQ(m_chart.slices.size(), 2U);
    // 500 bytes plus a tiny document is far below one degree of the disc, so the full part is cut
    // to 0 and the free part to 359.
    EXPECT_EQ(m_chart.slices[0], (Slice{0xFF0000, 0, 359, "Free"}));
    EXPECT_EQ(m_chart.slices[1], (Slice{0x0000FF, 0, 0, "Full"}));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(testing_tiff::ReadFile(path).starts_with("%PDF-1.4"));
}

// The folder does not exist, so the document cannot be created. This is told on standard output
// and not in a box, and the path still enters the project's list. The empty message list shows
// that the bar's range is not set before the file could be opened.
TEST_F(CPdfConversionTest, OpenFailureKeepsEverythingButTheListEntry)
{
    PutPage(0, 100);
    m_nPageImages = 1;
    const std::string unwritable = (m_folder / "no such folder" / "a.pdf").string();
    testing::internal::CaptureStdout();
    Convert(unwritable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can not create PDF file.\nMay be file opened by another process");
    EXPECT_EQ(g_wizardState.m_documents, std::vector<std::string>{unwritable});
    EXPECT_TRUE(PageExists(0));
    EXPECT_EQ(m_nPageImages, 1U);
    EXPECT_EQ(m_nShownSize, 500U);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000U);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_chart.removals, 0);
    EXPECT_TRUE(m_boxes.empty());

    // Another path then makes the document; both paths are listed.
    const std::string good = Document("b.pdf");
    Convert(good);
    EXPECT_EQ(g_wizardState.m_documents, (std::vector<std::string>{unwritable, good}));
    EXPECT_EQ(PageWidths(good).size(), 1U);
    EXPECT_TRUE(QpdfCheck(good));
    EXPECT_FALSE(PageExists(0));
}

// The second document replaces the first on the disk, yet both sizes are added and the path is
// listed twice. The widths 100 and 150 make the rounds differ.
TEST_F(CPdfConversionTest, SamePathTwiceIsListedTwiceAndCountedTwice)
{
    const std::string path = Document("same.pdf");
    std::uint32_t sizes = 0;
    for (int round = 0; round < 2; ++round)
    {
        PutPage(0, 100 + static_cast<std::uint32_t>(round) * 50);
        m_nPageImages = 1;
        Convert(path);
        // Taken inside the loop because the next round overwrites the file this size belongs to.
        sizes += static_cast<std::uint32_t>(fs::file_size(path));
    }
    EXPECT_EQ(g_wizardState.m_documents, (std::vector<std::string>{path, path}));
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000 + sizes);
    EXPECT_EQ(m_nShownSize, 500 + sizes);
}

// Two files that are no images and one missing page leave nothing to put in a document. Unlike a
// run in which some page succeeds, the unreadable files then stay under their numbers and the
// count stays 3.
TEST_F(CPdfConversionTest, NoReadablePageMakesNoDocument)
{
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        std::FILE* f = std::fopen((m_temp + std::to_string(i) + ".tif").c_str(), "wb");
        std::fputs("not an image", f);
        std::fclose(f);
    }
    m_nPageImages = 3; // and page 2 is missing
    const std::string path = Document("empty.pdf");
    Convert(path);
    EXPECT_FALSE(fs::exists(path)) << "a PDF without pages is not left behind";
    ASSERT_EQ(m_boxes.size(), 1U);
    EXPECT_EQ(m_boxes[0], CPdfConversion::kNoPages);
    EXPECT_EQ(g_wizardState.m_documents, std::vector<std::string>{path});
    EXPECT_TRUE(PageExists(0));
    EXPECT_TRUE(PageExists(1));
    EXPECT_EQ(m_nPageImages, 3U);
    EXPECT_EQ(m_nShownSize, 500U);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000U);
    EXPECT_EQ(m_chart.removals, 0);
    EXPECT_EQ(m_messages.back(), (Message{PBM_SETPOS, 3, 0})) << "the bar still ran";
}

// Before the first page is finished the library can fail for other reasons than the
// missing pages; the box then gives its reason.
TEST_F(CPdfConversionTest, AnotherFailureBeforeTheFirstPageShowsTheLibrarysReason)
{
    // A tiled page is decoded in memory, which this machine has not got.
    testing_tiff::Layout layout{.width = 2048,
                                .height = 2048,
                                .samples = 1,
                                .bits = 8,
                                .photometric = PHOTOMETRIC_MINISBLACK,
                                .compression = COMPRESSION_ADOBE_DEFLATE,
                                .tile = 256,
                                .dpi = 300};
    ASSERT_TRUE(testing_tiff::Write(m_temp + "0.tif", layout));
    m_nPageImages = 1;
    const std::string path = Document("nomemory.pdf");
    {
        // Makes any operator new of 8388608 bytes or more throw, while the small strings for the
        // message still get their memory. The block ends before the checks and the second
        // conversion, which need the limit gone.
        testsupport::AllocationLimit limit(8u << 20);
        Convert(path);
    }
    ASSERT_EQ(m_boxes.size(), 1U);
    EXPECT_EQ(m_boxes[0], std::string(CPdfConversion::kCannotWrite) + "out of memory");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(PageExists(0));
    EXPECT_EQ(m_nPageImages, 1U);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000U);

    // With the memory back, the same page converts.
    m_boxes.clear();
    Convert(path);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(QpdfCheck(path));
}

// /dev/full can be opened, but writes to it fail with "no space left", so this reaches the failure
// while writing and not the one while opening.
TEST_F(CPdfConversionTest, DiskFullIsReportedAndThePageImagesKept)
{
    PutPage(0, 100);
    m_nPageImages = 1;
    Convert(std::string("/dev/full"));
    ASSERT_EQ(m_boxes.size(), 1U);
    EXPECT_TRUE(m_boxes[0].starts_with(CPdfConversion::kCannotWrite)) << m_boxes[0];
    EXPECT_GT(m_boxes[0].size(), std::string(CPdfConversion::kCannotWrite).size())
        << "with the library's reason";
    EXPECT_TRUE(PageExists(0));
    EXPECT_EQ(m_nPageImages, 1U);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000U);
    // Cleaning up after a failed write must not delete or replace a path that is no regular file.
    // Run as root, that would really remove the device, so both its presence and its type are
    // checked.
    struct stat info;
    ASSERT_EQ(::stat("/dev/full", &info), 0) << "a device is never removed";
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A page whose layout is converted is stored in the temporary folder before it enters
// the document; when that folder is full, the store's writes fail, and the conversion
// must fail with them rather than place a cut-short image and delete the pages.
TEST_F(CPdfConversionTest, FullTemporaryFolderFailsTheConversion)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "mounting a small tmpfs needs root; "
                        "WritesPastAFileSizeLimitFailTheConversion covers the same fault";
    }
    const std::string small = (m_folder / "small").string();
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0)
    {
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    }
    // Unmounts when the test returns, also through a failed ASSERT, and so before TearDown, whose
    // remove_all could not delete a folder that is still a mount point. MNT_DETACH lets the
    // unmount succeed even if a file in it is still open.
    struct Unmount
    {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    PutPage(0, 100);
    PutConvertedPage(1);
    m_nPageImages = 2;
    {
        // Lives only around the conversion, so TMPDIR is back before the checks and before the
        // unmount.
        TemporaryFolderIn temporary(small);
        Convert(Document("scan.pdf"));
    }
    EXPECT_FALSE(fs::exists(Document("scan.pdf")));
    ExpectFailedKeepingPages("scan.pdf", 2);
}

// The same cut-short store as with the full temporary folder, but without needing root. The data
// of page 1 is far larger than 8192 bytes, so its write is what meets the limit.
TEST_F(CPdfConversionTest, WritesPastAFileSizeLimitFailTheConversion)
{
    PutPage(0, 100);
    PutConvertedPage(1);
    m_nPageImages = 2;
    {
        testsupport::FileSizeLimit limit(8192);
        Convert(Document("scan.pdf"));
    }
    EXPECT_FALSE(fs::exists(Document("scan.pdf")));
    ExpectFailedKeepingPages("scan.pdf", 2);
}

// Three conversions to one path: the first makes the document, the second fails and must leave its
// bytes alone, the third replaces it and must keep the mode it was given in between.
TEST_F(CPdfConversionTest, FailedConversionKeepsTheEarlierDocument)
{
    const std::string path = Document("OUT.pdf");
    PutPage(0, 100);
    m_nPageImages = 1;
    Convert(path);
    ASSERT_EQ(m_nPageImages, 0U);
    // The mask can only be read by setting another one, so it is set to 0 and put back at once.
    // With a mask of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              static_cast<fs::perms>(0666 & ~mask))
        << "a new document has the mode of any new file";
    // Under the common mask of 022 a new file would get 0644, so finding 0640 at the end shows
    // that the mode was carried over from the replaced document.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string earlier = testing_tiff::ReadFile(path);
    const std::uint64_t shown = m_nShownSize;
    // The first conversion added its size and redrew the chart; ExpectFailedKeepingPages expects
    // 1000 and no removal, so both are set back here.
    g_wizardState.m_nProjectSize = 1000;
    m_chart.removals = 0;

    // The new document needs more than the limit lets any file have.
    PutPage(0, 100);
    PutConvertedPage(1);
    m_nPageImages = 2;
    {
        testsupport::FileSizeLimit limit(8192);
        Convert(path);
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole PDFs.
    EXPECT_TRUE(testing_tiff::ReadFile(path) == earlier) << "the earlier document is whole";
    EXPECT_EQ(m_nShownSize, shown);
    ExpectFailedKeepingPages("OUT.pdf", 2);

    // Written at last, it replaces the earlier one and keeps its mode.
    m_boxes.clear();
    Convert(path);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(PageWidths(path), (std::vector<double>{100, 600}));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(OthersBeside("OUT.pdf").empty());
}

// A conversion killed while writing leaves its hidden file beside the document; the
// next conversion to that document removes it, unless its process still runs.
TEST_F(CPdfConversionTest, ALeftoverOfAKilledConversionGoesWithTheNextOne)
{
    // The unfinished file's name carries the number of the process that writes it. One leftover
    // gets the number of a process that has ended, the other that of this test, which is certainly
    // still running.
    const pid_t ended = testsupport::EndedProcess();
    const std::string killed = Document(".OUT.pdf.tmp-" + std::to_string(ended) + "-7");
    const std::string running = Document(".OUT.pdf.tmp-" + std::to_string(::getpid()) + "-8");
    for (const std::string& leftover : {killed, running})
    {
        std::ofstream(leftover) << "%PDF-1.4 cut short";
    }
    PutPage(0, 100);
    m_nPageImages = 1;
    Convert(Document("OUT.pdf"));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running)) << "it may be renamed any moment";
    EXPECT_EQ(PageWidths(Document("OUT.pdf")), (std::vector<double>{100}));
}

// The chosen path is page 1's own file. Its image must be read before the document takes the name,
// and the clean-up afterwards must skip that name, or it would delete the document just made.
TEST_F(CPdfConversionTest, ADocumentSavedOverAPageImageIsNotDeletedWithIt)
{
    PutPage(0, 100);
    PutPage(1, 200);
    m_nPageImages = 2;
    const std::string path = m_temp + "1.tif";
    Convert(path);
    EXPECT_EQ(PageWidths(path), (std::vector<double>{100, 200}));
    EXPECT_TRUE(QpdfCheck(path));
    EXPECT_FALSE(PageExists(0));
    EXPECT_EQ(m_nPageImages, 0U);
}

// Renaming a finished file onto the link's own name would replace the link and leave real.pdf as
// it was. The new document must land in the link's target instead.
TEST_F(CPdfConversionTest, ADocumentThroughALinkReplacesTheLinkedFile)
{
    const std::string real = Document("real.pdf");
    const std::string link = Document("link.pdf");
    {
        std::FILE* f = std::fopen(real.c_str(), "wb");
        std::fputs("an earlier document", f);
        std::fclose(f);
    }
    fs::create_symlink(real, link);
    PutPage(0, 100);
    m_nPageImages = 1;
    Convert(link);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(PageWidths(real), std::vector<double>{100});
    EXPECT_TRUE(m_boxes.empty());
}

// Page images that exist but cannot be read are left out of the document; they are
// the person's scans, so they are kept, out of the numbering that the next scan
// starts again from 0, and one message says which and where.
TEST_F(CPdfConversionTest, UnreadablePageImagesAreSetAsideAndNamed)
{
    const std::string path = Document("scan.pdf");
    // Three ways to be unreadable: an empty file, plain text, and a bare TIFF header. The header
    // says the first directory is at offset 8, which is where the 8-byte file ends. Its length is
    // given explicitly because the zero bytes would otherwise cut the string short.
    const std::vector<std::pair<std::uint32_t, std::string>> bad = {
        {1, ""}, {3, "not an image"}, {5, std::string("II*\0\x08\0\0\0", 8)}};
    auto putBad = [&]
    {
        for (const auto& [number, bytes] : bad)
        {
            std::FILE* f = std::fopen((m_temp + std::to_string(number) + ".tif").c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    };
    // The second round meets the names the first one used, so page 1 is kept as scan-1.tif in
    // round 1 and as "scan-1 (2).tif" in round 2.
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE(round);
        m_boxes.clear();
        PutPage(0, 100);
        PutPage(2, 200);
        PutPage(4, 300);
        putBad(); // and page 6 is missing
        m_nPageImages = 7;
        Convert(path);

        EXPECT_EQ(PageWidths(path), (std::vector<double>{100, 200, 300}));
        EXPECT_EQ(m_nPageImages, 0U);
        for (std::uint32_t i = 0; i < 7; ++i)
        {
            EXPECT_FALSE(PageExists(i)) << i << " is out of the numbering";
        }
        // Built only to ask for LeftOutFolder. The command is not run on it, so the dialog
        // function can be empty.
        CPdfConversion conversion(m_nPageImages, m_temp, m_nShownSize, m_chart, m_progress, {});
        const std::string folder = conversion.LeftOutFolder();
        ASSERT_EQ(m_boxes.size(), 1U) << "one message";
        const std::string& text = m_boxes[0];
        EXPECT_TRUE(text.starts_with(CPdfConversion::kPagesLeftOut)) << text;
        for (const auto& [number, bytes] : bad)
        {
            const std::string kept =
                folder + "scan-" + std::to_string(number) +
                (round == 1 ? std::string() : " (" + std::to_string(round) + ")") + ".tif";
            EXPECT_NE(text.find("\n" + std::to_string(number) + ".tif as " + kept),
                      std::string::npos)
                << text;
            EXPECT_EQ(testing_tiff::ReadFile(kept), bytes) << kept;
        }
        EXPECT_EQ(text.find("6.tif"), std::string::npos) << "a missing page has nothing to keep";
    }
    // Three bad pages in each of two rounds make 6 files; fewer would mean that a kept scan was
    // overwritten.
    std::size_t kept = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_temp + "Pages left out"))
    {
        ++kept;
    }
    EXPECT_EQ(kept, 6U) << "the second round took new names; the first round's files stay";
}

TEST_F(CPdfConversionTest, PagesWithDamagedDataAreSetAsideAndNamed)
{
    const std::string path = Document("scan.pdf");
    PutPage(0, 100);
    PutPage(1, 200);
    PutPage(2, 300);
    PutPage(3, 400);
    // Sound directories, damaged Group 4 codes: only decoding tells.
    for (std::uint32_t damaged : {1U, 2U})
    {
        ASSERT_TRUE(testing_tiff::DamageStrip(m_temp + std::to_string(damaged) + ".tif", 0, 200));
    }
    // Read after the damage and before the conversion, which moves the file away; the kept copy
    // must match these bytes, not a repaired or newly encoded image.
    const std::string bytes = testing_tiff::ReadFile(m_temp + "1.tif");
    m_nPageImages = 4;
    Convert(path);
    EXPECT_EQ(PageWidths(path), (std::vector<double>{100, 400}));
    EXPECT_EQ(m_nPageImages, 0U);
    CPdfConversion conversion(m_nPageImages, m_temp, m_nShownSize, m_chart, m_progress, {});
    ASSERT_EQ(m_boxes.size(), 1U) << "one message";
    const std::string& text = m_boxes[0];
    EXPECT_TRUE(text.starts_with(CPdfConversion::kPagesLeftOut)) << text;
    for (const char* name : {"1", "2"})
    {
        EXPECT_NE(text.find(std::string("\n") + name + ".tif as " + conversion.LeftOutFolder() + "scan-" + name + ".tif"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(testing_tiff::ReadFile(conversion.LeftOutFolder() + "scan-1.tif"), bytes) << "kept as it was";
}

// The slices of a chart that showed an older size, once drawn for `size`: the old
// slices are removed once, first.
std::vector<Slice> RedrawnSlices(std::uint64_t size)
{
    FakeChart chart;
    // A slice that is there beforehand makes a missing removal visible as an extra entry, while a
    // removal that came after the adding would leave the list empty.
    chart.slices.push_back(Slice{1, 1, 1, "old"});
    CPdfConversion::DrawCapacity(chart, size);
    EXPECT_EQ(chart.removals, 1);
    return chart.slices;
}

// The disc holds 734003200 bytes, and both angles are cut down to whole degrees. 36700160 bytes
// are 5% of it: 18 degrees full, 342 free. A single byte gives 0 full and 359 free, so the two
// need not add up to 360.
TEST(CPdfConversionChart, SweepsAsComputedWithinTheDisc)
{
    const struct
    {
        std::uint64_t size;
        int free;
        int full;
    } cases[] = {
        {0, 360, 0},
        {1, 359, 0},
        {36700160, 342, 18},
        {367001600, 180, 180},
        {734003200, 0, 360},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(RedrawnSlices(c.size), (std::vector<Slice>{{0xFF0000, 0, c.free, "Free"},
                                                             {0x0000FF, 0, c.full, "Full"}}));
    }
}

// Above the disc the chart is full and says by how much: no negative free part, no
// percentage above 100 in a slice that wraps round, also past 4 GiB.
TEST(CPdfConversionChart, AboveTheDiscTheChartIsFullAndSaysByHowMuch)
{
    // The excess is rounded up to whole units of 1048576 bytes. One byte over is already 1 MB;
    // 785334272 - 734003200 = 51331072 bytes, or 48.95 units, gives 49; 5 GiB is 5120 - 700 = 4420
    // exactly.
    const struct
    {
        std::uint64_t size;
        const char* over;
    } cases[] = {
        {734003201, "over by 1 MB"},
        {785334272, "over by 49 MB"}, // 107%
        {1000000000, "over by 254 MB"},
        {4294967295U, "over by 3396 MB"},
        {5ull << 30, "over by 4420 MB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        // The full part is split into 90 + 180 + 90 = 360 degrees. Only the middle piece has a
        // label and the excess text; the others pass an empty inside text, which is not the same
        // as passing none.
        EXPECT_EQ(RedrawnSlices(c.size), (std::vector<Slice>{{0xFF0000, 0, 0, "Free"},
                                                             {0x0000FF, 0, 90, "", ""},
                                                             {0x0000FF, 0, 180, "Full", c.over},
                                                             {0x0000FF, 0, 90, "", ""}}));
    }
}

} // namespace

namespace
{

// The page images go only once the document is on the disk under its name: its data
// and its folder's entry are flushed while every page image is still there.
TEST_F(CPdfConversionTest, PageImagesGoOnlyOnceTheDocumentAndItsNameAreOnTheDisk)
{
    PutPage(0, 100);
    PutPage(1, 200);
    m_nPageImages = 2;
    struct stat folder;
    // Document("") is the project folder itself. Its identity is taken before the conversion so
    // that the flush callback can recognise it.
    ASSERT_EQ(::stat(Document("").c_str(), &folder), 0);
    testsupport::SyncRecorder flushes;
    int folderFlushes = 0;
    bool pagesThere = true;
    flushes.OnFlush(
        [&](int fd)
        {
            struct stat info;
            // The callback gets only a descriptor, so the folder is recognised by its inode
            // together with its device, as inode numbers are unique only within one file system.
            if (::fstat(fd, &info) == 0 && info.st_ino == folder.st_ino &&
                info.st_dev == folder.st_dev)
            {
                ++folderFlushes;
                // Once false it stays false, so a single folder flush that came after a page was
                // deleted fails the test.
                pagesThere = pagesThere && PageExists(0) && PageExists(1);
            }
        });
    Convert(Document("OUT.pdf"));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(PageWidths(Document("OUT.pdf")), (std::vector<double>{100, 200}));
    EXPECT_TRUE(flushes.Flushed(Document("OUT.pdf")));
    // Without at least one flush of the folder, pagesThere would still have its starting value and
    // prove nothing.
    EXPECT_GE(folderFlushes, 1);
    EXPECT_TRUE(pagesThere) << "a page image went before the document's name was on the disk";
    EXPECT_FALSE(PageExists(0));
    EXPECT_FALSE(PageExists(1));
}

// A disk that cannot take the document for good (the flush fails) is a failed
// conversion: no document, the pages wait on.
TEST_F(CPdfConversionTest, ADocumentThatCannotBeFlushedIsAFailureThatKeepsThePages)
{
    // The two rounds differ in what must remain: no file at all, or the earlier document
    // unchanged. The project folder is made anew each time so that nothing from the first round
    // counts in the second.
    for (const bool earlier : {false, true})
    {
        SCOPED_TRACE(earlier ? "over an earlier document" : "a new document");
        m_boxes.clear();
        fs::remove_all(m_folder / "project");
        fs::create_directories(m_folder / "project");
        if (earlier)
        {
            std::ofstream(Document("OUT.pdf")) << "earlier";
        }
        PutPage(0, 100);
        PutPage(1, 200);
        m_nPageImages = 2;
        {
            testsupport::SyncRecorder flushes;
            // The writes themselves succeed and only the flush reports EIO, so a conversion that
            // ignored the flush's result would pass for a success and delete the pages.
            flushes.FailFilesWith(EIO);
            Convert(Document("OUT.pdf"));
        }
        if (earlier)
        {
            EXPECT_EQ(testing_tiff::ReadFile(Document("OUT.pdf")), "earlier");
            EXPECT_EQ(OthersBeside("OUT.pdf"), std::vector<std::string>{});
            ASSERT_EQ(m_boxes.size(), 1U);
            // The system's own text for the error must reach the person, not just the fixed
            // opening words.
            EXPECT_NE(m_boxes.front().find(std::strerror(EIO)), std::string::npos)
                << m_boxes.front();
        }
        else
        {
            EXPECT_FALSE(fs::exists(Document("OUT.pdf")));
            ExpectFailedKeepingPages("OUT.pdf", 2);
        }
        EXPECT_TRUE(PageExists(0));
        EXPECT_TRUE(PageExists(1));
    }
}

// Each conversion brings the project's file up to date at once: a Cancel or a crash
// afterwards loses neither the project's size nor its documents.
TEST_F(CPdfConversionTest, EachConversionBringsTheProjectFileUpToDate)
{
    // The project "project" in the working folder, as the name page leaves it.
    struct InProject
    {
        explicit InProject(const fs::path& folder)
        {
            fs::current_path(folder);
            g_wizardState.m_strProjectName = "project";
        }
        ~InProject()
        {
            g_wizardState.m_strProjectName.clear();
            fs::current_path(before);
        }
        // Set by its initializer, which runs before the constructor's body changes the working
        // folder; assigned after that change it would hold the wrong one.
        fs::path before = fs::current_path();
    } inProject(m_folder);
    // The file lists a document that g_wizardState does not know, since SetUp cleared the list. It
    // must still be there afterwards, so a conversion has to add to the file's lines and not write
    // out the list in memory. The 1000 matches the size set in SetUp.
    std::ofstream("project.prj", std::ios::binary) << "1000\r\n/earlier/run.pdf\r\n";
    std::vector<std::string> expected = {"/earlier/run.pdf"};
    std::uint32_t size = 1000;
    for (const char* name : {"A.pdf", "B.pdf"})
    {
        SCOPED_TRACE(name);
        PutPage(0, 100);
        m_nPageImages = 1;
        Convert(Document(name));
        ASSERT_TRUE(m_boxes.empty());
        size += static_cast<std::uint32_t>(fs::file_size(Document(name)));
        expected.push_back(Document(name));
        // The whole file is expected byte for byte: the new total on the first line, then one path
        // a line in the order of conversion, each line ending in CR LF.
        std::string text = std::to_string(size) + "\r\n";
        for (const std::string& line : expected)
        {
            text += line + "\r\n";
        }
        EXPECT_EQ(testing_tiff::ReadFile((m_folder / "project.prj").string()), text);
    }
}

} // namespace
