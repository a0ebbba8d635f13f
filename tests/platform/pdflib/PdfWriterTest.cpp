/*
 * Tests the PDF writer at byte level: number and string formatting, cross-reference offsets, and
 * image data copied from a source file into the output. Some tests go through PDFlib as a program
 * would; others drive PdfWriter directly on a descriptor they opened, calling NewObject, Stream
 * and Finish in that order. Results are compared as raw bytes, through qpdf, or both, since a
 * reader may repair or overlook damage that the bytes show. The failure tests expect a WriteError
 * from the call that copies the data.
 */
#include "platform/pdflib/PdfWriter.h"

#include "PdfInspect.h"
#include "TiffFiles.h"
#include "ImagePage.h"
#include "platform/pdflib/ImageSource.h"
#include "platform/pdflib/PDFlib.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

class PdfWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test programs running at the same time out of each other's
        // folders. Tests within one process share the name, so anything left there is removed
        // before the folder is made.
        m_folder = fs::temp_directory_path() / ("pdfwriter-test-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // Replaces a file of the same name. Binary mode keeps the bytes as given, and the temporary
    // stream closes before the function returns, so the file can be opened straight away.
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    fs::path m_folder;
};

// An entry is ten digits of offset, a space, five of generation, a space, the letter n and a
// two-character line end: 10 + 1 + 5 + 1 + 1 + 2 = 20. Readers find entry k by multiplying, so one
// entry of another width would shift all those after it.
TEST(PdfWriterEntries, CrossReferenceEntriesAreTwentyBytesOfTenDigits)
{
    const struct
    {
        std::uint64_t offset;
        const char* entry;
    } cases[] = {
        {0, "0000000000 00000 n \n"},
        {15, "0000000015 00000 n \n"},
        {4294967296ULL, "4294967296 00000 n \n"}, // past 32 bits
        {9999999999ULL, "9999999999 00000 n \n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset);
        const std::string entry = pdflib::CrossReferenceEntry(c.offset);
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(entry.size(), 20U);
    }
    EXPECT_THROW(pdflib::CrossReferenceEntry(10000000000ULL), pdflib::WriteError)
        << "an eleventh digit would break every entry's width";
}

// Plain ASCII goes in parentheses, with brackets and backslashes escaped and control characters in
// octal: tab is 9, hence \011. Text with other characters becomes big-endian UTF-16 in hex after
// the mark FEFF. U+1F4C4 needs a surrogate pair: less 0x10000 it is 0xF4C4, whose upper bits give
// D83D and lower ten bits DCC4. Bytes that are not valid UTF-8 become FFFD, so the overlong
// three-byte case gives three of them. Some literals are split because a following e or a would be
// read as part of the hex escape.
TEST(PdfWriterEntries, TextStringsAreEscapedOrHex)
{
    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"Quillmark", "(Quillmark)"},
        {"", "()"},
        {"a(b)c\\", "(a\\(b\\)c\\\\)"},
        {"unbalanced ) (", "(unbalanced \\) \\()"},
        {"tab\tline\nend\x7f", "(tab\\011line\\012end\\177)"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "<FEFF004700720"
         "0F600DF0065>"},
        {"\xE2\x9C\x93", "<FEFF2713>"},
        {"\xF0\x9F\x93\x84", "<FEFFD83DDCC4>"}, // past the basic plane
        {"\xFF"
         "a",
         "<FEFFFFFD0061>"},                     // not UTF-8
        {"\xC3", "<FEFFFFFD>"},                 // cut short
        {"\xE0\x80\xAF", "<FEFFFFFDFFFDFFFD>"}, // overlong
        {"\xED\xA0\x80", "<FEFFFFFDFFFDFFFD>"}, // a lone surrogate
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pdflib::TextString(c.text), c.written);
    }
}

// Every entry of the table must point at its own object's first byte, and startxref
// at the table: readers that trust them (most do) see nothing else.
TEST_F(PdfWriterTest, OffsetsPointAtTheirObjects)
{
    testing_tiff::Layout g4{.samples = 1,
                            .bits = 1,
                            .photometric = PHOTOMETRIC_MINISWHITE,
                            .compression = COMPRESSION_CCITTFAX4};
    ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), g4));
    ASSERT_TRUE(testing_tiff::Write(Path("1.tif"), testing_tiff::Layout{.predictor = 2}));
    {
        PDFlib pdf;
        ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
        pdf.set_info("Title", "Gr\xC3\xB6\xC3\x9F"
                              "e (draft) \\ \xE2\x9C\x93");
        // One file is placed twice, so the offsets are also checked where an image comes round
        // again after a different one.
        for (const char* page : {"0.tif", "1.tif", "0.tif"})
        {
            ASSERT_TRUE(testing_pdf::AddImagePage(pdf, Path(page)));
        }
        pdf.close();
    }
    const std::string bytes = testing_tiff::ReadFile(Path("doc.pdf"));
    ASSERT_TRUE(bytes.starts_with("%PDF-1.4\n%"));
    // The header and the percent sign of the next line take ten bytes, so index 10 is the first
    // byte of that comment. Values of 128 and up tell transfer programs that the file is binary.
    EXPECT_GE(static_cast<unsigned char>(bytes[10]), 128) << "the binary comment line";
    ASSERT_TRUE(bytes.ends_with("%%EOF\n"));
    // Searched from the end because the last startxref is the one readers use. The word and its
    // newline are ten bytes, and the number parser stops at the newline after the offset.
    const std::size_t startxref = bytes.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const std::size_t xref = std::stoull(bytes.substr(startxref + 10));
    ASSERT_EQ(bytes.compare(xref, 5, "xref\n"), 0);
    std::size_t at = bytes.find('\n', xref + 5) + 1; // past "0 N"
    // The table's word and newline take five bytes and the "0 " of the subsection line two more,
    // so the count starts at xref + 7. It includes entry 0, the head of the free list, which is
    // why the loop starts at 1 and stops below count.
    const int count = std::stoi(bytes.substr(xref + 7));
    EXPECT_EQ(bytes.compare(at, 20, "0000000000 65535 f \n"), 0);
    for (int object = 1; object < count; ++object)
    {
        SCOPED_TRACE(object);
        const std::string entry = bytes.substr(at + 20 * static_cast<std::size_t>(object), 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n");
        const std::size_t offset = std::stoull(entry.substr(0, 10));
        // The six extra bytes are those of " 0 obj". For object 12 the comparison covers eight
        // bytes, "12 0 obj", so an offset even one byte out fails.
        EXPECT_EQ(bytes.compare(offset, std::to_string(object).size() + 6,
                                std::to_string(object) + " 0 obj"),
                  0);
    }
    EXPECT_TRUE(testing_pdf::QpdfCheck(Path("doc.pdf")));
    QPDF read;
    read.processFile(Path("doc.pdf").c_str());
    EXPECT_EQ(read.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(),
              "Gr\xC3\xB6\xC3\x9F"
              "e (draft) \\ \xE2\x9C\x93");
    EXPECT_EQ(testing_pdf::Pages(read).size(), 3U);
}

// Image data goes from file to file in the kernel where it can; an output that takes
// no splice (appending) gets what the pipe already holds, and the rest, by write; the
// bytes are the same.
TEST_F(PdfWriterTest, EveryWayOfCopyingGivesTheSameBytes)
{
    // Three MiB, more than a pipe holds by default, so the copy needs several rounds. The product
    // alone repeats every 256 bytes and would make all 4096-byte blocks alike; adding i / 4096
    // makes neighbouring blocks differ, so a block that is repeated or left out shows.
    std::string data;
    for (int i = 0; i < 3 << 20; ++i)
    {
        data += static_cast<char>((i * 7 + i / 4096) & 0xFF);
    }
    Put("data", data);
    // Each way of writing the document: spliced to a file; spliced to a pipe; the
    // read/write loop to a file opened to append (splice takes none, so the first
    // pipe's worth is read out of the pipe). Each returns the descriptor and, once it
    // is closed, the bytes written.
    struct Output
    {
        int fd = -1;
        std::function<std::string()> written;
    };
    const std::string out = Path("out");
    const std::vector<std::pair<const char*, std::function<Output()>>> cases = {
        {"spliced to a file",
         [&]
         {
             const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             return Output{fd, [&] { return testing_tiff::ReadFile(out); }};
         }},
        {"spliced to a pipe",
         [&]
         {
             int ends[2];
             EXPECT_EQ(::pipe(ends), 0);
             // The text and the thread are shared because they outlive this lambda, and because
             // std::function needs a copyable callable while std::thread cannot be copied.
             auto drained = std::make_shared<std::string>();
             // The pipe has to be emptied while the writer is at work: with nobody reading, it
             // would fill and the write would block for good.
             auto reader = std::make_shared<std::thread>(
                 [read = ends[0], drained]
                 {
                     char block[65536];
                     ssize_t got = 0;
                     while ((got = ::read(read, block, sizeof block)) > 0)
                     {
                         drained->append(block, static_cast<std::size_t>(got));
                     }
                     ::close(read);
                 });
             return Output{ends[1], [reader, drained]
                           {
                               // The thread's loop ends at end of file, which comes once the write
                               // end is closed. This must therefore be called after Finish; with
                               // the descriptor still open, join would wait for ever. Joining
                               // first also means the text is no longer being changed when it is
                               // copied.
                               reader->join();
                               return *drained;
                           }};
         }},
        {"read and write to a file opened to append",
         [&]
         {
             const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
             return Output{fd, [&] { return testing_tiff::ReadFile(out); }};
         }},
    };
    for (const auto& [name, open] : cases)
    {
        SCOPED_TRACE(name);
        const std::optional<pdflib::ImageFile> source = pdflib::ImageFile::Open(Path("data"));
        ASSERT_TRUE(source);
        Output output = open();
        ASSERT_GE(output.fd, 0);
        pdflib::PdfWriter writer(output.fd, out, "1.4");
        const int object = writer.NewObject();
        pdflib::PageImage::Segment head;
        head.bytes = "head";
        // The range leaves out five bytes at either end, so it starts and stops off any block
        // boundary. The in-memory pieces around it show that buffered bytes and copied bytes keep
        // their order.
        writer.Stream(object, "/Test true", {head, source->Range(5, data.size() - 10), head});
        // The stream's own number serves for both arguments. No PDF reader opens this output, so
        // it need not be a usable document.
        writer.Finish(object, object);
        const std::string bytes = output.written();
        const std::string expected = "head" + data.substr(5, data.size() - 10) + "head";
        const std::size_t begin = bytes.find("stream\n") + 7;
        // The length must count all three segments: 4 + 3145718 + 4 = 3145726.
        ASSERT_NE(bytes.find("/Length " + std::to_string(expected.size()) + " >>"),
                  std::string::npos);
        EXPECT_TRUE(bytes.compare(begin, expected.size(), expected) == 0);
        EXPECT_EQ(bytes.compare(begin + expected.size(), 11, "\nendstream\n"), 0);
    }
}

TEST_F(PdfWriterTest, AFileCutShortOrChangedIsAWriteError)
{
    Put("data", std::string(100000, 'x'));
    const std::optional<pdflib::ImageFile> source = pdflib::ImageFile::Open(Path("data"));
    ASSERT_TRUE(source);
    // Each case can fail for one reason alone. The first asks for bytes up to 110000 of a file of
    // about 100000, with the stamp check off. The second asks for 100 bytes that do exist, so the
    // stamp is what has to stop it.
    const struct
    {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
        bool stamped;
    } cases[] = {
        {"a range past the end", 90000, 20000, false},
        {"a file changed since it was loaded", 0, 100, true},
    };
    // Done after the source was opened, so what the source recorded about the file is now out of
    // date.
    std::ofstream(Path("data"), std::ios::binary | std::ios::app) << "more"; // changed
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int fd = ::open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pdflib::PdfWriter writer(fd, Path("out"), "1.4");
        pdflib::PageImage::Segment range = source->Range(c.offset, c.length);
        range.checkStamp = c.stamped;
        EXPECT_THROW(writer.Stream(writer.NewObject(), "", {range}), pdflib::WriteError);
    }
}

// A document whose file fills up while image data goes in, by either way of copying:
// the write error, naming the document and the reason, never a short document.
TEST_F(PdfWriterTest, AFileThatFillsUpDuringACopyIsAWriteError)
{
    Put("data", std::string(3 << 20, 'd'));
    const std::optional<pdflib::ImageFile> source = pdflib::ImageFile::Open(Path("data"));
    ASSERT_TRUE(source);
    for (const int append : {0, O_APPEND}) // spliced; read and written
    {
        SCOPED_TRACE(append != 0 ? "read and written" : "spliced");
        const int fd = ::open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | append, 0600);
        ASSERT_GE(fd, 0);
        // Set after the 3 MiB source was written, which the limit would otherwise cut short as
        // well. Being declared before the writer, it is still in force when the writer is
        // destroyed, and it ends with the round.
        testsupport::FileSizeLimit limit(1 << 20);
        pdflib::PdfWriter writer(fd, Path("out"), "1.4");
        // Caught by hand because the message matters too: it must give the document's path and the
        // system's reason, here EFBIG.
        try
        {
            writer.Stream(writer.NewObject(), "", {source->Range(0, 3 << 20)});
            ADD_FAILURE() << "no write error";
        }
        catch (const pdflib::WriteError& e)
        {
            EXPECT_EQ(std::string(e.what()), Path("out") + ": " + std::strerror(EFBIG));
        }
    }
}

// Image data of any size, from one byte to more than one round of the pipe it passes
// through, between objects gathered in the buffer: every stream keeps its own bytes
// in its own place.
TEST_F(PdfWriterTest, SmallAndLargeImageDataKeepTheirBytes)
{
    std::string data;
    for (int i = 0; i < 2 << 20; ++i)
    {
        data += static_cast<char>((i * 13 + i / 977) & 0xFF);
    }
    Put("data", data);
    const std::optional<pdflib::ImageFile> source = pdflib::ImageFile::Open(Path("data"));
    ASSERT_TRUE(source);
    // Lengths sit one below, at and one above 256 KiB, and at and just above 1 MiB, where an error
    // in splitting the copy would show. Several middling ranges follow one another, one range is
    // the whole file, and the last is its final byte alone. Most offsets are unaligned.
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {0, 1},          {3, 4095},       {100, 70000},    {7, (256 << 10) - 1},
        {9, 256 << 10},  {11, (256 << 10) + 1}, {1, 300000}, {5, 200000},
        {6, 200000},     {8, 200000},     {2, 1 << 20},    {4, (1 << 20) + 1},
        {0, 2 << 20},    {(2 << 20) - 1, 1},
    };
    std::vector<int> objects;
    {
        const int fd = ::open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        pdflib::PdfWriter writer(fd, Path("out"), "1.4");
        pdflib::PageImage::Segment head;
        head.bytes = "<head>";
        for (const auto& [offset, length] : ranges)
        {
            objects.push_back(writer.NewObject());
            writer.Stream(objects.back(), "", {head, source->Range(offset, length), head});
        }
        // A bare catalog is enough for qpdf to open the file. It has no pages, so the streams are
        // fetched by object number below.
        const int root = writer.NewObject();
        writer.Object(root, "<< /Type /Catalog >>");
        writer.Finish(root, root);
    }
    QPDF read;
    read.processFile(Path("out").c_str());
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Objects were numbered in the order of the ranges, so the same index serves both lists.
        const auto [offset, length] = ranges[i];
        const std::shared_ptr<Buffer> bytes =
            read.getObjectByID(objects[i], 0).getRawStreamData();
        const std::string expected = "<head>" + data.substr(offset, length) + "<head>";
        // Stops at a wrong size, before two strings of up to 2 MiB are compared and printed.
        ASSERT_EQ(bytes->getSize(), expected.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()),
                  expected);
    }
}

// open_file truncates by hand (only a file that holds something); what the file
// held before must not show after the new document.
TEST_F(PdfWriterTest, AnEarlierFileIsReplacedWhole)
{
    testing_tiff::Layout g4{.samples = 1,
                            .bits = 1,
                            .photometric = PHOTOMETRIC_MINISWHITE,
                            .compression = COMPRESSION_CCITTFAX4};
    ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), g4));
    // Far larger than the new document. Without truncation the tail of x bytes would remain, the
    // size would stay at 1 MiB and the file would not end with its end marker.
    Put("doc.pdf", std::string(1 << 20, 'x'));
    {
        PDFlib pdf;
        ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
        testing_pdf::AddImagePage(pdf, Path("0.tif"));
        pdf.close();
    }
    const std::string bytes = testing_tiff::ReadFile(Path("doc.pdf"));
    EXPECT_EQ(bytes.find("xxxxxxxx"), std::string::npos);
    EXPECT_LT(bytes.size(), 100000U);
    EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
    EXPECT_TRUE(testing_pdf::QpdfCheck(Path("doc.pdf")));
}

// Two thousand pages: one small image file loaded for each, every object in its
// place, in the memory of one page.
TEST_F(PdfWriterTest, TwoThousandPages)
{
    // A tiny bilevel image keeps the file small, so the load comes from the number of objects and
    // table entries and not from pixels.
    testing_tiff::Layout g4{.width = 32,
                            .height = 16,
                            .samples = 1,
                            .bits = 1,
                            .photometric = PHOTOMETRIC_MINISWHITE,
                            .compression = COMPRESSION_CCITTFAX4};
    ASSERT_TRUE(testing_tiff::Write(Path("0.tif"), g4));
    {
        PDFlib pdf;
        ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_TRUE(testing_pdf::AddImagePage(pdf, Path("0.tif")));
        }
        pdf.close();
    }
    EXPECT_TRUE(testing_pdf::QpdfCheck(Path("doc.pdf")));
    QPDF read;
    read.processFile(Path("doc.pdf").c_str());
    // Counting through the page tree shows that all 2000 pages can be reached from the root,
    // beyond merely being present in the file.
    EXPECT_EQ(testing_pdf::Pages(read).size(), 2000U);
}

} // namespace
