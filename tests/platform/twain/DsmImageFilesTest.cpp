// The "Image Files" source: the person's chosen files become pages, one per TIFF
// directory and one per PNG, JPEG or BMP file, with their pixels and resolution.
#include "DsmDriver.h"
#include "GuiTest.h"
#include "SaneTestBackend.h"

#include "platform/pdflib/ForeignTiffs.h"
#include "platform/twain/dsm/DsmTestDrive.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <tiffio.h>

#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace
{

namespace td = dsm::testdrive;
using testsupport::DsmDriver;

// Pixel rules of the pictures written below.
std::uint8_t Level(int x, int y)
{
    // The sum wraps at 256, so neighbouring pixels differ sharply and a shifted row or column
    // shows up. Level(7, 0) is 259 & 0xFF = 3, after Level(6, 0) = 222.
    return static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF);
}
bool Black(int x, int y)
{
    // Integer division makes blocks 3 pixels wide and 2 high that alternate like a chessboard. (0,
    // 0) gives 0 and is black, (3, 0) gives 1 and is white, (3, 2) gives 2 and is black again.
    return ((x / 3) + (y / 2)) % 2 == 0;
}
QRgb Colour(int x, int y)
{
    // Each channel follows another direction: red changes with x, green with y, blue with both.
    // Swapped channels or mirrored rows therefore change the picture. The masks wrap the values:
    // at x = 7 red is 280 & 0xFF = 24.
    return qRgb((x * 40) & 0xFF, (y * 60) & 0xFF, ((x + y) * 25) & 0xFF);
}

// Three directories: line art 37 x 20 at 300 dpi, gray 30 x 10 at 200 dpi, RGB 16 x 8
// at 118.11 pixels per centimetre (300 dpi).
void WriteTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // ASSERT_NE returns from the function it stands in, which is why WriteTiff returns void. It
    // ends only WriteTiff; the calling test goes on to its next statement.
    ASSERT_NE(tif, nullptr);
    // Sets the tags of the directory being built. It has to run before that directory's first
    // scanline, because libtiff fixes the layout and the codec when writing starts.
    auto start = [tif](int width, int height, int bits, int samples, int photometric, float resolution, int unit) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // CCITT Group 4 can code only 1-bit data, so the gray and colour directories use deflate.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
        // One strip holds the whole page.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    };
    // With MINISWHITE a 0 bit is white, so the loop below sets bits for the black pixels only.
    start(37, 20, 1, 1, PHOTOMETRIC_MINISWHITE, 300.0f, RESUNIT_INCH);
    for (int y = 0; y < 20; ++y)
    {
        // 37 pixels need (37 + 7) / 8 = 5 bytes, and the last 3 bits are padding. The array is
        // cleared anew for each row, so pixels that are not set stay white.
        std::uint8_t row[5] = {};
        for (int x = 0; x < 37; ++x)
        {
            if (Black(x, y))
            {
                // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 1 and
                // the mask is 0x80 >> 2 = 0x20.
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        // Rows must go out from top to bottom, since a compressed strip cannot be filled in any
        // other order.
        TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0);
    }
    // Finishes this page and begins an empty directory. The tags do not carry over, so start() is
    // called again for the next page.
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
    // 118.11 per centimetre times 2.54 is 299.9994 per inch. The first test expects the whole
    // number 300, so cutting off the fraction instead of rounding would fail there.
    start(16, 8, 8, 3, PHOTOMETRIC_RGB, 118.11f, RESUNIT_CENTIMETER);
    for (int y = 0; y < 8; ++y)
    {
        // 16 pixels of 3 bytes each, red, green and blue side by side as PLANARCONFIG_CONTIG wants
        // them.
        std::uint8_t row[48];
        for (int x = 0; x < 16; ++x)
        {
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
    // 150 dpi is 5905.5 dots per metre. The upper neighbour is needed: 5906 * 0.0254 is 150.01,
    // whose whole part is 150, while 5905 would give 149.99.
    image.setDotsPerMeterX(5906); // 150 dpi
    image.setDotsPerMeterY(5906);
    return image;
}

// Fixture of all tests here. It adds the opening steps to the base fixture; each test writes its
// files into m_folder first and lets the source read them afterwards.
class DsmImageFiles : public testsupport::DsmTest
{
protected:
    // Opens the manager, then the source, then enables the source with its window. The || chain
    // stops at the first step that fails, and the result is then nullptr, so callers check it
    // before they use the window.
    QWidget* OpenImageFiles(DsmDriver& dsm)
    {
        if (dsm.OpenManager() != TWRC_SUCCESS || dsm.OpenSource(td::kImageFilesSourceName) != TWRC_SUCCESS ||
            dsm.Enable(true) != TWRC_SUCCESS)
        {
            return nullptr;
        }
        return DsmDriver::SourceWindow();
    }
};

// Writes one file of each kind, has the source read them in one go, and compares size, depth,
// resolution and pixels of each page with the rules that drew them.
TEST_F(DsmImageFiles, EveryTiffDirectoryAndEveryPictureBecomesAPage)
{
    // Declared before the DsmDriver, so it is destroyed after it and is there for the driver's
    // whole life. The other tests keep the same order.
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    const std::string tiff = m_folder + "/three pages.tif";
    const std::string png = m_folder + "/colour.png";
    const std::string jpeg = m_folder + "/photo.jpg";
    const std::string bmp = m_folder + "/gray.bmp";
    WriteTiff(tiff);
    ASSERT_TRUE(ColourPicture(20, 10).save(QString::fromStdString(png)));
    ASSERT_TRUE(ColourPicture(32, 24).save(QString::fromStdString(jpeg), "JPEG", 90));
    QImage gray(12, 6, QImage::Format_Grayscale8);
    for (int y = 0; y < 6; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            // Three equal channels have exactly that value as their gray, so no rounding comes
            // between Level and the stored pixel.
            gray.setPixel(x, y, qRgb(Level(x, y), Level(x, y), Level(x, y)));
        }
    }
    ASSERT_TRUE(gray.save(QString::fromStdString(bmp)));

    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    // Pages are expected in the order of the files: 0 to 2 are the TIFF's directories, 3 the PNG,
    // 4 the JPEG and 5 the BMP. The tables and loops below rely on these indices.
    ASSERT_TRUE(dsm.ChooseFilesAndWait({tiff, png, jpeg, bmp}));
    // Asserted, not just expected, because the code below indexes m_pages up to 5.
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
    // Bits are counted per pixel over all samples, so RGB is 24. A dpi of 0 marks a page whose
    // resolution is not compared: the gray BMP was saved without setting one.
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
    const QImage decodedJpeg = QImage(QString::fromStdString(jpeg)).convertToFormat(QImage::Format_RGB32);
    // Counts the pixels that differ on all six pages, so that a broken page gives one failure with
    // a number instead of hundreds of messages.
    int differences = 0;
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 37; ++x)
        {
            // The file stores black as a 1 bit, but Samples is expected to give 0 for black and
            // 255 for white. The comparison is evaluated before +=, so each wrong pixel adds 1.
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
    // Gives the three samples as a vector. Comparing whole vectors also counts a pixel that comes
    // with a different number of samples.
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

// Palette pictures keep their exact pixels in the smallest kind that holds them: line
// art when only black and white are used, gray when only grays, else colour.
TEST_F(DsmImageFiles, PalettePicturesBecomeTheSmallestKindThatHoldsTheirPixels)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    // Entry 0 is black, 1 white, 2 a colour and 3 a gray. The rows below name their colours by
    // these indices, and the expected pixels are looked up in the same table.
    const QVector<QRgb> table = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 40), qRgb(128, 128, 128)};
    // The expected depth follows from the entries that the pixels use, not from the table: all
    // four entries are in each file's palette, yet the first row must come out as 1 bit.
    const struct
    {
        const char* name;
        std::vector<int> entries; // the palette entries the pixels use, in turn
        int bits;
    } rows[] = {
        {"black-white", {0, 1}, 1},
        {"grays", {0, 1, 3}, 8},
        {"colours", {0, 2, 3}, 24},
    };
    constexpr int kWidth = 13;
    constexpr int kHeight = 7;
    auto entryAt = [](const std::vector<int>& entries, int x, int y) {
        // With two entries this is a chessboard: (0, 0) gives 0 and (1, 0) gives 3 % 2 = 1. With
        // three entries x * 3 drops out of the remainder and each row has one entry, y % 3. The
        // height must therefore be at least 3 for all three to occur.
        return entries[static_cast<std::size_t>(x * 3 + y) % entries.size()];
    };
    std::vector<std::string> files;
    // Runs parallel to files: for each file the entries its pixels use and the expected bits per
    // pixel. Whoever adds a file must add its pair at the same position.
    std::vector<std::pair<std::vector<int>, int>> wanted;
    for (const auto& row : rows)
    {
        // A palette TIFF, and a PNG with the same palette.
        files.push_back(m_folder + "/" + row.name + ".tif");
        TIFF* tif = TIFFOpen(files.back().c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // An 8-bit palette has 2^8 = 256 entries in each channel, and libtiff reads that many
        // through each pointer. Entries after the fourth stay 0 and no pixel uses them.
        std::vector<std::uint16_t> red(256), green(256), blue(256);
        for (int i = 0; i < table.size(); ++i)
        {
            // TIFF palettes hold 16-bit values. The factor 257 repeats the byte in both halves, so
            // 255 becomes 65535 and 200 becomes 51400 (0xC8C8), and the high byte gives back the
            // exact 8-bit value.
            red[i] = static_cast<std::uint16_t>(qRed(table[i]) * 257);
            green[i] = static_cast<std::uint16_t>(qGreen(table[i]) * 257);
            blue[i] = static_cast<std::uint16_t>(qBlue(table[i]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        for (int y = 0; y < kHeight; ++y)
        {
            std::vector<std::uint8_t> line(kWidth);
            for (int x = 0; x < kWidth; ++x)
                line[x] = static_cast<std::uint8_t>(entryAt(row.entries, x, y));
            ASSERT_EQ(TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0), 1);
        }
        // Closing writes the directory as well as the data, so the file is complete only from here
        // on.
        TIFFClose(tif);
        wanted.emplace_back(row.entries, row.bits);

        files.push_back(m_folder + "/" + row.name + ".png");
        QImage indexed(kWidth, kHeight, QImage::Format_Indexed8);
        // The table has to be there before the pixels: in an indexed image setPixel takes an index
        // and refuses one outside the table.
        indexed.setColorTable(table);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                indexed.setPixel(x, y, static_cast<uint>(entryAt(row.entries, x, y)));
        ASSERT_TRUE(indexed.save(QString::fromStdString(files.back()), "PNG"));
        wanted.emplace_back(row.entries, row.bits);
    }
    // A 1-bit picture whose two colours are no black and white.
    files.push_back(m_folder + "/two-colours.png");
    QImage mono(kWidth, kHeight, QImage::Format_Mono);
    // Bit 0 stands for the colour and bit 1 for the gray of the table above. The file has 1 bit
    // per pixel, yet the page is expected in 24, since line art could not hold these two.
    mono.setColorTable({table[2], table[3]});
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            mono.setPixel(x, y, static_cast<uint>(entryAt({0, 1}, x, y)));
    ASSERT_TRUE(mono.save(QString::fromStdString(files.back()), "PNG"));
    // The pixels were drawn with indices {0, 1} into the picture's own two colours. {2, 3} are the
    // same colours in the common table, at the same positions, so entryAt picks the matching one.
    wanted.emplace_back(std::vector<int>{2, 3}, 24);

    DsmDriver dsm;
    ASSERT_NE(OpenImageFiles(dsm), nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait(files));
    ASSERT_EQ(dsm.m_pages.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        const auto& page = dsm.m_pages[i];
        EXPECT_EQ(page.Bits(), wanted[i].second);
        int differences = 0;
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                const QRgb want = table[entryAt(wanted[i].first, x, y)];
                const std::vector<std::uint8_t> got = page.Samples(x, y);
                // A page with one sample per pixel is compared by red alone. That suffices for
                // black, white and gray, whose three channels are equal.
                const std::vector<std::uint8_t> expected =
                    got.size() == 1 ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(qRed(want))}
                                    : std::vector<std::uint8_t>{static_cast<std::uint8_t>(qRed(want)),
                                                                static_cast<std::uint8_t>(qGreen(want)),
                                                                static_cast<std::uint8_t>(qBlue(want))};
                differences += got != expected;
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

using testing_tiff::Rgb;

// Brings gray and colour samples to one form, so that a test can compare a page without knowing
// its depth. A single sample is used for all three channels; otherwise there must be at least
// three.
Rgb RgbOf(const std::vector<std::uint8_t>& samples)
{
    return samples.size() == 1 ? Rgb{samples[0], samples[0], samples[0]} : Rgb{samples[0], samples[1], samples[2]};
}

// 20 x 10: a red square where the left half is transparent, blue on the right, and a
// column of half-covering black between.
QImage TransparentPicture(QImage::Format format)
{
    QImage image(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            // The transparent pixels keep red beneath an alpha of 0. A reader that merely drops
            // the alpha would show red where the paper should be white.
            image.setPixel(x, y, x < 9 ? qRgba(255, 0, 0, 0) : x == 9 ? qRgba(0, 0, 0, 128) : qRgb(0, 0, 255));
        }
    }
    if (format == QImage::Format_Indexed8)
    {
        // A palette with a transparent entry (tRNS): no half-covering pixels.
        QImage indexed(20, 10, QImage::Format_Indexed8);
        // Entry 0 is again red with alpha 0. Here it also covers column 9, which has half-covering
        // black in the other form of the picture.
        indexed.setColorTable({qRgba(255, 0, 0, 0), qRgb(0, 0, 255)});
        for (int y = 0; y < 10; ++y)
        {
            for (int x = 0; x < 20; ++x)
            {
                indexed.setPixel(x, y, x < 10 ? 0 : 1);
            }
        }
        return indexed;
    }
    return format == QImage::Format_ARGB32 ? image : image.convertToFormat(format);
}

// What a person sees of TransparentPicture printed on white paper.
Rgb TransparentSeen(int x, bool palette)
{
    // In the palette picture column 9 belongs to the transparent half, so the paper shows there
    // too.
    if (x < 9 || (palette && x == 9))
    {
        return {255, 255, 255};
    }
    // Black with alpha 128 lets 255 - 128 = 127 parts of the white through.
    return x == 9 ? Rgb{127, 127, 127} : Rgb{0, 0, 255};
}

// Reads TIFFs, PNGs and a BMP with transparency and compares each pixel with what would be seen on
// white paper.
TEST_F(DsmImageFiles, TransparentPicturesLieOnWhite)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    std::vector<std::string> files;
    for (const auto& [name, layout] : testing_tiff::TransparentLayouts())
    {
        files.push_back(m_folder + "/" + name + ".tif");
        ASSERT_TRUE(testing_tiff::Write(files.back(), layout)) << name;
    }
    // Files before this index are TIFFs in the order of TransparentLayouts(), the later ones show
    // TransparentPicture. The comparison below chooses its expected colours by this border.
    const std::size_t tiffs = files.size();
    const struct
    {
        const char* name;
        QImage::Format format;
        const char* type;
    } pictures[] = {{"rgba.png", QImage::Format_ARGB32, "PNG"},
                    {"gray-alpha.png", QImage::Format_ARGB32, "PNG"},
                    {"palette-trns.png", QImage::Format_Indexed8, "PNG"}};
    for (const auto& picture : pictures)
    {
        files.push_back(m_folder + "/" + picture.name);
        QImage image = TransparentPicture(picture.format);
        ASSERT_TRUE(image.save(QString::fromStdString(files.back()), picture.type)) << picture.name;
    }
    // A 32-bit BMP with its alpha mask, as image editors write it.
    files.push_back(m_folder + "/rgba.bmp");
    // Made from rgba.png, which the loop above must have saved already. The test needs
    // ImageMagick's convert on the machine; the single quotes keep a path with spaces together.
    const std::string convert = "convert '" + m_folder + "/rgba.png' -define bmp:format=bmp4 '" + files.back() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;

    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait(files));
    ASSERT_EQ(dsm.m_pages.size(), files.size());
    EXPECT_EQ(window->findChild<QLabel*>(td::kFaultText)->text(), "");
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        const auto& page = dsm.m_pages[i];
        int worst = 0;
        for (int y = 0; y < page.Height(); ++y)
        {
            for (int x = 0; x < page.Width(); ++x)
            {
                // A TIFF's expected colour comes from its own layout at the same index. For the
                // others the word "palette" in the path decides about column 9, so a palette
                // picture has to carry it in its name.
                const Rgb want = i < tiffs ? testing_tiff::OnWhite(testing_tiff::TransparentLayouts()[i].second,
                                                                    static_cast<std::uint32_t>(x),
                                                                    static_cast<std::uint32_t>(y))
                                           : TransparentSeen(x, files[i].find("palette") != std::string::npos);
                const Rgb got = RgbOf(page.Samples(x, y));
                // Keeps the largest distance found in any channel of any pixel of the page.
                worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            }
        }
        // One step is allowed for rounding, as half-covering black may come out as 127 or 128.
        EXPECT_LE(worst, 1) << "the hidden parts show, or the paper is not white";
    }
    // Index 2 is the third entry of TransparentLayouts(), so this line depends on the order of
    // that list.
    EXPECT_EQ(dsm.m_pages[2].Bits(), 8) << "gray with alpha stays gray";
}

// Puts an EXIF block with only the orientation tag right after the JPEG's start.
bool WithExifOrientation(const std::string& path, std::uint16_t orientation)
{
    const std::string jpeg = testing_tiff::ReadFile(path);
    // "Exif", a little-endian TIFF header, one directory entry: 0x0112 SHORT 1 value.
    std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    // The low byte of the value, as the block is little-endian. One byte is enough for the
    // orientations 1 to 8.
    exif += static_cast<char>(orientation);
    exif += std::string(7, '\0'); // the value's padding and no next directory
    // A JPEG segment's length counts its own two bytes but not the marker. The block has 24 + 1 +
    // 7 = 32 bytes, so the length is 34.
    const std::size_t length = exif.size() + 2;
    // The length is written high byte first, 00 22 for 34, unlike the little-endian values inside
    // the block.
    const std::string segment =
        std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + exif;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The first two bytes are the start-of-image marker, which must stay in front; the rest of the
    // picture follows the new segment unchanged.
    out << jpeg.substr(0, 2) << segment << jpeg.substr(2);
    // Flushing before the state is read makes a failed write return false, where it would
    // otherwise surface only in the destructor.
    return static_cast<bool>(out.flush());
}

// Writes one small TIFF for each entry of kSeen and one JPEG with an EXIF orientation, then checks
// that the pages arrive upright.
TEST_F(DsmImageFiles, EveryOrientationIsAppliedAndAJpegsToo)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    std::vector<std::string> files;
    for (const testing_tiff::Seen& seen : testing_tiff::kSeen)
    {
        files.push_back(m_folder + "/orientation " + std::to_string(seen.orientation) + ".tif");
        ASSERT_TRUE(testing_tiff::WriteOriented(files.back(), seen.orientation));
    }
    // A photo stored on its side: 64 x 32, red on the left, blue on the right, to be
    // turned a quarter clockwise (EXIF orientation 6).
    QImage side(64, 32, QImage::Format_RGB32);
    // The painter is a temporary that ends with the statement, so no painter is still active on
    // the image when it is saved.
    QPainter(&side).fillRect(0, 0, 32, 32, Qt::red);
    QPainter(&side).fillRect(32, 0, 32, 32, Qt::blue);
    files.push_back(m_folder + "/side.jpg");
    ASSERT_TRUE(side.save(QString::fromStdString(files.back()), "JPEG", 95));
    // Comes after the save, because it rewrites the finished file with the tag added.
    ASSERT_TRUE(WithExifOrientation(files.back(), 6));

    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait(files));
    ASSERT_EQ(dsm.m_pages.size(), files.size());
    for (std::size_t i = 0; i < std::size(testing_tiff::kSeen); ++i)
    {
        // The TIFFs were written in the order of kSeen, so the same index finds a page and its
        // expected picture.
        const testing_tiff::Seen& seen = testing_tiff::kSeen[i];
        SCOPED_TRACE("orientation " + std::to_string(seen.orientation));
        const auto& page = dsm.m_pages[i];
        // Wrong sides end the test here, before the loops ask for pixels outside the page.
        ASSERT_EQ(page.Width(), seen.width);
        ASSERT_EQ(page.Height(), seen.height);
        for (int y = 0; y < seen.height; ++y)
        {
            for (int x = 0; x < seen.width; ++x)
            {
                EXPECT_EQ(RgbOf(page.Samples(x, y)), testing_tiff::SeenPixel(seen, x, y)) << x << "," << y;
            }
        }
        // The resolutions go with the sides.
        EXPECT_EQ(page.info.XResolution.Whole, seen.width == 3 ? 100 : 200);
        // A page 3 pixels wide has 100 dpi across and 200 down. For an orientation that swaps the
        // sides, the two values swap as well.
        EXPECT_EQ(page.info.YResolution.Whole, seen.width == 3 ? 200 : 100);
    }
    const auto& photo = dsm.m_pages.back();
    // The stored 64 x 32 has become 32 x 64. A quarter turn clockwise brings the left side, red,
    // to the top.
    ASSERT_EQ(photo.Width(), 32);
    ASSERT_EQ(photo.Height(), 64);
    // Rows 8 and 56 lie well inside their halves, away from the border at row 32 where JPEG blurs
    // the colours. The wide limits below allow for its loss elsewhere.
    const Rgb top = RgbOf(photo.Samples(16, 8));
    const Rgb bottom = RgbOf(photo.Samples(16, 56));
    EXPECT_TRUE(top.r > 200 && top.b < 60) << "red at the top";
    EXPECT_TRUE(bottom.b > 200 && bottom.r < 60) << "blue at the bottom";
}

// Mixes unreadable files with good ones. Each damaged file must be named in the fault text and
// give no page, while the good files around it are still read.
TEST_F(DsmImageFiles, DamagedFilesAreNamedAndLeftOutAndTheOthersRead)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    using testing_tiff::Layout;
    const Layout deflate{.width = 300, .height = 200, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK};
    Layout lzw = deflate;
    lzw.compression = COMPRESSION_LZW;
    const Layout g4{.width = 300,
                    .height = 200,
                    .samples = 1,
                    .bits = 1,
                    .photometric = PHOTOMETRIC_MINISWHITE,
                    .compression = COMPRESSION_CCITTFAX4};
    Layout jpeg{.width = 300, .height = 200, .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG};
    Layout strips = deflate;
    strips.compression = COMPRESSION_NONE;
    // 200 rows in strips of 10 make 20 strips, so a file cut to half its size has lost part of
    // what its directory promised.
    strips.rowsPerStrip = 10;
    const struct
    {
        const char* name;
        // Writes the file at the given path and then damages it. The && keeps that order and
        // passes on a failure of either step, so the test stops if its own input could not be
        // made.
        std::function<bool(const std::string&)> make;
    } damaged[] = {
        {"deflate.tif", [&](const std::string& p) { return testing_tiff::Write(p, deflate) && testing_tiff::DamageStrip(p); }},
        {"lzw.tif", [&](const std::string& p) { return testing_tiff::Write(p, lzw) && testing_tiff::DamageStrip(p); }},
        {"g4.tif", [&](const std::string& p) { return testing_tiff::Write(p, g4) && testing_tiff::DamageStrip(p, 0, 64); }},
        {"jpeg.tif", [&](const std::string& p) { return testing_tiff::Write(p, jpeg) && testing_tiff::DamageStrip(p, 0, 64); }},
        {"cut short.tif",
         [&](const std::string& p)
         { return testing_tiff::Write(p, strips) && testing_tiff::CutShort(p, testing_tiff::ReadFile(p).size() / 2); }},
        // A few bytes that declare a page of 256 MB or of 600 million pixels.
        {"16384 square.tif",
         [](const std::string& p) { return testing_tiff::WriteClaim(p, 16384, 16384, COMPRESSION_ADOBE_DEFLATE, 4); }},
        {"24494 square.tif",
         [](const std::string& p) { return testing_tiff::WriteClaim(p, 24494, 24494, COMPRESSION_ADOBE_DEFLATE, 8); }},
        {"cut short.jpg",
         [](const std::string& p)
         {
             return ColourPicture(200, 150).save(QString::fromStdString(p), "JPEG", 90) &&
                    testing_tiff::CutShort(p, testing_tiff::ReadFile(p).size() * 2 / 3);
         }},
    };
    std::vector<std::string> files;
    for (const auto& file : damaged)
    {
        // A good picture goes before each damaged file and one more after the last. A reader that
        // stopped at a fault, or lost the page before it, would deliver too few pages.
        files.push_back(m_folder + "/good before " + file.name + ".png");
        ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(files.back())));
        files.push_back(m_folder + "/" + file.name);
        ASSERT_TRUE(file.make(files.back())) << file.name;
    }
    files.push_back(m_folder + "/last.png");
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(files.back())));

    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait(files));
    // Eight damaged files have eight good ones before them and one at the end, which makes 9
    // pages.
    EXPECT_EQ(dsm.m_pages.size(), std::size(damaged) + 1) << "every good file, none of the damaged";
    for (const auto& page : dsm.m_pages)
    {
        // Only the good pictures are 8 pixels wide, so a page from a damaged file would be noticed
        // even if the count were right.
        EXPECT_EQ(page.Width(), 8);
    }
    const std::string fault = window->findChild<QLabel*>(td::kFaultText)->text().toStdString();
    EXPECT_NE(fault.find("the pages of the other files are kept"), std::string::npos) << fault;
    for (const auto& file : damaged)
    {
        // The slash and the colon tie the match to the damaged file itself: "/deflate.tif: " does
        // not occur in "/good before deflate.tif.png".
        EXPECT_NE(fault.find(std::string("/") + file.name + ": "), std::string::npos) << file.name << "\n" << fault;
    }
    EXPECT_NE(fault.find("24494 x 24494 pixels, more than the file's data can hold"), std::string::npos) << fault;
}

TEST_F(DsmImageFiles, AFileThatIsNoPictureIsNamedAndThePagesBeforeItKept)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    const std::string png = m_folder + "/good.png";
    const std::string bad = m_folder + "/notes.png";
    const std::string after = m_folder + "/after.png";
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(png)));
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(after)));
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the source opens the file. The .png ending makes it look like a picture by name only.
    std::ofstream(bad) << "shopping list, not a picture\n";
    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait({png, bad, after}));
    EXPECT_EQ(dsm.m_pages.size(), 2u) << "the file after it is read all the same";
    const std::string fault = window->findChild<QLabel*>(td::kFaultText)->text().toStdString();
    EXPECT_NE(fault.find("not a picture this source can read"), std::string::npos) << fault;
    EXPECT_NE(fault.find("notes.png"), std::string::npos) << fault;
    EXPECT_NE(fault.find("the pages of the other files are kept"), std::string::npos) << fault;
}

// The page count and the fault text show the refusal; the good file chosen before it must still
// give its page.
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
        // All rows belong to strip 0, so the single strip written below is the only one that the
        // directory describes.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 30000);
        std::uint8_t byte = 0;
        // A raw strip is stored as it is, without a check against the size that the tags imply.
        // This is how one byte can stand for the whole page.
        TIFFWriteRawStrip(tif, 0, &byte, 1);
        TIFFClose(tif);
    }
    const std::string png = m_folder + "/before.png";
    ASSERT_TRUE(ColourPicture(8, 8).save(QString::fromStdString(png)));
    DsmDriver dsm;
    QWidget* window = OpenImageFiles(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dsm.ChooseFilesAndWait({png, huge}));
    EXPECT_EQ(dsm.m_pages.size(), 1u);
    const std::string fault = window->findChild<QLabel*>(td::kFaultText)->text().toStdString();
    EXPECT_NE(fault.find("huge.tif: a page"), std::string::npos) << fault;
}

// The files are chosen in the source's window. Enabling the source without it has to fail, and
// must not leave the source unusable.
TEST_F(DsmImageFiles, WithoutItsWindowTheSourceHasNothingToDeliver)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    DsmDriver dsm;
    // The steps are spelled out because OpenImageFiles would enable the source with its window at
    // once.
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.OpenSource(td::kImageFilesSourceName), TWRC_SUCCESS);
    EXPECT_EQ(dsm.Enable(false), TWRC_FAILURE);
    // Asked straight after the failed call, since a TWAIN condition code describes the last
    // failure. Another call in between could replace it.
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_OPERATIONERROR);
    // Still open and usable with its window.
    EXPECT_EQ(dsm.Enable(true), TWRC_SUCCESS);
}

} // namespace
