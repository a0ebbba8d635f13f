// The "Image Files" source: the person's chosen files become pages, one per TIFF
// directory and one per PNG, JPEG or BMP file, with their pixels and resolution.
#include "DsmDriver.h"
#include "GuiTest.h"
#include "SaneTestBackend.h"

#include "platform/twain/dsm/DsmTestDrive.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <tiffio.h>

#include <fstream>

namespace
{

namespace td = dsm::testdrive;
using testsupport::DsmDriver;

// Pixel rules of the pictures written below.
std::uint8_t Level(int x, int y)
{
    // Keeps the low 8 bits: x=10, y=5 gives 425, stored as 169.
    return static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF);
}
bool Black(int x, int y)
{
    // A checkerboard of blocks 3 wide and 2 high: (0,0) is black, (3,0) white and (3,2) black
    // again.
    return ((x / 3) + (y / 2)) % 2 == 0;
}
QRgb Colour(int x, int y)
{
    // Each channel follows its own rule, so swapped channels or axes show: (2,1) gives 80, 60, 75.
    // Values wrap at 256, so red at x=7 is 280 - 256 = 24.
    return qRgb((x * 40) & 0xFF, (y * 60) & 0xFF, ((x + y) * 25) & 0xFF);
}

// Three directories: line art 37 x 20 at 300 dpi, gray 30 x 10 at 200 dpi, RGB 16 x 8
// at 118.11 pixels per centimetre (300 dpi).
void WriteTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // A failed ASSERT leaves only this function, not the test that called it, and it compiles here
    // because the function returns void.
    ASSERT_NE(tif, nullptr);
    // Describes the current directory. It has to run again after each TIFFWriteDirectory, which
    // starts an empty one, and before that directory's first scanline.
    auto start = [tif](int width, int height, int bits, int samples, int photometric, float resolution, int unit) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Group 4 can encode only one-bit images, so the deeper pages use Deflate.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    };
    start(37, 20, 1, 1, PHOTOMETRIC_MINISWHITE, 300.0f, RESUNIT_INCH);
    for (int y = 0; y < 20; ++y)
    {
        // 37 pixels need 5 bytes, with the last 3 bits unused. The row starts at zero because only
        // black pixels set a bit.
        std::uint8_t row[5] = {};
        for (int x = 0; x < 37; ++x)
        {
            if (Black(x, y))
            {
                // The leftmost pixel is the highest bit: x=10 falls in byte 1 with mask 0x20. A
                // set bit is black, as PHOTOMETRIC_MINISWHITE makes 0 white.
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0);
    }
    // Finishes this page; the tags set next belong to a new one.
    TIFFWriteDirectory(tif);
    start(30, 10, 8, 1, PHOTOMETRIC_MINISBLACK, 200.0f, RESUNIT_INCH);
    for (int y = 0; y < 10; ++y)
    {
        std::uint8_t row[30];
        for (int x = 0; x < 30; ++x)
        {
            row[x] = Level(x, y);
        }
        TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0);
    }
    TIFFWriteDirectory(tif);
    start(16, 8, 8, 3, PHOTOMETRIC_RGB, 118.11f, RESUNIT_CENTIMETER);
    for (int y = 0; y < 8; ++y)
    {
        std::uint8_t row[48];
        for (int x = 0; x < 16; ++x)
        {
            // Samples are interleaved as red, green, blue: pixel 2 takes bytes 6, 7 and 8 of the
            // 48.
            row[3 * x] = static_cast<std::uint8_t>(qRed(Colour(x, y)));
            row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(Colour(x, y)));
            row[3 * x + 2] = static_cast<std::uint8_t>(qBlue(Colour(x, y)));
        }
        TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0);
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
}

QImage ColourPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            image.setPixel(x, y, Colour(x, y));
        }
    }
    // Qt counts dots per metre: 5906 x 0.0254 is about 150.01, so the test compares only the whole
    // part.
    image.setDotsPerMeterX(5906); // 150 dpi
    image.setDotsPerMeterY(5906);
    return image;
}

class DsmImageFiles : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Gives code that honours this variable a configuration folder inside the test's own, so
        // the settings of whoever runs the tests neither affect the result nor change.
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        GuiTest::TearDown();
    }
    QWidget* OpenImageFiles(DsmDriver& dsm)
    {
        // The order is required: manager, then source, then enabling with its window. The || stops
        // at the first failure, and the caller gets nullptr.
        if (dsm.OpenManager() != TWRC_SUCCESS || dsm.OpenSource(td::kImageFilesSourceName) != TWRC_SUCCESS ||
            dsm.Enable(true) != TWRC_SUCCESS)
        {
            return nullptr;
        }
        return DsmDriver::SourceWindow();
    }
};

TEST_F(DsmImageFiles, EveryTiffDirectoryAndEveryPictureBecomesAPage)
{
    // Declared before the driver, so it is destroyed after it.
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    const std::string tiff = m_folder + "/three pages.tif";
    const std::string png = m_folder + "/colour.png";
    const std::string jpeg = m_folder + "/photo.jpg";
    const std::string bmp = m_folder + "/gray.bmp";
    WriteTiff(tiff);
    ASSERT_TRUE(ColourPicture(20, 10).save(QString::fromStdString(png)));
    ASSERT_TRUE(ColourPicture(32, 24).save(QString::fromStdString(jpeg), "JPEG", 90));
    // No resolution is set on this picture, unlike those from ColourPicture.
    QImage gray(12, 6, QImage::Format_Grayscale8);
    for (int y = 0; y < 6; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            gray.setPixel(x, y, qRgb(Level(x, y), Level(x, y), Level(x, y)));
        }
    }
    ASSERT_TRUE(gray.save(QString::fromStdString(bmp)));

    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    // Pages follow the order of the files: the TIFF gives pages 0 to 2, then PNG, JPEG and BMP
    // give 3, 4 and 5.
    ASSERT_TRUE(dsm.ChooseFilesAndWait({tiff, png, jpeg, bmp}));
    // An ASSERT, since the checks below index up to page 5.
    ASSERT_EQ(dsm.m_pages.size(), 6u);
    testsupport::SaveScreenshot(window->grab().toImage(), "dsm-image-files");
    EXPECT_EQ(window->findChild<QListWidget*>(td::kThumbnailList)->count(), 6);
    EXPECT_EQ(window->findChild<QLabel*>(td::kFaultText)->text(), "");

    struct Expected
    {
        int width;
        int height;
        int bits;
        int dpi;
    };
    // Bits are per pixel, so colour is 24. A dpi of 0 means the resolution is not checked, as for
    // the BMP.
    const Expected expected[] = {{37, 20, 1, 300}, {30, 10, 8, 200}, {16, 8, 24, 300},
                                 {20, 10, 24, 150}, {32, 24, 24, 150}, {12, 6, 8, 0}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE("page " + std::to_string(i));
        const auto& page = dsm.m_pages[i];
        EXPECT_EQ(page.Width(), expected[i].width);
        EXPECT_EQ(page.Height(), expected[i].height);
        EXPECT_EQ(page.Bits(), expected[i].bits);
        if (expected[i].dpi != 0)
        {
            EXPECT_EQ(page.info.XResolution.Whole, expected[i].dpi);
        }
    }
    // JPEG loses detail, so the Colour rule no longer holds exactly; Qt's decoding of the same
    // file is the reference instead.
    const QImage decodedJpeg = QImage(QString::fromStdString(jpeg)).convertToFormat(QImage::Format_RGB32);
    // Mismatches over all 2208 pixels are summed into one number, so a shifted image gives one
    // failure instead of hundreds.
    int differences = 0;
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 37; ++x)
        {
            // A line art page is read as 0 for black and 255 for white, the opposite of the stored
            // bits, where black is 1.
            differences += dsm.m_pages[0].Samples(x, y)[0] != (Black(x, y) ? 0 : 255);
        }
    }
    for (int y = 0; y < 10; ++y)
    {
        for (int x = 0; x < 30; ++x)
        {
            differences += dsm.m_pages[1].Samples(x, y)[0] != Level(x, y);
        }
    }
    // Comparing whole vectors checks the number of samples and their order as well as the values.
    auto rgb = [](QRgb c) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                                         static_cast<std::uint8_t>(qBlue(c))};
    };
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            differences += dsm.m_pages[2].Samples(x, y) != rgb(Colour(x, y));
        }
    }
    for (int y = 0; y < 10; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            differences += dsm.m_pages[3].Samples(x, y) != rgb(Colour(x, y));
        }
    }
    for (int y = 0; y < 24; ++y)
    {
        for (int x = 0; x < 32; ++x)
        {
            // A JPEG's pixels are what its decoder gives.
            differences += dsm.m_pages[4].Samples(x, y) != rgb(decodedJpeg.pixel(x, y));
        }
    }
    for (int y = 0; y < 6; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            differences += dsm.m_pages[5].Samples(x, y)[0] != Level(x, y);
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST_F(DsmImageFiles, AFileThatIsNoPictureIsNamedAndThePagesBeforeItKept)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    const std::string png = m_folder + "/good.png";
    const std::string bad = m_folder + "/notes.png";
    const std::string after = m_folder + "/after.png";
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(png)));
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(after)));
    // The name ends in .png but the content is text, so the extension alone cannot get it
    // accepted.
    std::ofstream(bad) << "shopping list, not a picture\n";
    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait({png, bad, after}));
    // after.png is a good picture, yet only the first page arrives: the source stops at the file
    // it cannot read.
    EXPECT_EQ(dsm.m_pages.size(), 1u);
    const std::string fault = window->findChild<QLabel*>(td::kFaultText)->text().toStdString();
    // The message has to give the reason, the file's name and what became of the earlier page;
    // each is searched for separately, so the wording around them may change.
    EXPECT_NE(fault.find("not a picture this source can read"), std::string::npos) << fault;
    EXPECT_NE(fault.find("notes.png"), std::string::npos) << fault;
    EXPECT_NE(fault.find("The page scanned before it is kept."), std::string::npos) << fault;
}

TEST_F(DsmImageFiles, ATiffThatClaimsAGiganticPageIsRefusedBeforeAnythingIsAllocated)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    const std::string huge = m_folder + "/huge.tif";
    {
        // A directory of 30000 x 30000 pixels (3.6 GB as a raster) and a single byte of data.
        TIFF* tif = TIFFOpen(huge.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 30000);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30000);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Makes the whole page one strip, so the single byte written below stands for all of its
        // data.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 30000);
        std::uint8_t byte = 0;
        // A raw write stores the byte without encoding it, so the file stays tiny while its
        // directory claims the full size.
        TIFFWriteRawStrip(tif, 0, &byte, 1);
        // Closing also writes the directory, so it has to happen before the source opens the file.
        TIFFClose(tif);
    }
    const std::string png = m_folder + "/before.png";
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(png)));
    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    // The good picture goes first, so there is a page that must survive the refusal.
    ASSERT_TRUE(dsm.ChooseFilesAndWait({png, huge}));
    EXPECT_EQ(dsm.m_pages.size(), 1u);
    const std::string fault = window->findChild<QLabel*>(td::kFaultText)->text().toStdString();
    // The complaint is about the claimed size, not about missing data, so the dimensions are
    // judged before the strip is decoded.
    EXPECT_NE(fault.find("huge.tif: a page is larger than"), std::string::npos) << fault;
}

TEST_F(DsmImageFiles, WithoutItsWindowTheSourceHasNothingToDeliver)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.OpenSource(td::kImageFilesSourceName), TWRC_SUCCESS);
    // Asking for no window leaves no way to choose files, so enabling has to fail.
    EXPECT_EQ(dsm.Enable(false), TWRC_FAILURE);
    // Read straight after the failure, because in TWAIN a condition code describes the latest
    // failed call.
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_OPERATIONERROR);
    // Still open and usable with its window.
    EXPECT_EQ(dsm.Enable(true), TWRC_SUCCESS);
}

} // namespace
