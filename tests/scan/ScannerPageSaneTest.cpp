// The scanner page with our data source manager module and SANE's test backend, driven
// as a person drives it: the page's buttons, the source's own window, the Save As PDF
// dialog. Page images are counted in the private temporary folder; the PDF's pixels
// are compared with what scanimage reads from the same device with the same options.
#include "FileSizeLimit.h"
#include "GuiTest.h"
#include "PdfInspect.h"
#include "platform/pdflib/PdfACheck.h"
#include "SaneTestBackend.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/Paths.h"
#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CFileDialog.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "resource.h"
#include "scan/CScannerPage.h"
#include "state/WizardState.h"
#include "support/Recognition.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace
{

namespace fs = std::filesystem;
namespace td = dsm::testdrive;

// Drives the scanner page from a scan to a finished PDF, with SANE's test device as the scanner.
// The fixture points the environment at this module and the test backend, and Open builds a wizard
// around the page. SetUpScan then makes the choices in the source's window, Scan runs one batch
// there, and Convert turns the collected page images into a PDF. Hooks answer the message boxes
// and the file dialog, so nothing waits for a person. The page's m_nPageImages and the numbered
// files in the temporary folder are what the tests follow between these steps.
constexpr const char* kModule = LEDGERLY_BUILD_DIR "/libTWAIN_32.so";

// Runs the event loop until the condition holds or `ms` milliseconds passed.
bool WaitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition())
    {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from spinning and gives other threads time to run.
        QThread::msleep(2);
    }
    return true;
}

// Finds the window by its object name among the top-level widgets, since the test holds no pointer
// to it. A hidden window counts as absent and gives null.
QWidget* SourceWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == td::kSourceWindow && widget->isVisible())
            return widget;
    return nullptr;
}

template <typename T> T* Part(const char* name)
{
    QWidget* window = SourceWindow();
    return window != nullptr ? window->findChild<T*>(name) : nullptr;
}

// Selects an entry by its exact text. When the box or the entry is missing it returns false and
// leaves the selection alone.
bool Choose(const char* box, const QString& text)
{
    auto* combo = Part<QComboBox>(box);
    if (combo == nullptr)
        return false;
    const int index = combo->findText(text);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

class ScannerPageSane : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // One device, a small scan area so that pages are quick, the colour pattern as
        // its picture.
        m_sane = std::make_unique<testsupport::SaneTestBackend>(
            testsupport::SaneSettings{{"test-picture", "\"Color pattern\""},
                                      {"geometry_max", "40.0"},
                                      {"br_x", "40.0"},
                                      {"br_y", "40.0"}});
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
        testsupport::UseBuiltRecognition();
        setenv(kDsmModuleVariable, kModule, 1);
        g_wizardState.m_nProjectSize = 0;
        g_wizardState.m_strProjectName = "Taxes";
        g_wizardState.m_documents.clear();
        fs::create_directory("Taxes");
        m_previousBoxHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                return IDOK;
            });
        m_previousFileHook = ui::qt::SetFileDialogHook(
            [this](const CFileDialog&) -> std::optional<std::string> { return m_savePath; });
    }

    void TearDown() override
    {
        // The sheet was given plain pointers to the pages, so it goes first. The page follows
        // while the hooks, the module variable and the test backend are still in place, and the
        // pump lets remaining events run before those are removed.
        m_sheet.reset();
        m_page.reset();
        testsupport::Pump();
        ui::SetMessageBoxHook(m_previousBoxHook);
        ui::qt::SetFileDialogHook(m_previousFileHook);
        unsetenv(kDsmModuleVariable);
        m_sane.reset();
        unsetenv("XDG_CONFIG_HOME");
        g_wizardState.m_documents.clear();
        g_wizardState.m_strProjectName.clear();
        GuiTest::TearDown();
    }

    void Open()
    {
        m_page = std::make_unique<CScannerPage>();
        // The index 1 is the scanner page's place in the sheet: m_before is 0 and m_after is 2.
        m_sheet = std::make_unique<CPropertySheetEx>("Scan", nullptr, 1);
        m_sheet->AddPage(&m_before);
        m_sheet->AddPage(m_page.get());
        m_sheet->AddPage(&m_after);
        m_sheet->SetWizardMode();
        ASSERT_TRUE(m_sheet->Create());
        testsupport::Pump();
        ASSERT_TRUE(m_page->IsManagerOpen()) << "the module did not load or open";
    }

    void Press(int id)
    {
        QTest::mouseClick(qobject_cast<QPushButton*>(m_page->GetDlgItem(id)->GetWidget()),
                          Qt::LeftButton);
        testsupport::Pump();
    }

    // Opens the source's window with "Scan New Document" (once) and sets its choices.
    void SetUpScan(const QString& mode, const QString& paper)
    {
        if (SourceWindow() == nullptr)
            Press(IDC_SCAN_NEW);
        ASSERT_TRUE(testsupport::PumpUntil([] { return SourceWindow() != nullptr; }));
        ASSERT_TRUE(Choose(td::kModeBox, mode)) << mode.toStdString();
        ASSERT_TRUE(Choose(td::kPaperSourceBox, paper)) << paper.toStdString();
        ASSERT_TRUE(Choose(td::kScanAreaBox, "Whole scan area"));
        auto* resolution = Part<QComboBox>(td::kResolutionBox);
        ASSERT_NE(resolution, nullptr);
        ASSERT_TRUE(Choose(td::kResolutionBox, "75"))
            << "resolutions offered: " << resolution->count();
    }

    // Presses Scan in the source's window and waits until the batch is over and every
    // page it scanned has reached the page. Returns the batch's page count.
    std::uint32_t Scan()
    {
        auto* scan = Part<QPushButton>(td::kScanButton);
        auto* status = Part<QLabel>(td::kStatusText);
        EXPECT_NE(scan, nullptr);
        EXPECT_NE(status, nullptr);
        if (scan == nullptr || status == nullptr)
            return 0;
        const std::uint32_t before = m_page->m_nPageImages;
        status->clear();
        QTest::mouseClick(scan, Qt::LeftButton);
        std::uint32_t pages = 0;
        const bool over = WaitUntil(
            [&]
            {
                // "N pages scanned." once the batch is over.
                const QString text = status->text();
                if (!scan->isEnabled() || !text.contains("scanned."))
                    return false;
                pages = text.section(' ', 0, 0).toUInt();
                return m_page->m_nPageImages >= before + pages && m_page->PagesStored();
            },
            30000);
        EXPECT_TRUE(over) << "status: " << status->text().toStdString() << "; pages "
                          << m_page->m_nPageImages - before << "; fault: " << FaultText();
        testsupport::Pump();
        EXPECT_EQ(m_page->m_nPageImages, before + pages);
        return pages;
    }

    // The placeholder keeps a missing window or label apart from an empty fault text, so a
    // comparison with "" fails if the window has gone.
    std::string FaultText() const
    {
        auto* fault = Part<QLabel>(td::kFaultText);
        return fault != nullptr ? fault->text().toStdString() : std::string("(no window)");
    }

    fs::path TempFolder() const { return platform::fs::TempPath(); }
    std::vector<std::string> PageImages() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(TempFolder()))
            names.push_back(entry.path().filename().string());
        // Sorted by number, because as text "10.tif" would come before "2.tif". std::stoi reads
        // the leading digits and throws if there are none, so the folder may hold only numbered
        // files.
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b)
                  { return std::stoi(a) < std::stoi(b); });
        return names;
    }
    // Both ends are included: Numbered(0, 9) gives the ten names "0.tif" to "9.tif".
    static std::vector<std::string> Numbered(int first, int last)
    {
        std::vector<std::string> names;
        for (int i = first; i <= last; ++i)
            names.push_back(std::to_string(i) + ".tif");
        return names;
    }

    std::string Convert(const std::string& name)
    {
        // Set before the press, because the file dialog hook hands out this value during it. The
        // returned path is the one asked for; callers check that a sound file is there.
        m_savePath = (fs::current_path() / "Taxes" / name).string();
        Press(IDC_CONVERT_PDF);
        return *m_savePath;
    }

    std::unique_ptr<testsupport::SaneTestBackend> m_sane;
    // The pages are declared before m_sheet, so members destroyed in reverse order also let the
    // sheet go before its pages.
    CPropertyPageEx m_before{IDD_WELCOME};
    CPropertyPageEx m_after{IDD_FINISH};
    std::unique_ptr<CScannerPage> m_page;
    std::unique_ptr<CPropertySheetEx> m_sheet;
    std::vector<ui::MessageBoxRequest> m_boxes;
    std::optional<std::string> m_savePath;
    ui::MessageBoxHandler m_previousBoxHook;
    ui::qt::FileDialogHook m_previousFileHook;
};

TEST_F(ScannerPageSane, AFeederScanNumbersItsPagesAcrossScansUntilAConversion)
{
    Open();
    SetUpScan("Gray", "Document feeder");
    // The test backend's feeder runs empty after 10 sheets, and is full again then.
    EXPECT_EQ(Scan(), 10u);
    EXPECT_EQ(PageImages(), Numbered(0, 9));
    EXPECT_EQ(FaultText(), "");

    EXPECT_EQ(Scan(), 10u);
    // The second batch continues at 10.tif instead of writing over the first.
    EXPECT_EQ(PageImages(), Numbered(0, 19));

    const std::string pdf = Convert("feeder.pdf");
    ASSERT_TRUE(fs::is_regular_file(pdf));
    EXPECT_TRUE(testing_pdf::QpdfCheck(pdf));
    QPDF document;
    document.processFile(pdf.c_str());
    EXPECT_EQ(testing_pdf::Pages(document).size(), 20u);
    // Conversion uses up the page images, which is why the next batch starts again at 0.tif.
    EXPECT_TRUE(PageImages().empty());

    EXPECT_EQ(Scan(), 10u);
    EXPECT_EQ(PageImages(), Numbered(0, 9));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ScannerPageSane, AJamIsReportedAndThePagesBeforeItAreKept)
{
    // The test takes its own handle on the module to reach the function that plants a fault, and
    // keeps it until the page is gone.
    void* module = platform::dynlib::Load(kModule);
    ASSERT_NE(module, nullptr) << platform::dynlib::LastError();
    auto setOption = reinterpret_cast<td::DsmSetOptionAfterPagesProc>(
        platform::dynlib::FindSymbol(module, td::kSetOptionAfterPagesName));
    ASSERT_NE(setOption, nullptr);
    // The jam is planted after 3 pages, so the batch delivers 0.tif to 2.tif and then stops.
    setOption("read-return-value", "SANE_STATUS_JAMMED", 3);

    Open();
    SetUpScan("Gray", "Document feeder");
    EXPECT_EQ(Scan(), 3u);
    EXPECT_EQ(PageImages(), Numbered(0, 2));
    EXPECT_NE(FaultText().find("jam"), std::string::npos) << FaultText();
    // The fault is the source's to show; the page adds no box of its own.
    EXPECT_TRUE(m_boxes.empty());

    // The sheet taken out, the person scans on: the pages continue after the kept ones.
    setOption(nullptr, nullptr, 0);
    // With the planted fault dropped, the option is put back to its default from page 0, so the
    // next batch can read normally.
    setOption("read-return-value", "Default", 0);
    const std::uint32_t more = Scan();
    setOption(nullptr, nullptr, 0);
    EXPECT_GT(more, 0u);
    EXPECT_EQ(FaultText(), "");
    // How many sheets remain is left open. If 7 more came, the last name would be 2 + 7, or 9.tif.
    EXPECT_EQ(PageImages(), Numbered(0, static_cast<int>(2 + more)));
    // The page must be destroyed before the module it works with is unloaded. TearDown resets the
    // same pointers again, which does nothing once they are empty.
    m_sheet.reset();
    m_page.reset();
    platform::dynlib::Unload(module);
}

// A full temporary folder during a feeder scan: one message for the scan, once it has
// ended, naming every page in order with the system's reason.
TEST_F(ScannerPageSane, PagesAFullFolderCannotTakeAreToldInOneMessageForTheScan)
{
    Open();
    SetUpScan("Gray", "Document feeder");
    std::uint32_t pages = 0;
    {
        const testsupport::FileSizeLimit full(64);
        pages = Scan();
        EXPECT_TRUE(WaitUntil([this] { return !m_boxes.empty(); }, 10000));
    }
    testsupport::Pump();
    ASSERT_EQ(pages, 10u);
    ASSERT_EQ(m_boxes.size(), 1u);
    std::vector<std::string> lines;
    for (std::uint32_t i = 0; i < pages; ++i)
        lines.push_back(StoreFailureLine(i, m_page->PageImagePath(i), std::strerror(EFBIG)));
    EXPECT_EQ(m_boxes[0].text, StoreFailureText(lines));
    EXPECT_TRUE(PageImages().empty());
}

// Line art, gray and colour pages reach the PDF with the pixels the device delivered:
// pdfimages' decoding of the document against scanimage's reading of the same device
// with the same options.
TEST_F(ScannerPageSane, EveryModesPixelsReachThePdfUnchanged)
{
    struct Row
    {
        const char* mode;
        const char* scanimage;
        int bitsPerComponent;
        const char* colourSpace;
    };
    const Row rows[] = {
        {"Black and white", "--mode Gray --depth 1", 1, "/DeviceGray"},
        {"Gray", "--mode Gray --depth 8", 8, "/DeviceGray"},
        {"Colour", "--mode Color --depth 8", 8, "/DeviceRGB"},
    };
    Open();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        SetUpScan(row.mode, "Flatbed");
        ASSERT_EQ(Scan(), 1u);
        ASSERT_EQ(m_page->m_nPageImages, 1u);
        const std::string pdf = Convert(std::string(row.mode) + ".pdf");
        ASSERT_TRUE(testing_pdf::QpdfCheck(pdf));
        EXPECT_EQ(testing_pdf::PdfAViolations(pdf), std::vector<std::string>{});
        QPDF document;
        document.processFile(pdf.c_str());
        const std::vector<testing_pdf::PageInfo> pages = testing_pdf::Pages(document);
        ASSERT_EQ(pages.size(), 1u);
        QPDFObjectHandle image = pages[0].image;
        QPDFObjectHandle dict = image.getDict();
        EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), row.bitsPerComponent);
        EXPECT_EQ(dict.getKey("/ColorSpace").unparse(), row.colourSpace);
        // 75 dots per inch: the page is the image at that resolution.
        EXPECT_NEAR(pages[0].width,
                    static_cast<double>(dict.getKey("/Width").getIntValue()) * 72.0 / 75.0, 0.01);

        const QImage decoded = testing_pdf::DecodedImage(pdf, 1, m_folder);
        const std::string reference = m_folder + "/reference.png";
        const std::string command = std::string("scanimage -d test:0 ") + row.scanimage +
                                    " --resolution 75 -l 0 -t 0 -x 40 -y 40 --format=png -o '" +
                                    reference + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const QImage scanned(QString::fromStdString(reference));
        ASSERT_FALSE(decoded.isNull());
        ASSERT_FALSE(scanned.isNull());
        ASSERT_EQ(decoded.size(), scanned.size());
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB888),
                  scanned.convertToFormat(QImage::Format_RGB888));
    }
}

} // namespace
