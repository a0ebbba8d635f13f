/*
 * Feeds the PDF library damaged, hostile-sized and unreadable image files, bad output paths and
 * calls out of order, and checks how each failure comes back. Inputs are written into a temporary
 * folder, go through load_image and page placement, and reach the document at close. A bad image
 * can be turned away at two points: load_image returns a negative handle, or the page is accepted
 * and close leaves it out and lists the file in refused_images, so that list is read after close.
 * Misuse and write errors arrive as PDFlib::Exception instead. Finished documents are read back to
 * compare page counts, widths and pixels.
 */
#include "platform/pdflib/PDFlib.h"

#include "ForeignTiffs.h"
#include "ImagePage.h"
#include "TiffFiles.h"

#include "PdfInspect.h"
#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using testing_tiff::Layout;

// Gray samples that compress to about two thirds, as scanned paper does.
std::string Noise(std::size_t width, std::size_t height)
{
    // The generator starts from the same value on every call, so the samples, and the streams made
    // from them, are the same in each run.
    std::string samples(width * height, '\0');
    std::uint32_t random = 1;
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        // The unsigned product wraps modulo 2^32. The low bits of such a generator repeat after
        // short cycles, which is why the next line takes its noise from the top byte.
        random = random * 1103515245U + 12345U;
        // A slow diagonal gradient plus noise of 0 to 31. With a width of 1600, i = 1608 is column
        // 8 of row 1, so the gradient gives 8 / 4 + 1 / 4 = 2 and the sample lies between 2 and
        // 33.
        samples[i] = static_cast<char>((i % width / 4 + i / width / 4 + (random >> 24) % 32) & 0xFF);
    }
    return samples;
}

// The zlib stream of `data` at `level`, flushed with `flush` after every `piece` bytes.
std::string Zlib(const std::string& data, int level, int flush, std::size_t piece)
{
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
    {
        return {};
    }
    // The output buffer is handed over once and not refilled, so it must hold the whole stream.
    // deflateBound does not count the flushes, hence 16 bytes more for each piece: 2560000 bytes
    // in pieces of 65536 give 39 + 1 = 40 pieces and 640 extra bytes. A piece of 0 would divide by
    // zero.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + (data.size() / piece + 1) * 16, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    for (std::size_t at = 0; at < data.size(); at += piece)
    {
        // The last piece may be shorter: after 39 pieces of 65536 bytes, 4096 of 2560000 remain.
        const std::size_t n = std::min(piece, data.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        z.avail_in = static_cast<uInt>(n);
        // Z_FINISH goes with the last piece alone; it ends the stream and writes the checksum, so
        // no flush mark follows that piece.
        deflate(&z, at + n == data.size() ? Z_FINISH : flush);
    }
    // Cut to the bytes really written; total_out has to be read before deflateEnd releases the
    // stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Where each empty stored block a flush leaves (00 00 FF FF) ends.
std::vector<std::size_t> Marks(const std::string& stream)
{
    std::vector<std::size_t> marks;
    // The length 4 is needed because the text starts with NUL bytes, at which a plain C string
    // would end. The search looks at bytes, not at deflate blocks, so it also finds the pattern
    // inside compressed or stored data.
    for (std::size_t at = stream.find(std::string("\0\0\xFF\xFF", 4)); at != std::string::npos;
         at = stream.find(std::string("\0\0\xFF\xFF", 4), at + 4))
    {
        // The position after the mark is stored, which is where the next piece begins, so two
        // neighbouring entries enclose one piece together with its closing mark.
        marks.push_back(at + 4);
    }
    return marks;
}

// Gives each test a fresh folder holding two sound images: good.tif, a bilevel Group 4 page, and
// colour.tif, a page with the horizontal predictor. Tests write their own files beside them
// through the helpers.
class PDFlibFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test processes running at the same time apart; the removal that
        // follows clears what an earlier process with the same number may have left.
        m_folder = fs::temp_directory_path() / ("pdflib-failure-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Layout g4{.samples = 1,
                  .bits = 1,
                  .photometric = PHOTOMETRIC_MINISWHITE,
                  .compression = COMPRESSION_CCITTFAX4};
        // A failed assertion here makes the test framework skip the test body, so the tests can
        // rely on both files being there.
        ASSERT_TRUE(testing_tiff::Write(Path("good.tif"), g4));
        ASSERT_TRUE(testing_tiff::Write(Path("colour.tif"), Layout{.predictor = 2}));
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    std::string Bytes(const std::string& name) const { return testing_tiff::ReadFile(Path(name)); }

    void Put(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before anything loads it. Binary mode keeps the bytes as given.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    // A TIFF whose header claims width × height with a strip of a few bytes.
    void WriteClaim(const std::string& name, std::uint32_t width, std::uint32_t height,
                    std::uint16_t compression, std::uint32_t rowsPerStrip) const
    {
        // The explicit 16 keeps the six NUL bytes after the ten letters. Only strip 0 gets data,
        // however many strips the directory calls for.
        testing_tiff::WriteStrip(Path(name), width, height, compression,
                                 std::string("tiny strip\0\0\0\0\0\0", 16), rowsPerStrip);
    }

    fs::path m_folder;
};

TEST_F(PDFlibFailureTest, BadPageImagesAreRefusedQuietly)
{
    const std::string good = Bytes("colour.tif");
    // Each entry is a label for failure messages and the file's content. The one with the IFD
    // outside keeps the good file from byte 8 on and gets a header whose directory offset is
    // 0x7FFFFFFF, far past its end.
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"text", "Dear sir, this is not an image.\n"},
        {"bitmap", "BM" + std::string(60, '\0')},
        {"TIFF header only", "II*\0\x08\0\0\0"},
        {"IFD pointing outside", std::string("II*\0\xff\xff\xff\x7f", 8) + good.substr(8)},
        {"JPEG markers only", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"},
        {"PNG signature only", "\x89PNG\r\n\x1a\n"},
    };
    // The cuts run from the bare 8-byte header to a file that lacks just its last byte.
    for (std::size_t cut : {std::size_t{8}, good.size() / 4, good.size() / 2, good.size() - 1})
    {
        files.emplace_back("TIFF cut at " + std::to_string(cut), good.substr(0, cut));
    }
    std::string flipped = good;
    flipped[good.size() - 40] = '\xff'; // in the directory at the end
    files.emplace_back("damaged directory", flipped);
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // Files are named by index, and the loading loop below builds the same names, so the list
        // must not change in between.
        Put("bad" + std::to_string(i), files[i].second);
    }
    // 100000 x 100000 one-byte samples are 10^10, more than 32 bits can count. The first file
    // claims them in one strip, the second in 100000 strips of one row.
    WriteClaim("huge.tif", 100000, 100000, COMPRESSION_CCITTFAX4, 100000);
    WriteClaim("huge strips.tif", 100000, 100000, COMPRESSION_ADOBE_DEFLATE, 1);
    // 9000 x 9000 comes to 81000000 samples in 9000 strips, a size that fits 32 bits and still has
    // next to no data behind it.
    WriteClaim("large to convert.tif", 9000, 9000, COMPRESSION_ADOBE_DEFLATE, 1);
    // Uncompressed, the single strip would need 3000 x 3000 = 9000000 bytes, and the file holds 16
    // for it.
    WriteClaim("strip past the end.tif", 3000, 3000, COMPRESSION_NONE, 3000);

    PDFlib pdf;
    ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
    // libtiff's default handlers print to stderr, so the capture has to begin before the first
    // load for the silence check at the end to cover them all.
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        EXPECT_EQ(pdf.load_image("auto", Path("bad" + std::to_string(i)), ""), -1)
            << files[i].first;
    }
    for (const char* name : {"huge.tif", "huge strips.tif", "large to convert.tif",
                             "strip past the end.tif", "missing.tif"})
    {
        EXPECT_EQ(pdf.load_image("auto", Path(name), ""), -1) << name;
    }
    EXPECT_EQ(pdf.load_image("auto", m_folder.string(), ""), -1) << "a folder";
    // Opening a pipe for reading normally blocks until a writer comes, and none does here: a plain
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(Path("pipe.tif").c_str(), 0600), 0);
    EXPECT_EQ(pdf.load_image("auto", Path("pipe.tif"), ""), -1) << "a pipe, without waiting";
    // Reading /dev/zero never reaches an end, so a loader that took in the whole file first would
    // not return.
    EXPECT_EQ(pdf.load_image("auto", "/dev/zero", ""), -1) << "a device";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libtiff stays silent";
    // The object is still usable after all of that.
    const int image = pdf.load_image("auto", Path("good.tif"), "");
    EXPECT_GE(image, 0);
}

TEST_F(PDFlibFailureTest, OpenFailsWhereNoFileCanBeCreated)
{
    // A missing parent folder, a path that is itself a folder, and /proc, where not even root can
    // create a file. These are reported by the return value -1, not by an exception.
    for (const std::string& path : {Path("no/such/folder/doc.pdf"), m_folder.string(),
                                    std::string("/proc/doc.pdf"), std::string("")})
    {
        SCOPED_TRACE(path);
        PDFlib pdf;
        pdf.set_parameter("compatibility", "1.4");
        EXPECT_EQ(pdf.open_file(path), -1);
    }
}

TEST_F(PDFlibFailureTest, LibraryErrorsRaiseExceptions)
{
    // Runs the steps on a fresh object and expects an exception with this number and API name and
    // some message. Steps may make several calls; the API name shows that the intended one failed
    // and not a call before it.
    auto expectError =
        [](const char* what, int number, const char* api, const std::function<void(PDFlib&)>& steps)
    {
        SCOPED_TRACE(what);
        // One object per case, because an error leaves it unusable for later calls, as the last
        // case shows.
        PDFlib pdf;
        try
        {
            steps(pdf);
            ADD_FAILURE() << "no exception";
        }
        catch (const PDFlib::Exception& e)
        {
            EXPECT_EQ(e.get_errnum(), number);
            EXPECT_EQ(e.get_apiname(), api);
            EXPECT_FALSE(e.get_errmsg().empty());
        }
    };
    const std::string doc = Path("doc.pdf");
    const std::string good = Path("good.tif");
    expectError("unknown parameter", PDFlib::kErrorParameter, "PDF_set_parameter",
                [](PDFlib& p) { p.set_parameter("warning", "false"); });
    expectError("unknown version", PDFlib::kErrorParameter, "PDF_set_parameter",
                [](PDFlib& p) { p.set_parameter("compatibility", "2.0"); });
    expectError("page before the document", PDFlib::kErrorScope, "PDF_begin_page_ext",
                [](PDFlib& p) { p.begin_page_ext(10, 10, ""); });
    // The same setting is accepted before open_file, so the order alone is the error.
    expectError("compatibility after open", PDFlib::kErrorScope, "PDF_set_parameter",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    p.set_parameter("compatibility", "1.4");
                });
    expectError("no pages", PDFlib::kErrorNoPages, "PDF_close",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    p.close();
                });
    // No image was loaded, so no handle 7 exists; the page is open, which keeps this from being a
    // scope error.
    expectError("bad handle", PDFlib::kErrorHandle, "PDF_fit_image",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    p.begin_page_ext(10, 10, "");
                    p.fit_image(7, 0, 0, "adjustpage");
                });
    // Document, handle and page are all valid here, leaving the option text as the only thing to
    // object to.
    expectError("unknown option", PDFlib::kErrorParameter, "PDF_fit_image",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    const int image = p.load_image("auto", good, "");
                    p.begin_page_ext(10, 10, "");
                    p.fit_image(image, 0, 0, "boxsize {10 10}");
                });
    expectError("unknown image type", PDFlib::kErrorParameter, "PDF_load_image",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    p.load_image("gif", good, "");
                });
    expectError("close inside a page", PDFlib::kErrorScope, "PDF_close",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    p.begin_page_ext(10, 10, "");
                    p.close();
                });
    expectError("Producer is the library's", PDFlib::kErrorParameter, "PDF_set_info",
                [&](PDFlib& p)
                {
                    p.open_file(doc);
                    p.set_info("Producer", "me");
                });
    // The first error is swallowed on purpose. open_file would be legal on a new object, yet now
    // it must throw under its own name.
    expectError("anything after an error", PDFlib::kErrorScope, "PDF_open_file",
                [&](PDFlib& p)
                {
                    try
                    {
                        p.begin_page_ext(10, 10, "");
                    }
                    catch (const PDFlib::Exception&)
                    {
                    }
                    p.open_file(doc);
                });
}

TEST_F(PDFlibFailureTest, WriteFailuresAreLibraryErrors)
{
    {
        SCOPED_TRACE("disk full");
        PDFlib pdf;
        // /dev/full opens normally and fails each write with "no space left", so opening and
        // adding a page succeed and the error has to surface at close.
        ASSERT_EQ(pdf.open_file("/dev/full"), 1);
        ASSERT_TRUE(testing_pdf::AddImagePage(pdf, Path("colour.tif")));
        try
        {
            pdf.close();
            ADD_FAILURE() << "no exception";
        }
        catch (const PDFlib::Exception& e)
        {
            EXPECT_EQ(e.get_errnum(), PDFlib::kErrorWrite);
            EXPECT_EQ(e.get_apiname(), "PDF_close");
        }
    }
    {
        SCOPED_TRACE("image file replaced before the document is written");
        // A copy is used so that the fixture's own colour.tif stays untouched.
        fs::copy_file(Path("colour.tif"), Path("copy.tif"));
        PDFlib pdf;
        ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
        ASSERT_TRUE(testing_pdf::AddImagePage(pdf, Path("copy.tif")));
        // The new file is a sound TIFF, only 30 pixels wide. The page was already made and its
        // handle closed, so close must notice that the file no longer matches what was loaded.
        ASSERT_TRUE(testing_tiff::Write(Path("copy.tif"), Layout{.width = 30}));
        EXPECT_THROW(pdf.close(), PDFlib::Exception);
    }
}

// Page images whose directory is sound and whose data is not: each is left out of the
// document and named, and the good pages around them are placed as they are.
TEST_F(PDFlibFailureTest, DamagedImageDataIsNeverPlaced)
{
    Layout g4{.width = 400, .height = 300, .samples = 1, .bits = 1,
              .photometric = PHOTOMETRIC_MINISWHITE, .compression = COMPRESSION_CCITTFAX4};
    Layout deflate{.width = 400, .height = 300, .predictor = PREDICTOR_HORIZONTAL};
    Layout lzw = deflate;
    lzw.compression = COMPRESSION_LZW;
    Layout jpeg{.width = 400, .height = 300, .photometric = PHOTOMETRIC_YCBCR,
                .compression = COMPRESSION_JPEG};
    Layout twoPages = deflate;
    const struct
    {
        // Also the file name under the test folder. Several names contain spaces, which is why the
        // shell commands below put paths in single quotes.
        const char* name;
        // Writes the file at the given path; false means the test input could not be made, which
        // ends the test rather than counting as a refusal.
        std::function<bool(const std::string&)> make;
    } damaged[] = {
        {"g4", [&](const std::string& p) { return testing_tiff::Write(p, g4) && testing_tiff::DamageStrip(p, 0, 64); }},
        {"deflate", [&](const std::string& p) { return testing_tiff::Write(p, deflate) && testing_tiff::DamageStrip(p); }},
        {"lzw", [&](const std::string& p) { return testing_tiff::Write(p, lzw) && testing_tiff::DamageStrip(p); }},
        {"jpeg", [&](const std::string& p) { return testing_tiff::Write(p, jpeg) && testing_tiff::DamageStrip(p, 0, 64); }},
        // A strip that holds a fraction of the rows the directory declares.
        {"declared far beyond its data",
         [](const std::string& p) { return testing_tiff::WriteClaim(p, 2000, 2000, COMPRESSION_ADOBE_DEFLATE, 4000); }},
        {"several pages",
         [&](const std::string& p)
         {
             if (!testing_tiff::Write(Path("a.tif"), twoPages))
             {
                 return false;
             }
             // Both joined pages are sound. The file is on this list because it holds more than
             // one page.
             const std::string join = "tiffcp '" + Path("a.tif") + "' '" + Path("a.tif") + "' '" + p + "'";
             return std::system(join.c_str()) == 0;
         }},
        // JPEG data whose frame holds more rows than the directory declares.
        {"JPEG data of another size",
         [&](const std::string& p)
         {
             // A 300 x 200 gray JPEG whose bytes serve two TIFFs: one declares 100 rows and must
             // be refused, the other, "same size.tif", declares 200 and is placed as the last
             // page. That page therefore depends on this entry having run.
             const std::string make = "convert -size 300x200 gradient: -colorspace Gray -quality 90 'jpeg:" +
                                      Path("gray.jpg") + "'";
             return std::system(make.c_str()) == 0 &&
                    testing_tiff::WriteStrip(p, 300, 100, COMPRESSION_JPEG, testing_tiff::ReadFile(Path("gray.jpg"))) &&
                    testing_tiff::WriteStrip(Path("same size.tif"), 300, 200, COMPRESSION_JPEG,
                                             testing_tiff::ReadFile(Path("gray.jpg")));
         }},
        {"JPEG file cut short",
         [&](const std::string& p)
         {
             // The path has no extension, so the "jpeg:" prefix tells the converter which format
             // to write.
             const std::string make = "convert -size 300x200 gradient:red-blue -quality 90 'jpeg:" + p + "'";
             return std::system(make.c_str()) == 0 && testing_tiff::CutShort(p, testing_tiff::ReadFile(p).size() / 2);
         }},
    };
    PDFlib pdf;
    ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
    std::vector<std::string> refused;
    int pages = 0;
    for (const auto& file : damaged)
    {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(file.make(Path(file.name))) << file.name;
        // A good page goes before each damaged one, so a refusal that disturbed its neighbours
        // would show in the page count or the widths.
        EXPECT_TRUE(testing_pdf::AddImagePage(pdf, Path("good.tif")));
        ++pages;
        // Either outcome is accepted: false means load_image refused it and no page was begun,
        // true means close must leave the page out and name the file.
        if (testing_pdf::AddImagePage(pdf, Path(file.name)))
        {
            refused.push_back(Path(file.name));
        }
    }
    EXPECT_TRUE(testing_pdf::AddImagePage(pdf, Path("good.tif")));
    ++pages;
    EXPECT_TRUE(testing_pdf::AddImagePage(pdf, Path("same size.tif"))) << "its JPEG data as it stands";
    pdf.close();
    ++pages;
    // Compared in order as well as content: the names come in the order the pages were added.
    EXPECT_EQ(pdf.refused_images(), refused) << "every damaged page that loaded is named";
    EXPECT_TRUE(testing_pdf::QpdfCheck(Path("doc.pdf")));
    QPDF document;
    document.processFile(Path("doc.pdf").c_str());
    auto placed = testing_pdf::Pages(document);
    // Eight good pages before the eight damaged files, one after them and the JPEG page make 10.
    ASSERT_EQ(placed.size(), static_cast<std::size_t>(pages)) << "only the good pages";
    for (std::size_t i = 0; i < placed.size(); ++i)
    {
        // good.tif is 64 pixels wide and the JPEG page 300, so with 10 pages indexes 0 to 8 expect
        // 64 and index 9 expects 300.
        EXPECT_EQ(placed[i].image.getDict().getKey("/Width").getIntValue(), i + 1 < placed.size() ? 64 : 300);
    }
}

// Deflate data in pieces that each decode on their own, as the scanner pages hold it,
// is checked a piece at a time on several cores: damage to a piece, to a mark between
// pieces, to their order or to the checksum refuses the page, and data whose pieces
// only look independent (they refer back, or stored blocks hold the mark's bytes) is
// placed all the same, pixel for pixel.
TEST_F(PDFlibFailureTest, DeflateDataInPiecesIsCheckedWhole)
{
    constexpr std::uint32_t kSide = 1600;
    const std::string samples = Noise(kSide, kSide);
    std::string marked = samples;
    // Plants the mark's four bytes at 1000, 201000 and so on up to 2401000, 13 places. At level 0
    // the samples are stored as they are, so the stream shows marks where no piece ends.
    for (std::size_t at = 1000; at + 4 < marked.size(); at += 200000)
    {
        marked.replace(at, 4, std::string("\0\0\xFF\xFF", 4));
    }
    // A full flush also forgets the earlier data, so each piece decodes without the ones before
    // it. The sync flush used below leaves the same marks but lets pieces refer back.
    const std::string pieces = Zlib(samples, 2, Z_FULL_FLUSH, 64 << 10);
    const std::vector<std::size_t> marks = Marks(pieces);
    ASSERT_GT(pieces.size(), std::size_t{1} << 20) << "several slices";
    ASSERT_GT(marks.size(), 10U);
    // The data between mark i and mark i + 1, with its closing mark; i + 1 must be a valid index.
    // The stream's very first piece lies before marks[0] and is not reachable this way.
    const auto piece = [&](std::size_t i)
    { return pieces.substr(marks[i], marks[i + 1] - marks[i]); };
    // Changes the lowest bit of one byte and leaves the length alone.
    const auto flipped = [&](std::size_t at)
    {
        std::string s = pieces;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    // These three edits cut exactly at marks, so every piece still decodes by itself. Leaving one
    // out or doubling it changes the total by a piece of 65536 samples; swapping two keeps the
    // total, and only the checksum, which depends on order, gives it away.
    std::string dropped = pieces;
    dropped.erase(marks[4], marks[5] - marks[4]);
    std::string twice = pieces;
    twice.insert(marks[5], piece(4));
    std::string swapped = pieces;
    swapped.replace(marks[4], marks[6] - marks[4], piece(5) + piece(4));
    const struct
    {
        const char* name;
        std::string stream;
        // Points at samples or marked, which must stay unchanged until the pages are compared at
        // the end.
        const std::string* shows; // the samples it holds; null when it is damaged
    } cases[] = {
        {"pieces", pieces, &samples},
        {"pieces that refer back", Zlib(samples, 2, Z_SYNC_FLUSH, 64 << 10), &samples},
        {"one stream", Zlib(samples, 6, Z_NO_FLUSH, samples.size()), &samples},
        {"stored blocks holding marks", Zlib(marked, 0, Z_NO_FLUSH, marked.size()), &marked},
        {"a piece's data", flipped(marks[7] + 100), nullptr},
        {"the last piece's data", flipped(marks.back() + 10), nullptr},
        {"a mark", flipped(marks[7] - 1), nullptr},
        {"the checksum", flipped(pieces.size() - 1), nullptr},
        {"a piece left out", dropped, nullptr},
        {"a piece twice", twice, nullptr},
        {"two pieces swapped", swapped, nullptr},
        {"cut at a mark", pieces.substr(0, marks[8]), nullptr},
    };
    PDFlib pdf;
    ASSERT_EQ(pdf.open_file(Path("doc.pdf")), 1);
    std::vector<std::string> refused;
    std::vector<const std::string*> placed;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing_tiff::WriteStrip(Path(c.name), kSide, kSide, COMPRESSION_ADOBE_DEFLATE, c.stream));
        const bool loaded = testing_pdf::AddImagePage(pdf, Path(c.name));
        if (c.shows != nullptr)
        {
            // A sound stream has to load, and its samples are noted in page order; a damaged one
            // may fail at load or be named after close.
            ASSERT_TRUE(loaded);
            placed.push_back(c.shows);
        }
        else if (loaded)
        {
            refused.push_back(Path(c.name));
        }
    }
    pdf.close();
    EXPECT_EQ(pdf.refused_images(), refused) << "every damaged stream is refused, no other";
    // Refused pages are not in the document, so the n-th sound case is page n, counted from 1.
    for (std::size_t page = 0; page < placed.size(); ++page)
    {
        SCOPED_TRACE(page);
        const QImage image = testing_pdf::DecodedImage(Path("doc.pdf"), static_cast<int>(page + 1),
                                                       m_folder.string())
                                 .convertToFormat(QImage::Format_Grayscale8);
        // The size is settled first, since the row comparison reads kSide bytes from each of kSide
        // rows.
        ASSERT_EQ(image.width(), static_cast<int>(kSide));
        ASSERT_EQ(image.height(), static_cast<int>(kSide));
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < kSide; ++y)
        {
            // In Grayscale8 a pixel is one byte, so a row compares directly with its 1600 samples:
            // row 2 starts at sample 3200. Differing rows are counted to give one failure per
            // page, not one per row.
            wrong += std::memcmp(image.constScanLine(static_cast<int>(y)),
                                 placed[page]->data() + std::size_t{y} * kSide, kSide) != 0;
        }
        EXPECT_EQ(wrong, 0U) << "rows that differ";
    }
}

} // namespace
