/*
 * Writes PDFs from image files through PDFlib into a temporary folder, then reads the closed files
 * back to judge whether they are archival. The fixture turns a list of images into one document;
 * the tests hand that to the clause checker, to qpdf's object model and to the command-line tools.
 * Profile lookup, date formatting and the metadata packet are also called directly, with no
 * document in between. Several tests write doc.pdf more than once, so what is to be learned from
 * one must be read before the next is made.
 */
#include "platform/pdflib/PdfA.h"

#include "ImagePage.h"
#include "PdfACheck.h"
#include "PdfInspect.h"
#include "TiffFiles.h"
#include "TiffKinds.h"
#include "platform/pdflib/PDFlib.h"
#include "support/FileText.h"
#include "support/ScopedTimeZone.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <QImage>

#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;
using testsupport::CommandOutput;
using testsupport::ShellQuoted;

class PdfATest : public ::testing::Test
{
protected:
    std::string Path(const std::string& name) const { return m_folder / name; }

    // The ASSERT macros return from this helper alone, not from the test that called it. After a
    // failure here the caller carries on, and its own checks then run on a partial document or
    // none.
    void MakeDocument(const std::string& out, const std::vector<std::string>& images)
    {
        PDFlib pdf;
        pdf.set_parameter("compatibility", "1.4");
        ASSERT_EQ(pdf.open_file(out), 1);
        pdf.set_info("Creator", "Quillmark");
        pdf.set_info("Author", "Varnostel");
        pdf.set_info("Title", "Image Files Converted to PDF");
        pdf.set_info("Subject", "Quillmark");
        for (const std::string& image : images)
        {
            ASSERT_TRUE(testing_pdf::AddImagePage(pdf, image)) << image;
        }
        pdf.close();
    }

    // What the checking tools say agrees with the structure.
    void ExpectToolsAgree(const std::string& pdf)
    {
        EXPECT_TRUE(testing_pdf::QpdfCheck(pdf));
        // The metadata is read as text by a second tool, so the part and conformance marks are
        // confirmed independently of PdfAViolations.
        const std::string meta = CommandOutput("pdfinfo -meta " + ShellQuoted(pdf));
        EXPECT_NE(meta.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << meta;
        EXPECT_NE(meta.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
        // pdffonts: its two header lines and one line per font, each embedded.
        const std::string fonts = CommandOutput("pdffonts " + ShellQuoted(pdf) + " | tail -n +3");
        // Takes one line per round, from start up to the newline, then steps past that newline.
        // Empty output gives no rounds and passes, which is right for a document holding images
        // and no fonts.
        std::size_t start = 0;
        for (std::size_t end; (end = fonts.find('\n', start)) != std::string::npos; start = end + 1)
        {
            EXPECT_NE(fonts.substr(start, end - start).find(" yes "), std::string::npos)
                << "a font not embedded: " << fonts;
        }
    }

    // GoogleTest builds a new fixture object for each test, so files made by one test are not
    // handed on to the next through this member.
    testsupport::TempFolder m_folder{"pdfa"};
};

// Every kind of page image the library places, and a document of them all, meets
// every clause; the tools agree.
TEST_F(PdfATest, EveryKindOfPageIsArchival)
{
    std::vector<std::string> all;
    // Numbers the TIFFs so that each keeps its own file. They must all stay on disk until all.pdf
    // is made from them at the end, whereas doc.pdf is overwritten in each round.
    int n = 0;
    for (const testing_tiff::Kind& kind : testing_tiff::Kinds())
    {
        SCOPED_TRACE(kind.name);
        const std::string tiff = Path(std::to_string(n++) + ".tif");
        ASSERT_TRUE(testing_tiff::Write(tiff, kind.layout));
        all.push_back(tiff);
        MakeDocument(Path("doc.pdf"), {tiff});
        // Comparing with an empty list, where a test for emptiness would do, makes a failure print
        // the violations themselves.
        EXPECT_EQ(testing_pdf::PdfAViolations(Path("doc.pdf")), std::vector<std::string>{});
    }
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(qRgb(200, 30, 90));
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("colour.jpg")), "JPEG", 90));
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("colour.png")), "PNG"));
    // The CMYK JPEG is converted from the RGB one by an outside command. A nonzero status, as when
    // the command is not installed, ends the test before a missing file is used as a page.
    ASSERT_EQ(std::system(("convert " + ShellQuoted(Path("colour.jpg")) + " -colorspace CMYK " +
                           ShellQuoted(Path("cmyk.jpg")))
                              .c_str()),
              0);
    for (const char* file : {"colour.jpg", "colour.png", "cmyk.jpg"})
    {
        SCOPED_TRACE(file);
        all.push_back(Path(file));
        MakeDocument(Path("doc.pdf"), {Path(file)});
        EXPECT_EQ(testing_pdf::PdfAViolations(Path("doc.pdf")), std::vector<std::string>{});
        ExpectToolsAgree(Path("doc.pdf"));
    }
    // Faults that need several pages, such as clashes between objects shared by different kinds of
    // image, cannot show in the single-page documents above.
    MakeDocument(Path("all.pdf"), all);
    EXPECT_EQ(testing_pdf::PdfAViolations(Path("all.pdf")), std::vector<std::string>{});
    ExpectToolsAgree(Path("all.pdf"));
}

// The output intent carries the installed sRGB profile as it is; a CMYK JPEG stays
// as it was and its page names the installed CMYK profile.
TEST_F(PdfATest, ProfilesAreTheInstalledOnes)
{
    const auto rgb = pdflib::FindColourProfile(pdflib::ProfileKind::Rgb, pdflib::ProfileFolders());
    const auto cmyk = pdflib::FindColourProfile(pdflib::ProfileKind::Cmyk, pdflib::ProfileFolders());
    ASSERT_TRUE(rgb && cmyk) << "icc-profiles-free and libgs-common are installed";
    EXPECT_EQ(rgb->path, "/usr/share/color/icc/sRGB.icc");
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(qRgb(10, 140, 230));
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("colour.jpg")), "JPEG", 90));
    ASSERT_EQ(std::system(("convert " + ShellQuoted(Path("colour.jpg")) + " -colorspace CMYK " +
                           ShellQuoted(Path("cmyk.jpg")))
                              .c_str()),
              0);
    // The same JPEG is placed twice so that the end of the test can compare the profile object
    // used by two pages.
    MakeDocument(Path("doc.pdf"), {Path("cmyk.jpg"), Path("cmyk.jpg")});
    QPDF pdf;
    pdf.processFile(Path("doc.pdf").c_str());
    // Returns the stream's bytes as stored, with no filter undone. Equality with a profile file
    // therefore also shows that the profile was embedded uncompressed. The size is passed along
    // because binary data may contain zero bytes.
    auto stream = [](QPDFObjectHandle s) mutable
    {
        const auto data = s.getRawStreamData();
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    QPDFObjectHandle intent = pdf.getRoot().getKey("/OutputIntents").getArrayItem(0);
    EXPECT_EQ(intent.getKey("/OutputConditionIdentifier").getUTF8Value(), "sRGB IEC61966-2.1");
    EXPECT_EQ(stream(intent.getKey("/DestOutputProfile")), testsupport::ReadFile(rgb->path));
    auto pages = testing_pdf::Pages(pdf);
    ASSERT_EQ(pages.size(), 2U);
    EXPECT_EQ(pages[0].image.getDict().getKey("/ColorSpace").unparse(), "/DeviceCMYK");
    EXPECT_EQ(pages[0].image.getDict().getKey("/Filter").unparse(), "/DCTDecode");
    const auto raw = pages[0].image.getRawStreamData();
    // Equal raw bytes prove that the JPEG was copied and not decoded and compressed again, which
    // would lose quality.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
              testsupport::ReadFile(Path("cmyk.jpg")));
    // The image itself still says DeviceCMYK. In PDF, a DefaultCMYK entry in the page's colour
    // space resources redirects that device space to the profile, so the image data and its
    // dictionary need no change. The lookup also finds inherited resources.
    QPDFObjectHandle space = QPDFPageDocumentHelper(pdf).getAllPages()[0]
                                 .getAttribute("/Resources", false)
                                 .getKey("/ColorSpace")
                                 .getKey("/DefaultCMYK");
    ASSERT_TRUE(space.isArray());
    EXPECT_EQ(space.getArrayItem(0).unparse(), "/ICCBased");
    EXPECT_EQ(space.getArrayItem(1).getDict().getKey("/N").getIntValue(), 4);
    EXPECT_EQ(stream(space.getArrayItem(1)), testsupport::ReadFile(cmyk->path));
    // Both pages share the one profile.
    EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages()[1]
                  .getAttribute("/Resources", false)
                  .getKey("/ColorSpace")
                  .getKey("/DefaultCMYK")
                  .getObjectID(),
              space.getObjectID());
}

// Profiles are taken by their header, not their names; none installed is nothing.
TEST_F(PdfATest, ProfilesAreFoundByTheirHeader)
{
    const std::string srgb = testsupport::ReadFile("/usr/share/color/icc/sRGB.icc");
    ASSERT_FALSE(srgb.empty());
    fs::create_directories(Path("icc/deep"));
    // Each temporary stream closes at the end of its statement, so the file is complete before the
    // lookup reads it.
    std::ofstream(Path("icc/sRGB.icc"), std::ios::binary) << "not a profile at all, only its name";
    // An ICC header states the size of the whole profile. Leaving off the last byte makes the
    // header disagree with the file, although everything else in it is genuine.
    std::ofstream(Path("icc/a-short.icc"), std::ios::binary) << srgb.substr(0, srgb.size() - 1);
    EXPECT_FALSE(pdflib::FindColourProfile(pdflib::ProfileKind::Rgb, {Path("icc")}));
    // A real profile under an unrelated name, with another extension and one folder further down,
    // must be found while the two bad files are still beside it.
    std::ofstream(Path("icc/deep/monitor.icm"), std::ios::binary) << srgb;
    const auto found = pdflib::FindColourProfile(pdflib::ProfileKind::Rgb, {Path("icc")});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, Path("icc/deep/monitor.icm"));
    EXPECT_EQ(found->components, 3);
    EXPECT_FALSE(pdflib::FindColourProfile(pdflib::ProfileKind::Cmyk, {Path("icc")}))
        << "an RGB profile is no CMYK one";
    // A folder that does not exist gives an empty result, the same as a folder without a fitting
    // profile.
    EXPECT_FALSE(pdflib::FindColourProfile(pdflib::ProfileKind::Rgb, {Path("none")}));
    const std::string message = pdflib::MissingRgbProfileMessage({Path("none")});
    EXPECT_NE(message.find(Path("none")), std::string::npos);
    EXPECT_NE(message.find("icc-profiles-free"), std::string::npos);
}

// The dictionary's dates and the metadata's are one instant with one offset; the
// metadata carries text the way XML must; the identifier is new for each document.
TEST_F(PdfATest, InformationAndMetadataAgree)
{
    // The instant 1783000000 is 13:46:40 UTC, so two hours of summer time make it 15:46:40. UTC is
    // written as Z, not as a zero offset. POSIX zone strings count hours west as positive, so 3:30
    // means -03:30, and midnight on 1 January 2026 becomes 20:30 on the last day of 2025.
    const struct
    {
        const char* zone;
        std::time_t when;
        const char* pdf;
        const char* iso;
    } cases[] = {
        {testsupport::kCentralEuropeanTime, 1783000000, "D:20260702154640+02'00'",
         "2026-07-02T15:46:40+02:00"},
        {"UTC0", 1783000000, "D:20260702134640Z", "2026-07-02T13:46:40Z"},
        {"<-0330>3:30", 1767225600, "D:20251231203000-03'30'", "2025-12-31T20:30:00-03:30"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.zone);
        testsupport::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(pdflib::PdfDate(c.when), c.pdf);
        EXPECT_EQ(pdflib::IsoDate(c.when), c.iso);
    }
    // The creation date goes in as PDF text and must come out in ISO form, keeping the -03:30
    // offset that the text carries. The title holds an ampersand and angle brackets, which would
    // break the XML if they were not escaped.
    const auto xmp = testing_pdf::XmpValues(pdflib::XmpPacket(
        {{"Title", "Tom & Jerry <1940>"}, {"Author", "\xC3\x89mile"}, {"CreationDate", cases[2].pdf}}));
    EXPECT_EQ(xmp.count("error"), 0U);
    EXPECT_EQ(xmp.at("dc:title"), "Tom & Jerry <1940>");
    EXPECT_EQ(xmp.at("dc:creator"), "\xC3\x89mile");
    EXPECT_EQ(xmp.at("xmp:CreateDate"), cases[2].iso);

    testing_tiff::Layout g4{.samples = 1,
                            .bits = 1,
                            .photometric = PHOTOMETRIC_MINISWHITE,
                            .compression = COMPRESSION_CCITTFAX4};
    ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), g4));
    // Both rounds use the same image and the same settings, so a difference between the
    // identifiers cannot come from the input.
    std::string ids[2];
    for (std::string& id : ids)
    {
        MakeDocument(Path("doc.pdf"), {Path("0.tif")});
        EXPECT_EQ(testing_pdf::PdfAViolations(Path("doc.pdf")), std::vector<std::string>{});
        // Local to the round, so this reader is gone before the next round writes doc.pdf again.
        QPDF pdf;
        pdf.processFile(Path("doc.pdf").c_str());
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        EXPECT_EQ(info.getKey("/ModDate").getUTF8Value(), info.getKey("/CreationDate").getUTF8Value());
        EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), PDFlib::kProducer);
        id = pdf.getTrailer().getKey("/ID").getArrayItem(0).getStringValue();
    }
    EXPECT_NE(ids[0], ids[1]);
}

} // namespace
