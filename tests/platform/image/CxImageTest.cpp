/*
 * Checks that bitmaps handed over in global memory are stored as lossless TIFF pages and that
 * failures leave nothing behind. A test builds a Dib, packs it into a global block, lets CxImage
 * copy it and save it, then reads the file back with libtiff to compare tags and pixels. Malformed
 * headers, full disks and a killed process cover the other side: each must end in an error or a
 * removable temporary file, never in a partial page under the final name.
 */
#include "platform/image/CxImage.h"

#include "DibBuilder.h"
#include "FileSizeLimit.h"
#include "platform/fs/DurableFile.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using testing_dib::Dib;
using testing_dib::Rgb;

// Lets unique_ptr close the file on every way out of a test, including a failed assertion.
// unique_ptr does not call it for null, so a failed open needs no special care.
struct TiffCloser
{
    void operator()(TIFF* t) const { TIFFClose(t); }
};

class CxImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // A forked child still uses its parent's folder, because the path was set before the fork.
        m_folder =
            std::filesystem::temp_directory_path() / ("cximage-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // True only if both the copy and the save succeed. The image and the global block are released
    // either way, so a failed case does not leak into the next one.
    bool Store(const Dib& dib, const std::string& path)
    {
        HGLOBAL h = dib.Pack();
        CxImage image(0);
        const bool created = image.CreateFromHANDLE(h);
        const bool saved = created && image.Save(path.c_str(), CXIMAGE_FORMAT_TIFF);
        image.Destroy();
        GlobalFree(h);
        return saved;
    }

    static std::unique_ptr<TIFF, TiffCloser> Open(const std::string& path)
    {
        return std::unique_ptr<TIFF, TiffCloser>(TIFFOpen(path.c_str(), "r"));
    }

    // Every pixel of the file, as libtiff's reader sees it, against the bitmap's.
    static void ExpectSamePixels(TIFF* tif, const Dib& dib)
    {
        // One 32-bit word for each pixel. The product is computed in size_t so that large pages
        // cannot overflow 32 bits.
        std::vector<std::uint32_t> raster(std::size_t{dib.width} * dib.height);
        // libtiff's default puts the bottom row first; asking for the top left makes index i run
        // in reading order, the order in which dib.Colour(i) is compared.
        ASSERT_EQ(TIFFReadRGBAImageOriented(tif, dib.width, dib.height, raster.data(),
                                            ORIENTATION_TOPLEFT, 0),
                  1);
        for (std::size_t i = 0; i < raster.size(); ++i)
        {
            const Rgb got{static_cast<std::uint8_t>(TIFFGetR(raster[i])),
                          static_cast<std::uint8_t>(TIFFGetG(raster[i])),
                          static_cast<std::uint8_t>(TIFFGetB(raster[i]))};
            const Rgb want = dib.Colour(i);
            // Stops at the first difference, since one wrong row would otherwise print thousands
            // of lines. With a width of 131, index 133 is shown as pixel 2,1.
            ASSERT_EQ(got, want) << "pixel " << i % dib.width << "," << i / dib.width;
        }
    }

    std::filesystem::path m_folder;
};

// One bitmap and the tags that its file must carry.
struct KindCase
{
    const char* name;
    Dib dib;
    std::uint16_t compression;
    std::uint16_t photometric;
    std::uint16_t predictor;
};

std::vector<KindCase> KindCases()
{
    using testing_dib::GrayRamp;
    using testing_dib::Pattern;
    // RGBQUAD holds blue, green, red and a reserved byte. Both palettes must end up as MINISWHITE,
    // where 0 is white, so the pixels of the first one have to be inverted and those of the second
    // one not.
    std::vector<RGBQUAD> blackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::vector<RGBQUAD> whiteBlack = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < 200; ++i)
    {
        // Red wraps at 256: entry 100 is blue 100, green 155, red 300 - 256 = 44. Blue and green
        // would be equal only at 127.5, so no entry is gray and the palette cannot pass for a gray
        // ramp.
        colours.push_back(RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                  static_cast<std::uint8_t>(i * 3), 0});
    }
    // A four-bit index reaches 16 colours.
    std::vector<RGBQUAD> sixteen(colours.begin(), colours.begin() + 16);
    // The odd sizes make rows end inside a byte or need padding: 203 one-bit pixels take 28 bytes
    // once rounded up to four, and 129 pixels of 24 bits take 388 instead of 387. A mistake in the
    // row stride would shift the pixels of later rows.
    std::vector<KindCase> cases = {
        {"bilevel, 0 black", Pattern(1, 203, 61, blackWhite), COMPRESSION_CCITTFAX4,
         PHOTOMETRIC_MINISWHITE, PREDICTOR_NONE},
        {"bilevel, 0 white", Pattern(1, 203, 61, whiteBlack), COMPRESSION_CCITTFAX4,
         PHOTOMETRIC_MINISWHITE, PREDICTOR_NONE},
        {"gray", Pattern(8, 131, 77, GrayRamp()), COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK,
         PREDICTOR_HORIZONTAL},
        {"palette", Pattern(8, 131, 77, colours), COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_PALETTE,
         PREDICTOR_HORIZONTAL},
        {"palette, 4 bits", Pattern(4, 131, 77, sixteen), COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_PALETTE, PREDICTOR_NONE},
        {"colour", Pattern(24, 129, 83, {}), COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB,
         PREDICTOR_HORIZONTAL},
        {"colour, 32 bits", Pattern(32, 129, 83, {}), COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB,
         PREDICTOR_HORIZONTAL},
        {"colour, one pixel", Pattern(24, 1, 1, {}), COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB,
         PREDICTOR_HORIZONTAL},
        {"colour, fewer rows than threads", Pattern(24, 40, 3, {}), COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL},
        // Pages of several chunks of rows, the rows not dividing a chunk and the last
        // chunk short; one-row pages; a row longer than a chunk.
        {"gray, several chunks", Pattern(8, 2551, 1237, GrayRamp()), COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL},
        {"colour, several chunks", Pattern(24, 2551, 613, {}), COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL},
        {"palette, 4 bits, several chunks", Pattern(4, 3001, 1999, sixteen),
         COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_PALETTE, PREDICTOR_NONE},
        {"gray, one row", Pattern(8, 5003, 1, GrayRamp()), COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL},
        {"gray, one pixel", Pattern(8, 1, 1, GrayRamp()), COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL},
        {"colour, rows longer than a chunk", Pattern(24, 350003, 3, {}),
         COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL},
    };
    return cases;
}

TEST_F(CxImageTest, EachKindIsOneLosslessStripRightWayUp)
{
    for (const KindCase& kind : KindCases())
    {
        // A bitmap may store its rows in either direction; the file has to look the same in both
        // cases.
        for (bool topDown : {false, true})
        {
            SCOPED_TRACE(std::string(kind.name) + (topDown ? ", top-down" : ", bottom-up"));
            Dib dib = kind.dib;
            dib.topDown = topDown;
            const std::string path = Path("page.tif");
            ASSERT_TRUE(Store(dib, path));
            auto tif = Open(path);
            ASSERT_TRUE(tif);
            // TIFFGetField leaves the variable alone when a tag does not exist. Fax-compressed
            // pages have no predictor, so the starting value is what they are compared with.
            std::uint16_t compression = 0, photometric = 0, predictor = PREDICTOR_NONE;
            std::uint32_t width = 0, height = 0;
            TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFGetField(tif.get(), TIFFTAG_PREDICTOR, &predictor);
            TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
            EXPECT_EQ(compression, kind.compression);
            EXPECT_EQ(photometric, kind.photometric);
            EXPECT_EQ(predictor, kind.predictor);
            EXPECT_EQ(width, dib.width);
            EXPECT_EQ(height, dib.height);
            // Pages that are compressed in several chunks must still end up as a single strip.
            EXPECT_EQ(TIFFNumberOfStrips(tif.get()), 1U);
            ExpectSamePixels(tif.get(), dib);
        }
    }
}

TEST_F(CxImageTest, ResolutionFromPixelsPerMetre)
{
    // Dots per inch are pixels per metre times 0.0254, rounded to a whole number: 11811 gives
    // 299.9994 and 11800 gives 299.72, both stored as 300. If either direction is zero or
    // negative, neither is recorded.
    struct Case
    {
        std::int32_t x, y;
        bool recorded;
        float dpi;
    } cases[] = {{11811, 11811, true, 300}, {7874, 7874, true, 200}, {3937, 3937, true, 100},
                 {11800, 11800, true, 300}, {0, 0, false, 0},        {11811, 0, false, 0},
                 {-5, -5, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        Dib dib = testing_dib::Pattern(24, 8, 8, {});
        dib.ppmX = c.x;
        dib.ppmY = c.y;
        ASSERT_TRUE(Store(dib, Path("dpi.tif")));
        auto tif = Open(Path("dpi.tif"));
        ASSERT_TRUE(tif);
        float x = 0, y = 0;
        // The result is 1 only if the file holds the tag, which separates a missing resolution
        // from a recorded one.
        const bool hasX = TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x) == 1;
        const bool hasY = TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &y) == 1;
        EXPECT_EQ(hasX, c.recorded);
        EXPECT_EQ(hasY, c.recorded);
        if (c.recorded)
        {
            EXPECT_EQ(x, c.dpi);
            EXPECT_EQ(y, c.dpi);
            std::uint16_t unit = 0;
            TIFFGetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
            EXPECT_EQ(unit, RESUNIT_INCH);
        }
    }
}

TEST_F(CxImageTest, BadBitmapsAreRefused)
{
    auto header = [](std::int32_t width, std::int32_t height, std::uint16_t bits,
                     std::uint32_t compression, std::uint32_t size, std::uint32_t colours)
    {
        BITMAPINFOHEADER h{};
        h.biSize = size;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = bits;
        h.biCompression = compression;
        h.biClrUsed = colours;
        return h;
    };
    // Each row breaks one rule. "rows cut short" needs 40 + 100 * 300 = 30040 bytes and gets one
    // less. The palette count overflows 32 bits when multiplied by four bytes an entry, and the
    // most negative height has no positive counterpart in 32 bits. Size checks therefore have to
    // use wider arithmetic.
    struct Case
    {
        const char* name;
        BITMAPINFOHEADER h;
        std::size_t blockSize;
    } cases[] = {
        {"header cut short", header(8, 8, 24, BI_RGB, 40, 0), 20},
        {"header size too small", header(8, 8, 24, BI_RGB, 12, 0), 4096},
        {"header size past the block", header(8, 8, 24, BI_RGB, 100000, 0), 4096},
        {"rows cut short", header(100, 100, 24, BI_RGB, 40, 0), 40 + 100 * 300 - 1},
        {"palette past the block", header(8, 8, 8, BI_RGB, 40, 0xFFFFFFFF), 4096},
        {"run-length compressed", header(8, 8, 8, 1, 40, 0), 8192},
        {"16 bits", header(8, 8, 16, BI_RGB, 40, 0), 8192},
        {"no width", header(0, 8, 24, BI_RGB, 40, 0), 8192},
        {"no height", header(8, 0, 24, BI_RGB, 40, 0), 8192},
        {"huge in a tiny block", header(100000, 100000, 1, BI_RGB, 40, 2), 4096},
        {"huge negative height", header(100000, -2147483647 - 1, 24, BI_RGB, 40, 0), 4096},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // GHND gives a zero-filled, movable block, which has to be locked to get its address.
        HGLOBAL h = GlobalAlloc(GHND, c.blockSize);
        // The first case has a block of 20 bytes, shorter than the header, so copying the whole
        // header would write past its end.
        std::memcpy(GlobalLock(h), &c.h, std::min(sizeof c.h, c.blockSize));
        GlobalUnlock(h);
        CxImage image(0);
        EXPECT_FALSE(image.CreateFromHANDLE(h));
        EXPECT_FALSE(image.IsValid());
        EXPECT_FALSE(image.GetLastError().empty());
        // Saving after a failed load must fail too, and must do so before any file is created.
        EXPECT_FALSE(image.Save(Path("bad.tif").c_str(), CXIMAGE_FORMAT_TIFF));
        EXPECT_FALSE(std::filesystem::exists(Path("bad.tif")));
        GlobalFree(h);
    }
    CxImage image(0);
    EXPECT_FALSE(image.CreateFromHANDLE(nullptr));
}

TEST_F(CxImageTest, SaveFailuresLeaveNoFile)
{
    HGLOBAL h = testing_dib::Pattern(24, 16, 16, {}).Pack();
    CxImage image(0);
    ASSERT_TRUE(image.CreateFromHANDLE(h));
    GlobalFree(h); // the image keeps its own copy
    EXPECT_FALSE(image.Save(Path("missing/folder/0.tif").c_str(), CXIMAGE_FORMAT_TIFF));
    EXPECT_FALSE(image.Save(Path("other.bmp").c_str(), 1));
    EXPECT_FALSE(std::filesystem::exists(Path("other.bmp")));
    // /dev/full takes the open but no byte: the error shows, nothing on stderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.Save("/dev/full", CXIMAGE_FORMAT_TIFF));
    // libtiff prints its errors to stderr unless told otherwise, so empty output shows that its
    // messages are caught.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The system's reason, not libtiff's words for the failed write.
    EXPECT_EQ(image.GetLastError(), std::strerror(ENOSPC));
    EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "a device is never removed";
    // A file that fills the disk halfway: the system's reason again, and neither the
    // page nor its temporary file is left.
    {
        // The limit holds only inside these braces, so the last save of this test can succeed. The
        // write must come back with EFBIG here instead of ending the process.
        const testsupport::FileSizeLimit full(64);
        EXPECT_FALSE(image.Save(Path("0.tif").c_str(), CXIMAGE_FORMAT_TIFF));
    }
    EXPECT_EQ(image.GetLastError(), std::strerror(EFBIG));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
    // The earlier failures must leave the image intact, so a caller can make room and save it
    // again.
    EXPECT_TRUE(image.Save(Path("0.tif").c_str(), CXIMAGE_FORMAT_TIFF));
}

// A run killed while it stores a page (here by its file size limit, halfway through
// the page's data) leaves no file under the page's name, so no later run takes half a
// page for a whole one; what it wrote lies under a temporary name that the sweep takes.
TEST_F(CxImageTest, ASaveKilledMidwayLeavesNoFileUnderThePagesName)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The page has 400 * 400 * 3 = 480000 bytes before compression, and its compressed data
        // must still exceed these 2048 bytes for the kill to happen.
        const rlimit limit{2048, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Restores the action that kills the process; if the signal were ignored, the save would
        // only report an error and tidy up after itself.
        std::signal(SIGXFSZ, SIG_DFL);
        Store(testing_dib::Pattern(24, 400, 400, {}), Path("0.tif"));
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child, so the sweep below no longer finds a process with its pid.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run was killed during the write";
    EXPECT_FALSE(std::filesystem::exists(Path("0.tif")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1U);
    EXPECT_TRUE(names[0].starts_with("0.tif.tmp-")) << names[0];
    // The pid in the name is the child's, not this process's, which is why the sweep may take the
    // file.
    EXPECT_EQ(platform::fs::TemporaryWriter(names[0]), child);
    EXPECT_EQ(platform::fs::RemoveDeadTemporaries(m_folder.string()).size(), 1U);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
}

} // namespace
