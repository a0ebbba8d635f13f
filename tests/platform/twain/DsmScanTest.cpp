// Scanning through the manager module from SANE's test backend, driven as the link
// drives it: feeder batches, the device's faults with the pages before them kept, the
// three kinds of pages against what scanimage gets from the same device, the
// settings the window offers, and Cancel.
#include "DsmDriver.h"
#include "GuiTest.h"
#include "SaneTestBackend.h"

#include "platform/twain/dsm/DsmTestDrive.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace
{

namespace td = dsm::testdrive;
using testsupport::DsmDriver;
using testsupport::SaneSettings;
using testsupport::SaneTestBackend;

// Each test sets up a SANE test device with chosen options, opens the source's window through the
// driver, picks settings in its boxes, scans, and compares the pages handed over with what the
// window shows. The backend has to exist before the driver opens the window, and settings have to
// be chosen before the scan starts. Pages collect in the driver's m_pages, while thumbnails, fault
// text and status are read from the window, so both ends of a transfer are checked. For pixel
// comparisons, scanimage first fetches a reference page from the same kind of device, and a small
// PNM reader makes it addressable by pixel.
class DsmScan : public testsupport::DsmTest
{
protected:
    // The default of -1 is TWAIN's way of asking for as many pages as there are; a positive count
    // caps the batch.
    static QWidget* OpenScanner(DsmDriver& dsm, TW_INT16 transferCount = -1)
    {
        return dsm.OpenScannerWindow(transferCount);
    }
    static bool Choose(QWidget* window, const char* box, const char* text)
    {
        return testsupport::ChooseInBox(window, box, text);
    }

    // A box that is not found gives an empty list, so the comparison with the expected entries
    // fails instead of the test crashing on a null pointer.
    static QStringList Items(QWidget* window, const char* box)
    {
        QStringList items;
        auto* combo = window->findChild<QComboBox*>(box);
        for (int i = 0; combo != nullptr && i < combo->count(); ++i)
        {
            items << combo->itemText(i);
        }
        return items;
    }

    static std::string Fault(QWidget* window) { return testsupport::FaultText(window); }
    static int Thumbnails(QWidget* window) { return testsupport::ThumbnailCount(window); }
};

TEST_F(DsmScan, AFeederIsScannedUntilItIsEmpty)
{
    // Declared before the driver and therefore destroyed after it, so the device outlasts the
    // session that uses it. The other tests keep this order too.
    SaneTestBackend sane;
    DsmDriver dsm;
    QWidget* window = OpenScanner(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Document feeder"));
    ASSERT_TRUE(Choose(window, td::kResolutionBox, "75"));
    ASSERT_TRUE(dsm.ScanAndWait());
    EXPECT_EQ(dsm.m_pages.size(), 10u);
    EXPECT_EQ(Thumbnails(window), 10);
    EXPECT_EQ(Fault(window), "") << "an empty feeder after the first page is no fault";
    EXPECT_EQ(window->findChild<QLabel*>(td::kStatusText)->text(), "10 pages scanned.");
    for (const auto& page : dsm.m_pages)
    {
        // No mode is chosen here, so this also pins the window's default: 8 bits per pixel.
        EXPECT_EQ(page.Bits(), 8);
        EXPECT_EQ(page.info.ImageWidth, page.Width());
        EXPECT_EQ(page.info.ImageLength, page.Height());
        EXPECT_EQ(page.info.XResolution.Whole, 75);
        // The bitmap header counts pixels per metre: 75 / 0.0254 = 2952.76, rounded to 2953.
        EXPECT_EQ(page.header.biXPelsPerMeter, 2953);
    }
    // The source stays enabled for the next batch.
    EXPECT_TRUE(window->findChild<QPushButton*>(td::kScanButton)->isEnabled());
}

TEST_F(DsmScan, TheTransferCountLimitsABatch)
{
    SaneTestBackend sane;
    DsmDriver dsm;
    // The feeder holds ten pages, as the test above shows, so stopping at four can only come from
    // the count.
    QWidget* window = OpenScanner(dsm, 4);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Document feeder"));
    ASSERT_TRUE(dsm.ScanAndWait());
    EXPECT_EQ(dsm.m_pages.size(), 4u);
    EXPECT_EQ(Thumbnails(window), 4);
}

TEST_F(DsmScan, DeviceFaultsAreShownAndThePagesBeforeThemKept)
{
    struct Case
    {
        const char* status;
        int beforePage;
        std::size_t pages;
        std::vector<std::string> words; // empty: no fault
    };
    // The page count equals beforePage throughout, since a fault must not cost a page already
    // delivered. SANE_STATUS_NO_DOCS stands here twice: before the first page it is a fault the
    // user must hear about, after four pages it is just the normal end of the feeder.
    const Case cases[] = {
        {"SANE_STATUS_JAMMED", 3, 3, {"jammed", "take out the jammed sheet", "The 3 pages scanned before it are kept."}},
        {"SANE_STATUS_IO_ERROR", 2, 2, {"stopped answering", "cable and power", "The 2 pages"}},
        {"SANE_STATUS_COVER_OPEN", 1, 1, {"cover is open", "Close it", "The page scanned before it is kept."}},
        {"SANE_STATUS_NO_DOCS", 0, 0, {"no paper in the document feeder", "Put the pages in the feeder"}},
        {"SANE_STATUS_NO_DOCS", 4, 4, {}},
        {"SANE_STATUS_DEVICE_BUSY", 0, 0, {"busy with another program", "Wait until it is free"}},
        {"SANE_STATUS_ACCESS_DENIED", 0, 0, {"not allowed to use this scanner", "administrator"}},
        {"SANE_STATUS_NO_MEM", 5, 5, {"out of memory", "lower resolution"}},
    };
    SaneTestBackend sane;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.status) + " before page " + std::to_string(c.beforePage));
        // A fresh driver for each case, so m_pages and the thumbnails count this case's pages
        // alone, while the backend is shared by the whole loop.
        DsmDriver dsm;
        QWidget* window = OpenScanner(dsm);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Document feeder"));
        // The fault is armed after the window is open and the feeder chosen, but before the scan,
        // so it strikes during the batch and not while the device is being opened.
        testsupport::SetOptionAfterPages("read-return-value", c.status, c.beforePage);
        ASSERT_TRUE(dsm.ScanAndWait());
        EXPECT_EQ(dsm.m_pages.size(), c.pages);
        EXPECT_EQ(static_cast<std::size_t>(Thumbnails(window)), c.pages);
        const std::string fault = Fault(window);
        if (c.words.empty())
        {
            EXPECT_EQ(fault, "");
        }
        for (const std::string& words : c.words)
        {
            EXPECT_NE(fault.find(words), std::string::npos) << fault;
        }
        // The window is ready for another try.
        EXPECT_TRUE(window->findChild<QPushButton*>(td::kScanButton)->isEnabled());
        // The page number is part of the name because one status occurs in two cases, whose
        // pictures would otherwise overwrite each other.
        testsupport::SaveScreenshot(window->grab().toImage(),
                                    "dsm-fault-" + std::string(c.status) + "-" + std::to_string(c.beforePage));
    }
}

// A page that scanimage gets from the same device with the same options.
struct Pnm
{
    char kind = 0; // '4' bitmap (1 = black), '5' gray, '6' colour
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;

    // Returns one value for bitmap and gray, three for colour, in the same form as the driver's
    // page.Samples, so the two vectors compare directly. Coordinates are not checked; callers must
    // have compared the sizes first.
    std::vector<std::uint8_t> Samples(int x, int y) const
    {
        if (kind == '4')
        {
            // Bitmap rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
            const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
            // The leftmost pixel is the highest bit. For x = 10 that is byte 1 of the row, shifted
            // right by 7 - 2 = 5.
            const bool black = (data[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
            // PNM bitmaps use 1 for black, so the bit is turned into a brightness: 0 for black,
            // 255 for white.
            return {static_cast<std::uint8_t>(black ? 0 : 255)};
        }
        const std::size_t channels = kind == '6' ? 3 : 1;
        const std::uint8_t* p = data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * channels;
        return std::vector<std::uint8_t>(p, p + channels);
    }
};

// Runs scanimage to completion and reads the file it wrote. Every failure noticed here comes back
// as kind 0, which the callers catch by asserting the expected kind before they touch the pixels.
Pnm ScanImage(const std::string& arguments, const std::string& path)
{
    const std::string command = "scanimage -d test:0 " + arguments + " --format=pnm > '" + path + "' 2>/dev/null";
    Pnm pnm;
    if (std::system(command.c_str()) != 0)
    {
        return pnm;
    }
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    file >> magic;
    // The second character of the magic is the kind, so "P6" gives '6'.
    pnm.kind = magic.size() == 2 ? magic[1] : 0;
    auto number = [&file] {
        std::string token;
        // A token starting with # opens a comment; the rest of that line is dropped and the next
        // token tried.
        while (file >> token && token[0] == '#')
        {
            std::getline(file, token);
        }
        return std::stoi(token);
    };
    pnm.width = number();
    pnm.height = number();
    // Gray and colour headers carry a third number, the largest sample value, which bitmaps lack.
    // It has to be consumed, or it would be taken for pixel data.
    if (pnm.kind != '4')
    {
        number();
    }
    // Exactly one whitespace byte separates header and pixels. Skipping more would swallow pixels
    // whose values happen to look like whitespace.
    file.get();
    const std::size_t channels = pnm.kind == '6' ? 3 : 1;
    // For 10 by 3 pixels this is 2 * 3 = 6 bytes as a bitmap, 30 as gray and 90 as colour.
    const std::size_t bytes = pnm.kind == '4' ? (static_cast<std::size_t>(pnm.width) + 7) / 8 * static_cast<std::size_t>(pnm.height)
                                             : static_cast<std::size_t>(pnm.width) * static_cast<std::size_t>(pnm.height) * channels;
    pnm.data.resize(bytes);
    file.read(reinterpret_cast<char*>(pnm.data.data()), static_cast<std::streamsize>(bytes));
    // A truncated file counts as a failure, so no test compares against rows that were never read.
    if (static_cast<std::size_t>(file.gcount()) != bytes)
    {
        pnm.kind = 0;
    }
    return pnm;
}

TEST_F(DsmScan, LineArtGrayAndColourArriveAsSaneDeliveredThem)
{
    struct Case
    {
        const char* mode;
        const char* scanimageMode;
        int bits;
        TW_INT16 pixelType;
        char pnmKind;
    };
    const Case cases[] = {
        {"Black and white", "--mode Gray --depth 1", 1, TWPT_BW, '4'},
        {"Gray", "--mode Gray --depth 8", 8, TWPT_GRAY, '5'},
        {"Colour", "--mode Color --depth 8", 24, TWPT_RGB, '6'},
    };
    SaneTestBackend sane(SaneSettings{{"test-picture", "\"Color pattern\""}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // The 210 by 297 mm area and 75 dpi match the A4 and 75 chosen in the window below; the
        // two pages are comparable only while these agree.
        const Pnm expected = ScanImage(std::string(c.scanimageMode) +
                                           " --resolution 75 --source Flatbed -l 0 -t 0 -x 210 -y 297",
                                       m_folder + "/reference.pnm");
        ASSERT_EQ(expected.kind, c.pnmKind);
        DsmDriver dsm;
        QWidget* window = OpenScanner(dsm);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Choose(window, td::kModeBox, c.mode));
        ASSERT_TRUE(Choose(window, td::kResolutionBox, "75"));
        ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Flatbed"));
        ASSERT_TRUE(Choose(window, td::kScanAreaBox, "A4"));
        ASSERT_TRUE(dsm.ScanAndWait());
        ASSERT_EQ(dsm.m_pages.size(), 1u) << "the flatbed gives one page per Scan";
        const auto& page = dsm.m_pages[0];
        EXPECT_EQ(page.Bits(), c.bits);
        EXPECT_EQ(page.info.BitsPerPixel, c.bits);
        EXPECT_EQ(page.info.PixelType, c.pixelType);
        // Both sizes are asserted, not just expected, because the loops below index the reference
        // by the page's coordinates.
        ASSERT_EQ(page.Width(), expected.width);
        ASSERT_EQ(page.Height(), expected.height);
        // Differing pixels are counted, so a wrong page gives one failure and not one for each
        // pixel.
        int differences = 0;
        std::set<std::vector<std::uint8_t>> colours;
        for (int y = 0; y < page.Height(); ++y)
        {
            for (int x = 0; x < page.Width(); ++x)
            {
                const auto samples = page.Samples(x, y);
                colours.insert(samples);
                differences += samples != expected.Samples(x, y);
            }
        }
        EXPECT_EQ(differences, 0);
        EXPECT_GT(colours.size(), 1u) << "the colour pattern is no blank page";
        if (c.bits == 1)
        {
            EXPECT_EQ(page.PaletteEntry(0).rgbRed, 0) << "a 0 bit is black";
        }

        testsupport::SaveScreenshot(window->grab().toImage(), std::string("dsm-mode-") + c.mode);
        // The thumbnail shows the page: only colours of the page, and more than one.
        auto* item = window->findChild<QListWidget*>(td::kThumbnailList)->item(0);
        ASSERT_NE(item, nullptr);
        const QImage thumbnail = item->data(Qt::UserRole).value<QImage>();
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 160);
        std::set<QRgb> shown;
        for (int y = 0; y < thumbnail.height(); ++y)
        {
            for (int x = 0; x < thumbnail.width(); ++x)
            {
                // Masks off the alpha byte, so that only red, green and blue tell colours apart.
                shown.insert(thumbnail.pixel(x, y) & 0xFFFFFFu);
            }
        }
        EXPECT_GT(shown.size(), 1u);
        for (QRgb rgb : shown)
        {
            // The vector must have the length the page's samples have, three for colour and one
            // otherwise, or the lookup could never match. A thumbnail that blended neighbours
            // would fail: black and white averaged give about 127, which a bitmap page does not
            // contain.
            const std::vector<std::uint8_t> asPage =
                c.bits == 24 ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(qRed(rgb)),
                                                         static_cast<std::uint8_t>(qGreen(rgb)),
                                                         static_cast<std::uint8_t>(qBlue(rgb))}
                             : std::vector<std::uint8_t>{static_cast<std::uint8_t>(qRed(rgb))};
            EXPECT_TRUE(colours.count(asPage)) << std::hex << rgb;
        }
    }
}

// Quirks of real backends that the test backend can play: lines padded beyond their
// pixels (bytes_per_line larger than the pixels need; scanimage itself writes such pages
// sheared, so the reference is the same page without the padding) and a hand scanner
// that does not know the page's length before the end (lines = -1).
TEST_F(DsmScan, PaddedLinesAndAnUnknownLengthUseWhatSaneReports)
{
    struct Case
    {
        const char* what;
        SaneSettings reference; // the device for scanimage
        SaneSettings device;    // the device for the module
        const char* scanimageArguments;
        int pixelsLost;
    };
    const Case cases[] = {
        {"lines padded by 7 pixels", SaneSettings{{"test-picture", "\"Color pattern\""}},
         SaneSettings{{"ppl-loss", "7"}, {"test-picture", "\"Color pattern\""}},
         "--mode Color --depth 8 --resolution 75 --source Flatbed -l 0 -t 0 -x 210 -y 297", 7},
        {"a hand scanner", SaneSettings{{"hand-scanner", "true"}, {"test-picture", "\"Grid\""}},
         SaneSettings{{"hand-scanner", "true"}, {"test-picture", "\"Grid\""}},
         "--mode Color --depth 8 --resolution 75 --source Flatbed --hand-scanner=yes", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pnm expected;
        {
            // The inner scope ends the reference device before the module's own is set up, so the
            // two configurations never overlap.
            SaneTestBackend reference(c.reference);
            expected = ScanImage(c.scanimageArguments, m_folder + "/reference.pnm");
        }
        ASSERT_EQ(expected.kind, '6');
        SaneTestBackend sane(c.device);
        DsmDriver dsm;
        QWidget* window = OpenScanner(dsm);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Choose(window, td::kModeBox, "Colour"));
        ASSERT_TRUE(Choose(window, td::kResolutionBox, "75"));
        ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Flatbed"));
        // Unlike the choices above, this result is not asserted: a window without A4 carries on,
        // and the size checks decide.
        Choose(window, td::kScanAreaBox, "A4");
        ASSERT_TRUE(dsm.ScanAndWait());
        ASSERT_EQ(dsm.m_pages.size(), 1u);
        const auto& page = dsm.m_pages[0];
        // The padded page is 7 pixels narrower than its reference. Columns are compared at the
        // same x, so the missing pixels must be those at the right edge.
        ASSERT_EQ(page.Width(), expected.width - c.pixelsLost);
        ASSERT_EQ(page.Height(), expected.height);
        int differences = 0;
        for (int y = 0; y < page.Height(); ++y)
        {
            for (int x = 0; x < page.Width(); ++x)
            {
                differences += page.Samples(x, y) != expected.Samples(x, y);
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(DsmScan, TheWindowOffersOnlyWhatTheDeviceTakes)
{
    // Resolutions in steps of 40 from 50: the common values snapped onto that grid.
    SaneTestBackend sane(SaneSettings{{"resolution_min", "50.0"}, {"resolution_quant", "40.0"}, {"resolution", "90.0"}});
    DsmDriver dsm;
    QWidget* window = OpenScanner(dsm);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Items(window, td::kModeBox), (QStringList{"Black and white", "Gray", "Colour"}));
    EXPECT_EQ(Items(window, td::kPaperSourceBox), (QStringList{"Flatbed", "Document feeder"}));
    EXPECT_EQ(Items(window, td::kScanAreaBox), (QStringList{"A4", "Letter", "Legal", "Whole scan area"}));
    const QStringList resolutions = Items(window, td::kResolutionBox);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(resolutions.isEmpty());
    for (const QString& dpi : resolutions)
    {
        // On the grid 50, 90, 130 and so on: 90 leaves (90 - 50) % 40 = 0, whereas an unsnapped 75
        // would leave 25.
        EXPECT_EQ((dpi.toInt() - 50) % 40, 0) << dpi.toStdString();
    }
    // The chosen one is the one the page carries.
    ASSERT_TRUE(Choose(window, td::kResolutionBox, "90"));
    ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Flatbed"));
    ASSERT_TRUE(Choose(window, td::kScanAreaBox, "Letter"));
    ASSERT_TRUE(dsm.ScanAndWait());
    ASSERT_EQ(dsm.m_pages.size(), 1u);
    EXPECT_EQ(dsm.m_pages[0].info.XResolution.Whole, 90);
    // Letter is 215.9 mm wide; the device's millimetre steps give 216 mm at 90 dpi.
    EXPECT_NEAR(dsm.m_pages[0].Width(), 216 * 90 / 25.4, 2.0);
}

TEST_F(DsmScan, AScannerWithASmallGlassOffersOnlyItsWholeArea)
{
    // A4 is 210 mm wide and Letter and Legal 215.9 mm, all beyond the 200 mm maximum, so no paper
    // size fits.
    SaneTestBackend sane(SaneSettings{{"geometry_max", "200.0"}, {"br_x", "80.0"}, {"br_y", "100.0"}});
    DsmDriver dsm;
    QWidget* window = OpenScanner(dsm);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Items(window, td::kScanAreaBox), (QStringList{"Whole scan area"}));
}

TEST_F(DsmScan, CancelStopsTheBatchAndKeepsThePagesScanned)
{
    // Slow pages, so that Cancel comes in the middle of the batch.
    SaneTestBackend sane(SaneSettings{{"read-delay", "true"}, {"read-delay-duration", "20000"}});
    DsmDriver dsm;
    QWidget* window = OpenScanner(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Document feeder"));
    window->findChild<QPushButton*>(td::kScanButton)->click();
    // Waits for the first page, so that Cancel meets a running batch with something to keep.
    ASSERT_TRUE(dsm.RunUntil([&] { return !dsm.m_pages.empty(); }, 30000));
    window->findChild<QPushButton*>(td::kCancelButton)->click();
    ASSERT_TRUE(dsm.RunUntil([&] { return !dsm.BatchRunning(); }, 30000));
    // The condition never holds, so this just keeps events running for a while; a page arriving
    // late would show up in the counts below.
    dsm.RunUntil([] { return false; }, 200);
    EXPECT_GE(dsm.m_pages.size(), 1u);
    // Fewer than the feeder's ten pages shows that Cancel ended the batch and not an empty feeder.
    EXPECT_LT(dsm.m_pages.size(), 10u);
    EXPECT_EQ(static_cast<std::size_t>(Thumbnails(window)), dsm.m_pages.size());
    EXPECT_EQ(Fault(window), "");
    // Only the ending is compared, since the number of pages scanned before Cancel depends on
    // timing.
    EXPECT_TRUE(window->findChild<QLabel*>(td::kStatusText)->text().endsWith("Stopped."));
}

TEST_F(DsmScan, DisablingDuringABatchStopsItAndTheSourceScansAgainLater)
{
    SaneTestBackend sane(SaneSettings{{"read-delay", "true"}, {"read-delay-duration", "20000"}});
    DsmDriver dsm;
    QWidget* window = OpenScanner(dsm);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Document feeder"));
    window->findChild<QPushButton*>(td::kScanButton)->click();
    ASSERT_TRUE(dsm.RunUntil([&] { return !dsm.m_pages.empty(); }, 30000));
    ASSERT_EQ(dsm.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(DsmDriver::SourceWindow(), nullptr);
    // The count is taken after Disable returns, so pages delivered up to then are allowed and only
    // later ones fail the check.
    const std::size_t before = dsm.m_pages.size();
    dsm.RunUntil([] { return false; }, 300);
    EXPECT_EQ(dsm.m_pages.size(), before) << "nothing arrives from a disabled source";

    ASSERT_EQ(dsm.Enable(true), TWRC_SUCCESS);
    // Disabling took the old window away, so the pointer has to be fetched again before it is
    // used.
    window = DsmDriver::SourceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Thumbnails(window), 0) << "a new session starts with no pages";
    ASSERT_TRUE(Choose(window, td::kPaperSourceBox, "Flatbed"));
    ASSERT_TRUE(dsm.ScanAndWait());
    // The driver keeps its pages across sessions while the window starts from zero, so one flatbed
    // page adds one to the earlier count.
    EXPECT_EQ(dsm.m_pages.size(), before + 1);
}

} // namespace
