/*
 * Drives PDFlib from image files to finished PDF documents and reads each result back with qpdf,
 * Qt and pdftotext. Most tests put an image file into the fixture's folder, turn it into a
 * document with the calls of MakeDocument, then compare the stream's filter and raw bytes, the
 * page size or the decoded pixels with the source. File names are reused from case to case, so
 * each round has to write its input and its PDF before it reads either. The last test places
 * recognized words over a blank page, so it makes the page calls itself and checks fonts, PDF/A
 * structure and word positions. It runs convert, qpdf and pdftotext as commands, which must be on
 * the path.
 */
#include "platform/pdflib/PDFlib.h"

#include "../image/DibBuilder.h"
#include "ForeignTiffs.h"
#include "ImagePage.h"
#include "PdfInspect.h"
#include "TiffFiles.h"
#include "TiffKinds.h"
#include "PdfACheck.h"
#include "platform/pdflib/PdfWriter.h"
#include "support/FileText.h"
#include "platform/image/CxImage.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using testing_tiff::Layout;

// Fixture that gives each test an empty folder of its own, with helpers to make documents there
// and to compare them with their sources. The process id in the folder's name keeps test processes
// running at the same time apart.
class PDFlibTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("pdflib-test-" + std::to_string(::getpid()));
        // A process id comes round again, so a run that ended before TearDown may have left a
        // folder of this name. Removing one that doesn't exist is no error.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // The conversion's sequence of calls for each image; -1 loads give no page.
    // Returns the number of pages made.
    int MakeDocument(const std::string& out, const std::vector<std::string>& images)
    {
        PDFlib pdf;
        // The version stands in the header, the first bytes of the file, so it is set before
        // open_file.
        pdf.set_parameter("compatibility", "1.4");
        // EXPECT, because the ASSERT macros return without a value and can't be used in a function
        // that returns int.
        EXPECT_EQ(pdf.open_file(out), 1);
        // DocumentIsPdf14WithItsInformationEntries compares these four strings word for word, so a
        // change here needs the same change there.
        pdf.set_info("Creator", "Quillmark");
        pdf.set_info("Author", "Varnostel");
        pdf.set_info("Title", "Image Files Converted to PDF");
        pdf.set_info("Subject", "Quillmark");
        int pages = 0;
        for (const std::string& path : images)
        {
            // An image that gives no page adds nothing and the loop goes on, so callers compare
            // the result with the number of paths they passed.
            pages += testing_pdf::AddImagePage(pdf, path) ? 1 : 0;
        }
        // The document is closed before the return because callers open the file straight
        // afterwards.
        pdf.close();
        return pages;
    }

    // Writes a bitmap as TIFF by way of CxImage, so that the tests get strips made by that class
    // and not by the TIFF helpers. Returns false if either the handle isn't taken or the file
    // isn't saved; Save is not tried after a failed CreateFromHANDLE.
    bool StoreDib(const testing_dib::Dib& dib, const std::string& path)
    {
        HGLOBAL h = dib.Pack();
        CxImage image(0);
        const bool ok = image.CreateFromHANDLE(h) && image.Save(path.c_str(), CXIMAGE_FORMAT_TIFF);
        // The memory is freed on success and failure alike, and only after Save, so the handle is
        // valid for as long as the image is in use here.
        GlobalFree(h);
        return ok;
    }

    // Reads the stored bytes of strip 0 without decoding them, which makes them comparable with a
    // PDF stream's raw data. It reads no other strip, so the comparison with a whole image stream
    // holds for TIFFs of a single strip.
    static std::string RawStrip(const std::string& path)
    {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        std::string raw(static_cast<std::size_t>(TIFFGetStrileByteCount(t, 0)), '\0');
        TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
        TIFFClose(t);
        return raw;
    }

    // The document's image on page 1, decoded, against the TIFF's pixels.
    void ExpectSamePixels(const std::string& pdf, const std::string& tiff, int tolerance = 0)
    {
        // Both are filled in by ReadRgba, and the decoded image is then held to the same size
        // before its pixels are read.
        std::uint32_t width = 0, height = 0;
        const std::vector<std::uint32_t> want = testing_tiff::ReadRgba(tiff, width, height);
        // A failed ASSERT or FAIL leaves only this helper. The calling test goes on with its next
        // case, and its SCOPED_TRACE tells which case failed.
        ASSERT_FALSE(want.empty());
        const QImage got = testing_pdf::DecodedImage(pdf, 1, m_folder.string());
        ASSERT_EQ(got.width(), static_cast<int>(width));
        ASSERT_EQ(got.height(), static_cast<int>(height));
        int worst = 0;
        for (std::uint32_t y = 0; y < height; ++y)
        {
            for (std::uint32_t x = 0; x < width; ++x)
            {
                const QRgb p = got.pixel(static_cast<int>(x), static_cast<int>(y));
                // The index is taken row by row and computed as size_t, so it can't wrap at 32
                // bits. With a width of 211, the pixel at x 5, y 2 is entry 427.
                const std::uint32_t w = want[std::size_t{y} * width + x];
                // The TIFFGet macros give unsigned values. The casts keep the differences signed,
                // so 10 against 12 counts as 2 and not as a number near 2^32. The maximum over the
                // three channels is kept from pixel to pixel.
                worst = std::max({worst, std::abs(qRed(p) - static_cast<int>(TIFFGetR(w))),
                                  std::abs(qGreen(p) - static_cast<int>(TIFFGetG(w))),
                                  std::abs(qBlue(p) - static_cast<int>(TIFFGetB(w)))});
                // Stops at the first pixel beyond the tolerance, so a wrong image gives one
                // message and not one for each pixel.
                if (worst > tolerance)
                {
                    FAIL() << "pixel " << x << "," << y << " differs by " << worst;
                }
            }
        }
    }

    // Set in SetUp and removed with its contents in TearDown; Path builds file names inside it.
    fs::path m_folder;
};

// Writes each kind of TIFF, converts it and checks three things: the PDF names the expected
// filter, compressed data marked as passed through is the same byte for byte, and the decoded page
// shows the TIFF's pixels.
TEST_F(PDFlibTest, EveryTiffLayoutGivesItsPixelsBack)
{
    for (const testing_tiff::Kind& kind : testing_tiff::Kinds())
    {
        SCOPED_TRACE(kind.name);
        const std::string tiff = Path("page.tif");
        const std::string out = Path("doc.pdf");
        ASSERT_TRUE(testing_tiff::Write(tiff, kind.layout));
        ASSERT_EQ(MakeDocument(out, {tiff}), 1);
        EXPECT_TRUE(testing_pdf::QpdfCheck(out));
        QPDF pdf;
        pdf.processFile(out.c_str());
        auto pages = testing_pdf::Pages(pdf);
        ASSERT_EQ(pages.size(), 1U);
        QPDFObjectHandle dict = pages[0].image.getDict();
        // A /Filter that is missing or is an array gives a bare "/", which matches only a kind
        // whose expected filter name is empty.
        const std::string filter =
            dict.getKey("/Filter").isName() ? dict.getKey("/Filter").getName() : "/";
        EXPECT_EQ(filter, std::string("/") + kind.filter);
        // JPEG is left out of the byte comparison because a TIFF may keep the JPEG tables in a tag
        // of their own, so its strip need not be a complete JPEG stream. Such kinds are still
        // compared by their pixels below.
        if (kind.passedThrough && kind.layout.compression != COMPRESSION_JPEG &&
            kind.layout.compression != COMPRESSION_NONE)
        {
            // Comparing the sizes separately shows a difference in length as two plain numbers,
            // beside the long dump of bytes that the next check prints.
            EXPECT_EQ(pages[0].image.getRawStreamData()->getSize(), RawStrip(tiff).size());
            const auto data = pages[0].image.getRawStreamData();
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                RawStrip(tiff))
                << "the strip is passed through unchanged";
        }
        const bool jpeg = std::string(kind.filter) == "DCTDecode";
        // The JPEG data is the file's own; its decoders may round the colour
        // conversion differently by a level.
        ExpectSamePixels(out, tiff, jpeg ? 2 : 0);
    }
}

// Takes bitmaps through StoreDib and MakeDocument and expects the strip's bytes unchanged in the
// PDF and each pixel equal to the bitmap's. Comparing with the bitmap also catches an error made
// while the TIFF was stored, which a comparison of PDF and TIFF would miss.
TEST_F(PDFlibTest, OurPageImagesPassThroughLosslessly)
{
    using testing_dib::Pattern;
    // The two palettes hold the same colours in opposite order, so bit 0 is black in one case and
    // white in the other. A mix-up of the two senses shows as a negative picture.
    std::vector<RGBQUAD> blackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::vector<RGBQUAD> whiteBlack = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < 256; ++i)
    {
        // RGBQUAD starts with blue, then green, then red. The blue value wraps at 256: entry 40
        // gets blue 280 - 256 = 24, green 40 and red 215. Green equals the index, so no two
        // entries are alike and a wrong index shows up as a wrong colour.
        colours.push_back(RGBQUAD{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i),
                                  static_cast<std::uint8_t>(255 - i), 0});
    }
    // A width of 211 fills no whole 4-byte unit, so bitmap rows end in padding: 27 bytes of bits
    // are stored as 28, 211 bytes of gray as 212 and 633 bytes of colour as 636. Padding taken for
    // pixels would shift the rows.
    const struct
    {
        const char* name;
        testing_dib::Dib dib;
        const char* filter;
    } cases[] = {
        {"bilevel, 0 black", Pattern(1, 211, 97, blackWhite), "/CCITTFaxDecode"},
        {"bilevel, 0 white", Pattern(1, 211, 97, whiteBlack), "/CCITTFaxDecode"},
        {"gray", Pattern(8, 211, 97, testing_dib::GrayRamp()), "/FlateDecode"},
        {"palette", Pattern(8, 211, 97, colours), "/FlateDecode"},
        {"colour", Pattern(24, 211, 97, {}), "/FlateDecode"},
        // Strips compressed in several chunks of rows, the rows not dividing a chunk;
        // one-row and one-pixel pages.
        {"gray, several chunks", Pattern(8, 2551, 1237, testing_dib::GrayRamp()), "/FlateDecode"},
        {"colour, several chunks", Pattern(24, 2551, 613, {}), "/FlateDecode"},
        {"colour, one row", Pattern(24, 4001, 1, {}), "/FlateDecode"},
        {"gray, one pixel", Pattern(8, 1, 1, testing_dib::GrayRamp()), "/FlateDecode"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string tiff = Path("0.tif");
        const std::string out = Path("doc.pdf");
        ASSERT_TRUE(StoreDib(c.dib, tiff));
        ASSERT_EQ(MakeDocument(out, {tiff}), 1);
        EXPECT_TRUE(testing_pdf::QpdfCheck(out));
        QPDF pdf;
        pdf.processFile(out.c_str());
        auto pages = testing_pdf::Pages(pdf);
        ASSERT_EQ(pages.size(), 1U);
        EXPECT_EQ(pages[0].image.getDict().getKey("/Filter").getName(), c.filter);
        const auto raw = pages[0].image.getRawStreamData();
        // RawStrip reads strip 0 alone, so this also needs the stored TIFF to have a single strip,
        // even for the large pages.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                  RawStrip(tiff))
            << "the strip is passed through unchanged";
        // Against the bitmap itself, not only the TIFF.
        const QImage got = testing_pdf::DecodedImage(out, 1, m_folder.string());
        ASSERT_EQ(got.width(), static_cast<int>(c.dib.width));
        ASSERT_EQ(got.height(), static_cast<int>(c.dib.height));
        for (std::size_t i = 0; i < c.dib.pixels.size(); ++i)
        {
            // The running index is split back into column and row: with a width of 211, pixel 213
            // is x 2, y 1.
            const QRgb p =
                got.pixel(static_cast<int>(i % c.dib.width), static_cast<int>(i / c.dib.width));
            const testing_dib::Rgb want = c.dib.Colour(i);
            // The outer parentheses keep the macro from taking the commas inside the braces as
            // separators between its arguments. The first wrong pixel ends the test.
            ASSERT_EQ((testing_dib::Rgb{static_cast<std::uint8_t>(qRed(p)),
                                        static_cast<std::uint8_t>(qGreen(p)),
                                        static_cast<std::uint8_t>(qBlue(p))}),
                      want)
                << "pixel " << i;
        }
    }
}

// A page side in points is its pixels * 72 / dpi, so 2550 pixels at 300 dpi make 612 points. A
// resolution per centimetre is first multiplied by 2.54: 100 becomes 254 dpi. With a resolution of
// zero, without a unit or with an absurd value, the page gets one point for each pixel.
TEST_F(PDFlibTest, PageIsTheImageSizeAtItsResolution)
{
    const struct
    {
        std::uint32_t width, height;
        float dpi;
        std::uint16_t unit;
        double pageWidth, pageHeight;
    } cases[] = {
        {2550, 3300, 300, RESUNIT_INCH, 612, 792},
        {2550, 3300, 200, RESUNIT_INCH, 918, 1188},
        {2550, 3300, 0, RESUNIT_INCH, 2550, 3300},
        {850, 1100, 100, RESUNIT_NONE, 850, 1100},
        {1000, 500, 100, RESUNIT_CENTIMETER, 1000 * 72 / 254.0, 500 * 72 / 254.0},
        {850, 1100, 1e9f, RESUNIT_INCH, 850, 1100}, // a damaged resolution
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.dpi));
        // Fields not named here keep the defaults of Layout. Designated initializers have to
        // follow the order in which the fields are declared.
        Layout layout{.width = c.width,
                      .height = c.height,
                      .samples = 1,
                      .bits = 1,
                      .photometric = PHOTOMETRIC_MINISWHITE,
                      .compression = COMPRESSION_CCITTFAX4,
                      .dpi = c.dpi,
                      .unit = c.unit};
        ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), layout));
        ASSERT_EQ(MakeDocument(Path("doc.pdf"), {Path("0.tif")}), 1);
        QPDF pdf;
        pdf.processFile(Path("doc.pdf").c_str());
        auto pages = testing_pdf::Pages(pdf);
        ASSERT_EQ(pages.size(), 1U);
        // The small tolerance is for sizes such as 1000 * 72 / 254 = 283.4645..., which no decimal
        // number in the file can give exactly.
        EXPECT_NEAR(pages[0].width, c.pageWidth, 0.001);
        EXPECT_NEAR(pages[0].height, c.pageHeight, 0.001);
    }
}

// Gives the same TIFF twice and expects two pages, then checks the version, the entries set in
// MakeDocument and the two that it doesn't set, the producer and the creation date.
TEST_F(PDFlibTest, DocumentIsPdf14WithItsInformationEntries)
{
    Layout layout{.samples = 1,
                  .bits = 1,
                  .photometric = PHOTOMETRIC_MINISWHITE,
                  .compression = COMPRESSION_CCITTFAX4};
    ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), layout));
    ASSERT_EQ(MakeDocument(Path("doc.pdf"), {Path("0.tif"), Path("0.tif")}), 2);
    // The first eight bytes are read directly because PDF readers, qpdf among them, accept a
    // header that starts a little further in.
    std::ifstream file(Path("doc.pdf"), std::ios::binary);
    std::string head(8, '\0');
    file.read(head.data(), 8);
    EXPECT_EQ(head, "%PDF-1.4");
    QPDF pdf;
    pdf.processFile(Path("doc.pdf").c_str());
    EXPECT_EQ(pdf.getPDFVersion(), "1.4");
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Quillmark");
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Varnostel");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Image Files Converted to PDF");
    EXPECT_EQ(info.getKey("/Subject").getUTF8Value(), "Quillmark");
    EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Ledgerly 1.0.0 (C++/Win32)");
    // D:YYYYMMDDHHmmSS, then Z or the offset as +HH'mm'.
    const std::string date = info.getKey("/CreationDate").getUTF8Value();
    const std::string digits = "0123456789";
    // The first character that is no digit, searched from position 2, must be at 16. That makes
    // exactly 14 digits for date and time, and the minimum of 17 characters leaves room for the
    // zone.
    EXPECT_TRUE(date.starts_with("D:") && date.size() >= 17 &&
                date.find_first_not_of(digits, 2) == 16)
        << date;
    // The form with an offset is 23 characters long: the sign at 16, two digits for the hours at
    // 17 and 18, a quote at 19, the minutes at 20 and 21 and a closing quote at 22.
    EXPECT_TRUE(date.substr(16) == "Z" ||
                (date.size() == 23 && (date[16] == '+' || date[16] == '-') && date[19] == '\'' &&
                 date[22] == '\'' && date.find_first_not_of(digits, 17) == 19))
        << date;
    EXPECT_EQ(testing_pdf::Pages(pdf).size(), 2U);
}

// Feeds PNG and JPEG data under names ending in .tif. The PNG must come back pixel for pixel, the
// JPEG file byte for byte inside its stream.
TEST_F(PDFlibTest, OtherImageFilesByTheirContent)
{
    QImage picture(40, 30, QImage::Format_RGB888);
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            // Red grows with x up to 234, green with y up to 232, and blue with their product
            // modulo 256. Swapped axes, mirrored rows or exchanged channels therefore change the
            // picture.
            picture.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
        }
    }
    picture.setDotsPerMeterX(3937); // 100 dpi
    picture.setDotsPerMeterY(3937);
    // The names say nothing: "auto" goes by the content.
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("png.tif")), "PNG"));
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("jpeg.tif")), "JPEG", 95));
    const struct
    {
        const char* file;
        const char* filter;
        // The largest difference allowed; -1 marks the file whose bytes are compared in place of
        // its pixels.
        int tolerance;
    } cases[] = {{"png.tif", "/FlateDecode", 0}, {"jpeg.tif", "/DCTDecode", -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(MakeDocument(Path("doc.pdf"), {Path(c.file)}), 1);
        EXPECT_TRUE(testing_pdf::QpdfCheck(Path("doc.pdf")));
        QPDF pdf;
        pdf.processFile(Path("doc.pdf").c_str());
        auto pages = testing_pdf::Pages(pdf);
        ASSERT_EQ(pages.size(), 1U);
        EXPECT_EQ(pages[0].image.getDict().getKey("/Filter").getName(), c.filter);
        // 40 pixels at 100 dpi are 28.8 points. 3937 dots per metre is 99.9998 dpi, and the
        // tolerance covers that difference.
        EXPECT_NEAR(pages[0].width, 40 * 72 / 100.0, 0.01);
        const QImage got = testing_pdf::DecodedImage(Path("doc.pdf"), 1, m_folder.string());
        // JPEG loses detail when it is saved, so its pixels can't be held against the original
        // picture. Equal bytes already mean that nothing was encoded again.
        if (c.tolerance < 0)
        {
            // The JPEG file is carried as it is.
            const std::string bytes = testing_tiff::ReadFile(Path(c.file));
            const auto data = pages[0].image.getRawStreamData();
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                bytes);
            continue;
        }
        ASSERT_EQ(got.size(), picture.size());
        for (int y = 0; y < 30; ++y)
        {
            for (int x = 0; x < 40; ++x)
            {
                // pixel() includes the alpha value, and the picture has none, so the decoded image
                // must be fully opaque too.
                ASSERT_EQ(got.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
            }
        }
        // The PNG data is named .tif and asked for as "tiff", yet load_image must answer -1: an
        // explicit type is tested against the content, not the name.
        PDFlib strict;
        ASSERT_EQ(strict.open_file(Path("strict.pdf")), 1);
        EXPECT_EQ(strict.load_image("tiff", Path(c.file), ""), -1) << "a given type must match";
    }
}

// Compares each decoded pixel with what OnWhite expects for the layout at that place. The worst
// difference is gathered over the whole page and judged once at the end.
TEST_F(PDFlibTest, TransparentTiffsLieOnWhite)
{
    for (const auto& [name, layout] : testing_tiff::TransparentLayouts())
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), layout));
        ASSERT_EQ(MakeDocument(Path("doc.pdf"), {Path("0.tif")}), 1);
        const QImage got = testing_pdf::DecodedImage(Path("doc.pdf"), 1, m_folder.string());
        ASSERT_EQ(got.width(), static_cast<int>(layout.width));
        int worst = 0;
        for (std::uint32_t y = 0; y < layout.height; ++y)
        {
            for (std::uint32_t x = 0; x < layout.width; ++x)
            {
                const QRgb p = got.pixel(static_cast<int>(x), static_cast<int>(y));
                const testing_tiff::Rgb want = testing_tiff::OnWhite(layout, x, y);
                worst = std::max({worst, std::abs(qRed(p) - want.r), std::abs(qGreen(p) - want.g),
                                  std::abs(qBlue(p) - want.b)});
            }
        }
        // One level is allowed because blending a colour with white has to round to whole values.
        EXPECT_LE(worst, 1) << "the hidden parts show, or the paper is not white";
    }
}

// Stores a small image with each orientation in kSeen and expects the page to show it upright,
// with its size, resolution and pixels turned together.
TEST_F(PDFlibTest, EveryOrientationIsApplied)
{
    for (const testing_tiff::Seen& seen : testing_tiff::kSeen)
    {
        SCOPED_TRACE("orientation " + std::to_string(seen.orientation));
        ASSERT_TRUE(testing_tiff::WriteOriented(Path("0.tif"), seen.orientation));
        ASSERT_EQ(MakeDocument(Path("doc.pdf"), {Path("0.tif")}), 1);
        QPDF pdf;
        pdf.processFile(Path("doc.pdf").c_str());
        const auto pages = testing_pdf::Pages(pdf);
        ASSERT_EQ(pages.size(), 1U);
        // 100 dpi across the stored rows, 200 down them: the sides keep theirs.
        const bool turned = seen.width == 2;
        // The stored image is 3 pixels wide at 100 dpi and 2 high at 200, so its sides are 2.16
        // and 0.72 points. An orientation that exchanges the sides makes the page 0.72 wide and
        // 2.16 high; pairing a side with the other resolution would give 1.44 and 1.08.
        EXPECT_NEAR(pages[0].width, turned ? 2 * 72 / 200.0 : 3 * 72 / 100.0, 0.001);
        EXPECT_NEAR(pages[0].height, turned ? 3 * 72 / 100.0 : 2 * 72 / 200.0, 0.001);
        const QImage got = testing_pdf::DecodedImage(Path("doc.pdf"), 1, m_folder.string());
        ASSERT_EQ(got.width(), seen.width);
        ASSERT_EQ(got.height(), seen.height);
        for (int y = 0; y < seen.height; ++y)
        {
            for (int x = 0; x < seen.width; ++x)
            {
                const QRgb p = got.pixel(x, y);
                // EXPECT lets all six pixels report, and together they show which turn or
                // mirroring was applied instead.
                EXPECT_EQ((testing_tiff::Rgb{qRed(p), qGreen(p), qBlue(p)}),
                          testing_tiff::SeenPixel(seen, x, y))
                    << x << "," << y;
            }
        }
    }
}

} // namespace

// The text font of the document's first page, as PDF/A wants it: every code shows a
// glyph other than .notdef, and the width the PDF gives each code (W, else DW) is its
// glyph's advance in the embedded font program.
static void ExpectFontWidthsAgree(const std::string& path)
{
    QPDF pdf;
    pdf.processFile(path.c_str());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    // A Type0 font only names its encoding and one descendant. The map from codes to glyphs, the
    // widths and the font program belong to that descendant.
    QPDFObjectHandle type0 = page.getKey("/Resources").getKey("/Font").getKey("/F1");
    QPDFObjectHandle cidFont = type0.getKey("/DescendantFonts").getArrayItem(0);
    auto data = [](QPDFObjectHandle stream)
    {
        auto buffer = stream.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    };
    // The map holds two bytes for each of the 65536 codes, high byte first, hence the exact size
    // asserted below.
    const std::string map = data(cidFont.getKey("/CIDToGIDMap"));
    const std::string sfnt = data(cidFont.getKey("/FontDescriptor").getKey("/FontFile2"));
    ASSERT_EQ(map.size(), 2U * 65536);
    // TrueType numbers have their high byte first: 0x03 0xE8 is 3 * 256 + 232 = 1000. The casts to
    // unsigned char stop bytes above 127 from turning negative, and at() throws if a table reaches
    // past the end of the font.
    auto u16 = [](const std::string& bytes, std::size_t at)
    { return static_cast<unsigned>(static_cast<unsigned char>(bytes.at(at)) << 8 | static_cast<unsigned char>(bytes.at(at + 1))); };
    auto u32 = [&](const std::string& bytes, std::size_t at) { return u16(bytes, at) << 16 | u16(bytes, at + 2); };
    std::map<std::string, std::size_t> tables;
    for (unsigned i = 0; i < u16(sfnt, 4); ++i)
    {
        // The table directory starts at byte 12 with 16 bytes a record: the tag comes first and
        // the table's offset 8 bytes in. For record 1 that is the tag at 28 and the offset at 36.
        tables[sfnt.substr(12 + 16 * i, 4)] = u32(sfnt, 12 + 16 * i + 8);
    }
    // PDF widths are thousandths of the em. With 1000 units to the em, advances and widths are the
    // same numbers and need no scaling below.
    ASSERT_EQ(u16(sfnt, tables.at("head") + 18), 1000U) << "units per em";
    const unsigned glyphs = u16(sfnt, tables.at("maxp") + 4);
    const unsigned metrics = u16(sfnt, tables.at("hhea") + 34);
    // With no metrics at all, metrics - 1 would wrap round to a huge unsigned number further down.
    ASSERT_GE(metrics, 1U);
    // Each code starts with the default width, and /W then overwrites the codes it lists.
    std::vector<int> widths(65536, static_cast<int>(cidFont.getKey("/DW").getIntValue()));
    QPDFObjectHandle w = cidFont.getKey("/W");
    // /W mixes two forms: a first code with an array of widths, or a first code, a last code and
    // one width for all. [10 [500 600] 20 22 700] gives 500 to code 10, 600 to code 11 and 700 to
    // codes 20 to 22, with i going 0, 2, 5.
    for (int i = 0; w.isArray() && i < w.getArrayNItems();)
    {
        const int first = static_cast<int>(w.getArrayItem(i).getIntValue());
        QPDFObjectHandle next = w.getArrayItem(i + 1);
        if (next.isArray())
        {
            for (int k = 0; k < next.getArrayNItems(); ++k)
            {
                widths.at(static_cast<std::size_t>(first + k)) = static_cast<int>(next.getArrayItem(k).getNumericValue());
            }
            i += 2;
        }
        else
        {
            for (int code = first; code <= next.getIntValue(); ++code)
            {
                widths.at(static_cast<std::size_t>(code)) = static_cast<int>(w.getArrayItem(i + 2).getNumericValue());
            }
            i += 3;
        }
    }
    int wrong = 0;
    for (unsigned cid = 0; cid < 65536; ++cid)
    {
        const unsigned glyph = u16(map, 2 * cid);
        // hmtx has 4 bytes for each metric, the advance first. Glyphs past the last metric share
        // its advance: with 3 metrics, glyph 7 reads record 2, at byte 8 of the table.
        const unsigned advance = u16(sfnt, tables.at("hmtx") + 4 * std::min(glyph, metrics - 1));
        if (glyph == 0 || glyph >= glyphs || static_cast<int>(advance) != widths[cid])
        {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "code " << cid << ": glyph " << glyph << " of advance " << advance
                                               << ", width " << widths[cid];
            // Five failures are enough to show the pattern; a wrong map could otherwise report
            // thousands of codes.
            if (++wrong == 5)
            {
                return;
            }
        }
    }
}

// A line of words the recognizer found on the upright page (pixels at 300 dpi, the
// baseline at 300, the line rising 40 above it), awkward characters among them, and
// the widths of their letters far apart: each word is selected over its own box, its
// ends within 2 mm and never past its right end, on pages turned every way, and the
// text comes back whole and in order.
TEST_F(PDFlibTest, TextWordsLieOverTheirBoxesOnEveryTurn)
{
    // A word and its box as seen on the upright page, in pixels counted from the top left corner.
    struct Upright
    {
        const char* text;
        int left, top, right, bottom;
    };
    // The second line has no baseline: its words are fitted to their boxes.
    const Upright line[] = {{"(WWWW)", 200, 260, 560, 300}, {"iiii", 600, 262, 640, 300},
                            {"back\\slash", 680, 258, 1000, 312}, {"Stra\xC3\x9F" "e", 1040, 258, 1300, 300},
                            {"\xE2\x82\xAC" "12", 1340, 261, 1500, 300}, {"next", 200, 380, 330, 420}};
    const int width = 2550;
    const int height = 1200;
    for (const int rotation : {0, 90, 180, 270})
    {
        SCOPED_TRACE("turned " + std::to_string(rotation));
        const bool sideways = rotation % 180 != 0;
        // For a quarter turn the stored image is 1200 by 2550, so that the upright page is 2550 by
        // 1200 in all four cases.
        const double sw = sideways ? height : width; // the stored image's size
        const double sh = sideways ? width : height;
        const std::string tiff = Path("page.tif");
        // The page is blank, so whatever text is found later comes from the words placed below.
        // Its 300 dpi is what the conversion from pixels to points relies on.
        ASSERT_EQ(std::system(("convert -size " + std::to_string(static_cast<int>(sw)) + "x" +
                               std::to_string(static_cast<int>(sh)) +
                               " xc:white -density 300 -units PixelsPerInch -type bilevel "
                               "-compress Group4 " + testsupport::ShellQuoted(tiff))
                                  .c_str()),
                  0);
        std::vector<PDFlib::Word> words;
        for (const Upright& w : line)
        {
            // The stored image turned clockwise by `rotation` is the upright one.
            double l = w.left, t = w.top, r = w.right, b = w.bottom;
            // Each case turns the upright box back into the stored image and keeps the order left,
            // top, right, bottom. The first word, 200, 260, 560, 300, becomes 260, 1990, 300, 2350
            // at 90 degrees, 1990, 900, 2350, 940 at 180 and 900, 200, 940, 560 at 270.
            switch (rotation)
            {
            case 90: words.push_back({w.text, t, sh - r, b, sh - l}); break;
            case 180: words.push_back({w.text, sw - r, sh - b, sw - l, sh - t}); break;
            case 270: words.push_back({w.text, sw - b, l, sw - t, r}); break;
            default: words.push_back({w.text, l, t, r, b}); break;
            }
            // The tops of the first line's words lie between 258 and 262, and that of "next" at
            // 380, so 350 separates the lines.
            const bool first = w.top < 350;
            words.back().line = first ? 0 : 1;
            // How far the box reaches below the baseline at 300: 12 pixels for the word with the
            // backslash and 0 for the others. Ascent and descent both 0 stand for a line without a
            // baseline.
            words.back().descent = first ? w.bottom - 300 : 0;
            words.back().ascent = first ? 40 : 0;
        }
        const std::string out = Path("text.pdf");
        {
            PDFlib pdf;
            ASSERT_EQ(pdf.open_file(out), 1);
            const int image = pdf.load_image("auto", tiff, "");
            ASSERT_GE(image, 0);
            // The 10 by 10 page is only a start, as "adjustpage" fits it to the image. The text is
            // placed with the image's handle, so close_image comes after fit_image_text.
            pdf.begin_page_ext(10, 10, "");
            pdf.fit_image(image, 0, 0, "adjustpage");
            pdf.fit_image_text(image, 0, 0, rotation, words);
            pdf.close_image(image);
            pdf.end_page_ext("");
            pdf.close();
        }
        // Comparing with an empty list makes a failure print the broken clauses.
        EXPECT_EQ(testing_pdf::PdfAViolations(out), std::vector<std::string>{});
        // qpdf exits with a value other than 0 for warnings as well as errors, so both fail the
        // test.
        EXPECT_EQ(std::system(("qpdf --check " + testsupport::ShellQuoted(out) + " >/dev/null").c_str()), 0);
        ExpectFontWidthsAgree(out);
        // With -raw the text comes in the order of the page's content, and the form feed ends the
        // page. The literals are split because a hex escape goes on through all hex digits after
        // it, and e, 1 and 2 would be read as part of it.
        EXPECT_EQ(testsupport::CommandOutput("pdftotext -raw " + testsupport::ShellQuoted(out) + " -"),
                  "(WWWW) iiii back\\slash Stra\xC3\x9F" "e \xE2\x82\xAC" "12\nnext\n\f");
        const std::string boxes =
            testsupport::CommandOutput("pdftotext -bbox " + testsupport::ShellQuoted(out) + " -");
        // Only word elements have these four attributes. The groups are the limits in points,
        // measured from the top left, and then the word.
        const std::regex found("xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                               "yMax=\"([-0-9.]+)\">([^<]*)<");
        // A pixel is 0.24 points, so the first word should run from 48 to 134.4 points across. The
        // 2 mm allowed are about 5.67 points.
        const double px = 72 / 300.0;
        const double mm = 72 / 25.4;
        std::size_t n = 0;
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), found);
             it != std::sregex_iterator(); ++it, ++n)
        {
            // Words are matched to the table by their order, so one too many must stop here before
            // line[n] is read past its end. The count after the loop catches words that are
            // missing.
            ASSERT_LT(n, std::size(line));
            const Upright& w = line[n];
            SCOPED_TRACE(w.text);
            const double xMin = std::stod((*it)[1]), yMin = std::stod((*it)[2]);
            const double xMax = std::stod((*it)[3]), yMax = std::stod((*it)[4]);
            EXPECT_NEAR(xMin, w.left * px, 2 * mm);
            EXPECT_NEAR(xMax, w.right * px, 2 * mm);
            // The right end is held tighter than the 2 mm above. Neighbours on the first line are
            // 40 pixels or 9.6 points apart, and a selection running over would come close to the
            // next word.
            EXPECT_LE(xMax, w.right * px + 0.5);
            EXPECT_NEAR(yMin, w.top * px, 2 * mm);
            EXPECT_NEAR(yMax, w.bottom * px, 2 * mm);
        }
        EXPECT_EQ(n, std::size(line));
    }
}
