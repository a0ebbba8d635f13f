#include "pdf/CPdfConversion.h"

#include "platform/ocr/RecognitionPool.h"
#include "platform/pdflib/PdfACheck.h"
#include "platform/ui/MessageBox.h"
#include "state/WizardState.h"
#include "support/FileText.h"
#include "support/Recognition.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

namespace
{

using testsupport::CommandOutput;
using testsupport::ShellQuoted;

class NoChart : public ICapacityChart
{
public:
    void RemoveAllSlices() override {}
    void AddSlice(COLORREF, COLORREF, int, const std::string&) override {}
};

// Two lines of printed text at 300 dpi, as ImageMagick draws them (the baseline of
// the first at 300 pixels, of the second at 420, both from x = 200).
const char* const kLines[] = {"Invoice 2024-117 for the quick brown fox",
                              "jumps over the lazy dog near Ledgerly Street"};

class TextLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_wizardState.m_documents.clear();
        ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return IDOK;
            });
    }
    void TearDown() override { ui::SetMessageBoxHook(nullptr); }

    // Page `number` of the waiting pages: `kind` "-type bilevel -compress Group4" or
    // "-type grayscale -compress zip", turned clockwise by `turn` degrees.
    // With `oneLine`, the first line only.
    void MakePage(int number, const std::string& kind, int turn, bool oneLine = false)
    {
        const std::string path = m_folder / (std::to_string(number) + ".tif");
        const std::string command =
            "convert -size 2550x1200 xc:white -font DejaVu-Sans -pointsize 40 -fill black "
            "-annotate +200+300 " + ShellQuoted(kLines[0]) +
            (oneLine ? std::string() : " -annotate +200+420 " + ShellQuoted(kLines[1])) +
            " -rotate " + std::to_string(turn) +
            " -density 300 -units PixelsPerInch " + kind + " " + ShellQuoted(path);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The conversion of the pages 0 .. count - 1 into `out`, kept for the next.
    void Convert(std::uint32_t count, const std::string& out, ocr::RecognitionPool* pool,
                 CPdfConversion::StatusText status = nullptr)
    {
        const std::string kept = m_folder / "kept";
        std::system(("mkdir -p " + ShellQuoted(kept) + " && cp " + ShellQuoted(m_folder.Path()) +
                     "/*.tif " + ShellQuoted(kept))
                        .c_str());
        std::uint32_t pages = count;
        std::uint64_t shown = 0;
        NoChart chart;
        CPdfConversion conversion(pages, m_folder.Path() + "/", shown, chart, nullptr,
                                  [&] { return std::optional<std::string>(out); });
        conversion.SetRecognition(pool);
        conversion.SetStatus(std::move(status));
        conversion.OnConvertToPdf();
        ASSERT_EQ(pages, 0U) << "written";
        std::system(("cp " + ShellQuoted(kept) + "/*.tif " + ShellQuoted(m_folder.Path())).c_str());
    }

    testsupport::TempFolder m_folder{"textlayer"};
    std::vector<std::string> m_boxes;
};

// Upright and turned pages, bilevel and gray: the words are found in reading order,
// where the picture shows them (within 2 mm, the page shown upright), the images are
// the very ones of the document without text, and the document stays archival.
TEST_F(TextLayerTest, WordsAreFoundWhereThePictureShowsThem)
{
    MakePage(0, "-type bilevel -compress Group4", 0);
    MakePage(1, "-type grayscale -compress zip", 90);
    MakePage(2, "-type bilevel -compress Group4", 270);
    const std::string plain = m_folder / "plain.pdf";
    const std::string text = m_folder / "text.pdf";
    Convert(3, plain, nullptr);
    {
        const auto pool = testsupport::OpenRecognition("eng", 2);
        ASSERT_NE(pool, nullptr);
        Convert(3, text, pool.get());
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    EXPECT_EQ(testing_pdf::PdfAViolations(text), std::vector<std::string>{});
    EXPECT_EQ(std::system(("qpdf --check " + ShellQuoted(text) + " >/dev/null").c_str()), 0);
    EXPECT_NE(CommandOutput("pdffonts " + ShellQuoted(text)).find("CID TrueType      Identity-H       yes"),
              std::string::npos);

    QPDF withText, without;
    withText.processFile(text.c_str());
    without.processFile(plain.c_str());
    auto pagesWith = QPDFPageDocumentHelper(withText).getAllPages();
    auto pagesWithout = QPDFPageDocumentHelper(without).getAllPages();
    ASSERT_EQ(pagesWith.size(), 3U);
    ASSERT_EQ(pagesWithout.size(), 3U);
    const int rotations[] = {0, 270, 90};
    for (std::size_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        auto a = pagesWith[p].getImages().begin()->second;
        auto b = pagesWithout[p].getImages().begin()->second;
        EXPECT_EQ(a.getDict().unparse(), b.getDict().unparse());
        EXPECT_EQ(a.getRawStreamData()->getSize(), b.getRawStreamData()->getSize());
        EXPECT_EQ(0, std::memcmp(a.getRawStreamData()->getBuffer(), b.getRawStreamData()->getBuffer(),
                                 b.getRawStreamData()->getSize()));
        QPDFObjectHandle rotate = pagesWith[p].getObjectHandle().getKey("/Rotate");
        EXPECT_EQ(rotate.isInteger() ? rotate.getIntValue() : 0, rotations[p]);

        const std::string page = std::to_string(p + 1);
        const std::string words =
            CommandOutput("pdftotext -f " + page + " -l " + page + " " + ShellQuoted(text) + " -");
        EXPECT_NE(words.find(kLines[0]), std::string::npos) << words;
        EXPECT_NE(words.find(kLines[1]), std::string::npos) << words;
        EXPECT_LT(words.find(kLines[0]), words.find(kLines[1])) << "reading order";
        // "Invoice" starts at x = 200 pixels; its capital stands on the baseline at
        // 300 pixels, 29 pixels high (40 points at 300 dpi, DejaVu's cap height).
        const std::string boxes = CommandOutput("pdftotext -bbox -f " + page + " -l " + page + " " +
                                                ShellQuoted(text) + " -");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(boxes, m,
                                      std::regex("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                                 "yMax=\"([0-9.]+)\">Invoice<")))
            << boxes;
        const double mm = 72 / 25.4;
        const double px = 72 / 300.0;
        EXPECT_NEAR(std::stod(m[1]), 200 * px, 2 * mm);
        EXPECT_NEAR(std::stod(m[4]), 300 * px, 2 * mm);
        EXPECT_NEAR(std::stod(m[2]), (300 - 29) * px, 2 * mm);
        // The first line's words, "quick" with its descender among them, stand on one
        // baseline and are selected at one height.
        const std::regex word("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)<");
        int inLine = 0;
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
        {
            static const std::set<std::string> first = {"Invoice", "2024-117", "for", "quick", "brown", "fox"};
            if (first.count((*it)[3].str()) != 0)
            {
                SCOPED_TRACE((*it)[3].str());
                EXPECT_NEAR(std::stod((*it)[1]), std::stod(m[2]), 0.5);
                EXPECT_NEAR(std::stod((*it)[2]), std::stod(m[4]), 0.5);
                ++inLine;
            }
        }
        EXPECT_GE(inLine, 6);
    }
}

// A page of one line, too little for the orientation data, turned either way or not
// at all: it is still read the right way up and shown upright, its words whole.
TEST_F(TextLayerTest, AOneLinePageTurnedSidewaysIsReadUpright)
{
    MakePage(0, "-type bilevel -compress Group4", 90, true);
    MakePage(1, "-type truecolor -depth 8 -compress zip", 270, true);
    MakePage(2, "-type grayscale -depth 8 -compress zip", 0, true);
    const std::string text = m_folder / "text.pdf";
    {
        const auto pool = testsupport::OpenRecognition("eng", 2);
        ASSERT_NE(pool, nullptr);
        Convert(3, text, pool.get());
    }
    QPDF pdf;
    pdf.processFile(text.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 3U);
    const int rotations[] = {270, 90, 0};
    for (std::size_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        QPDFObjectHandle rotate = pages[p].getObjectHandle().getKey("/Rotate");
        EXPECT_EQ(rotate.isInteger() ? rotate.getIntValue() : 0, rotations[p]);
        const std::string page = std::to_string(p + 1);
        const std::string words =
            CommandOutput("pdftotext -f " + page + " -l " + page + " " + ShellQuoted(text) + " -");
        EXPECT_NE(words.find(kLines[0]), std::string::npos) << words;
    }
}

// Pages still being read when the conversion begins are waited for with the status
// saying which; once every page is read the status is cleared, and pages read before
// the conversion are not waited for.
TEST_F(TextLayerTest, TheStatusSaysWhichPageIsStillBeingRead)
{
    MakePage(0, "-type bilevel -compress Group4", 0);
    MakePage(1, "-type grayscale -compress zip", 0);
    std::vector<std::string> told;
    {
        const auto pool = testsupport::OpenRecognition("eng", 1);
        ASSERT_NE(pool, nullptr);
        Convert(2, m_folder / "waiting.pdf", pool.get(), [&](const std::string& text) { told.push_back(text); });
    }
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), CPdfConversion::ReadingStatus(1, 2));
    EXPECT_EQ(told.front(), "Reading the text of page 1 of 2...");
    EXPECT_EQ(told.back(), "");

    told.clear();
    {
        const auto pool = testsupport::OpenRecognition("eng", 1);
        ASSERT_NE(pool, nullptr);
        pool->Submit(m_folder / "0.tif");
        pool->Submit(m_folder / "1.tif");
        while (pool->Unread() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Convert(2, m_folder / "read.pdf", pool.get(), [&](const std::string& text) { told.push_back(text); });
    }
    EXPECT_EQ(told, std::vector<std::string>{""});
    EXPECT_NE(CommandOutput("pdftotext " + ShellQuoted(m_folder / "read.pdf") + " -").find(kLines[0]),
              std::string::npos);
}

// A page whose text is not read (cancelled, or an image the recognition cannot
// read) is placed without text, and one message says which and why.
TEST_F(TextLayerTest, PagesWithoutTextAreNamedOnce)
{
    MakePage(0, "-type bilevel -compress Group4", 0);
    MakePage(1, "-type bilevel -compress Group4", 0);
    const auto pool = testsupport::OpenRecognition("xyz-not-installed", 1);
    ASSERT_NE(pool, nullptr);
    Convert(2, m_folder / "doc.pdf", pool.get());
    ASSERT_EQ(m_boxes.size(), 1U);
    EXPECT_TRUE(m_boxes[0].starts_with(CPdfConversion::kPagesWithoutText)) << m_boxes[0];
    EXPECT_NE(m_boxes[0].find("page 1: the language data \"xyz-not-installed\" could not be loaded"),
              std::string::npos)
        << m_boxes[0];
    EXPECT_NE(m_boxes[0].find("page 2:"), std::string::npos);
    EXPECT_EQ(testing_pdf::PdfAViolations(m_folder / "doc.pdf"), std::vector<std::string>{});
}

} // namespace
