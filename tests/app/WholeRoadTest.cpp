// The whole wizard, run as a person runs it: a new project, pages scanned, converted to a
// PDF in the project folder, burned onto the virtual recorder, Finish with the defaults;
// then a second run continues the project. Everything the program keeps afterwards is
// read back with the standard tools: the project file, the PDFs (qpdf, pdfimages) and
// the filed disc images (isoinfo, xorriso).
#include "DibBuilder.h"
#include "DiscChecks.h"
#include "GuiTest.h"

#include "app/CWizardSheet.h"
#include "burnui/BurnRunGate.h"
#include "platform/fs/Paths.h"
#include "platform/memory/GlobalMemory.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CBitmap.h"
#include "platform/ui/qt/CFileDialog.h"
#include "resource.h"
#include "state/WizardState.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

namespace fs = std::filesystem;
using disc_checks::ExtractJoliet;
using disc_checks::JolietFiles;
using disc_checks::Md5CheckPasses;
using disc_checks::Output;
using disc_checks::Quoted;
using disc_checks::ReadFile;
using disc_checks::VolumeId;
using testing_dib::Dib;

enum Page
{
    Welcome,
    ProjectName,
    Scanner,
    Burn,
    Finish
};

constexpr const char* kProject = "TESTPROJ";

// A page of every kind the scanners deliver: gray and colour.
std::vector<Dib> ScannedPages(int count, int seed)
{
    std::vector<Dib> pages;
    for (int i = 0; i < count; ++i)
    {
        const bool colour = (i + seed) % 2 == 1;
        Dib page = testing_dib::Pattern(colour ? 24 : 8, static_cast<std::uint32_t>(120 + 8 * i + seed),
                                        static_cast<std::uint32_t>(90 + 4 * i),
                                        colour ? std::vector<RGBQUAD>{} : testing_dib::GrayRamp());
        // 150 dots per inch.
        page.ppmX = page.ppmY = 5906;
        pages.push_back(std::move(page));
    }
    return pages;
}

// The images of a PDF as pdfimages writes them losslessly (PNG), in page order.
std::vector<QImage> PdfImages(const fs::path& pdf, const fs::path& scratch)
{
    fs::create_directories(scratch);
    const std::string prefix = (scratch / "img").string();
    Output("pdfimages -png " + Quoted(pdf.string()) + " " + Quoted(prefix));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scratch))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<QImage> images;
    for (const fs::path& file : files)
        images.emplace_back(QString::fromStdString(file.string()));
    return images;
}

void ExpectSamePixels(const QImage& image, const Dib& page)
{
    ASSERT_EQ(image.width(), static_cast<int>(page.width));
    ASSERT_EQ(image.height(), static_cast<int>(page.height));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    int different = 0;
    for (std::uint32_t y = 0; y < page.height; ++y)
        for (std::uint32_t x = 0; x < page.width; ++x)
        {
            const QRgb pixel = rgb.pixel(static_cast<int>(x), static_cast<int>(y));
            const testing_dib::Rgb expected = page.Colour(std::size_t{y} * page.width + x);
            if (qRed(pixel) != expected.r || qGreen(pixel) != expected.g ||
                qBlue(pixel) != expected.b)
                ++different;
        }
    EXPECT_EQ(different, 0);
}

class WholeRoad : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        m_images = fs::path(m_folder) / "Disc Images";
        setenv("LEDGERLY_REGISTRY", LEDGERLY_BUILD_DIR "/registry.ini", 1);
        setenv("LEDGERLY_DISC_IMAGES", m_images.c_str(), 1);
        StartAsANewProcess();
        m_previousBoxHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return IDYES;
            });
        m_previousFileHook = ui::qt::SetFileDialogHook(
            [this](const CFileDialog&) -> std::optional<std::string> { return m_savePath; });
        m_previousStartHook = platform::shell::SetStartProgramHook(
            [this](const std::string& executable, const std::vector<std::string>& arguments)
            {
                m_started.push_back(executable);
                EXPECT_TRUE(arguments.empty());
                return pid_t{4343};
            });
    }

    void TearDown() override
    {
        if (m_sheet)
            m_sheet->PressButton(PSBTN_CANCEL);
        m_sheet.reset();
        testsupport::Pump();
        ui::SetMessageBoxHook(m_previousBoxHook);
        ui::qt::SetFileDialogHook(m_previousFileHook);
        platform::shell::SetStartProgramHook(m_previousStartHook);
        unsetenv("LEDGERLY_DISC_IMAGES");
        unsetenv("LEDGERLY_REGISTRY");
        StartAsANewProcess();
        GuiTest::TearDown();
    }

    // A new instance starts with a fresh wizard state.
    static void StartAsANewProcess()
    {
        g_wizardState.m_nProjectSize = 0;
        g_wizardState.m_strProjectName.clear();
        g_wizardState.m_documents.clear();
        g_wizardState.m_strEngineText.clear();
        g_wizardState.m_strDriveList.clear();
        g_wizardState.m_hBurnPage = nullptr;
        g_szBurnDrive[0] = '\0';
        g_bSimulate = 0;
    }

    QPushButton* SheetButton(int id) const
    {
        return qobject_cast<QPushButton*>(m_sheet->GetDlgItem(id)->GetWidget());
    }

    void Click(QWidget* widget)
    {
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton);
        testsupport::Pump();
    }

    QWidget* PageControl(CPropertyPageEx& page, int id) const
    {
        return page.GetDlgItem(id)->GetWidget();
    }

    // Welcome, then the project name typed on the second page.
    void StartWizard(const std::string& project)
    {
        m_watermark.LoadBitmap(IDB_WATERMARK);
        m_header.LoadBitmap(IDB_HEADER);
        m_sheet =
            std::make_unique<CWizardSheet>("Wizard", nullptr, 0, m_watermark, nullptr, m_header);
        m_sheet->SetWizardMode();
        ASSERT_TRUE(m_sheet->Create());
        testsupport::Pump();
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), ProjectName);
        auto* box = qobject_cast<QComboBox*>(m_sheet->m_pageProjectName.m_cbProject.GetWidget());
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), QString::fromStdString(project));
        testsupport::Pump();
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), Scanner);
    }

    // The pages reach the scanner page as a source delivers them, one bitmap each.
    void Scan(const std::vector<Dib>& pages)
    {
        CScannerPage& scanner = m_sheet->m_pageScanner;
        for (const Dib& page : pages)
        {
            TW_IMAGEINFO info{};
            info.ImageWidth = static_cast<TW_INT32>(page.width);
            info.ImageLength = static_cast<TW_INT32>(page.height);
            info.BitsPerPixel = static_cast<TW_INT16>(page.bits);
            HGLOBAL bitmap = page.Pack();
            scanner.OnImageReceived(bitmap, info);
            GlobalFree(bitmap);
        }
        testsupport::Pump();
    }

    // "Convert to PDF" into the project folder; returns the document's path.
    fs::path Convert(const std::string& name)
    {
        const fs::path document = fs::path(m_folder) / kProject / name;
        m_savePath = document.string();
        Click(PageControl(m_sheet->m_pageScanner, IDC_CONVERT_PDF));
        return document;
    }

    // Next to the burn page, Burn onto the virtual recorder, wait for the end.
    void BurnOntoTheVirtualRecorder()
    {
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), Burn);
        CBurnCDPage& burn = m_sheet->m_pageBurn;
        ASSERT_EQ(burn.m_cbDrive.GetWindowText(), "Virtual CD Recorder (Disc Images)");
        Click(PageControl(burn, IDC_BURN));
        QElapsedTimer timer;
        timer.start();
        while (BurnRunGate::Instance().InProgress() && timer.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        testsupport::Pump();
        ASSERT_FALSE(BurnRunGate::Instance().InProgress());
        EXPECT_EQ(testsupport::OfferedWizardButtons(*m_sheet), PSWIZB_BACK | PSWIZB_NEXT);
        EXPECT_EQ(burn.m_strStatus, "PHASE: Done write");
    }

    // Next to the finish page and Finish with its defaults (keep, start again).
    void FinishWithTheDefaults()
    {
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), Finish);
        Click(SheetButton(ID_WIZFINISH));
        ASSERT_TRUE(m_sheet->IsEnded());
        EXPECT_EQ(m_sheet->GetResult(), ID_WIZFINISH);
        m_sheet.reset();
        testsupport::Pump();
    }

    void ExpectDocument(const fs::path& pdf, const std::vector<Dib>& pages, const std::string& tag)
    {
        SCOPED_TRACE(pdf.string());
        ASSERT_TRUE(fs::exists(pdf));
        EXPECT_EQ(std::system(("qpdf --check " + Quoted(pdf.string()) + " >/dev/null").c_str()), 0);
        EXPECT_EQ(Output("qpdf --show-npages " + Quoted(pdf.string())),
                  std::to_string(pages.size()) + "\n");
        const std::vector<QImage> images = PdfImages(pdf, fs::path(m_folder) / ("pdfimages-" + tag));
        ASSERT_EQ(images.size(), pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
        {
            SCOPED_TRACE(i);
            ExpectSamePixels(images[i], pages[i]);
        }
    }

    void ExpectDisc(const fs::path& image, const std::vector<fs::path>& documents)
    {
        SCOPED_TRACE(image.string());
        ASSERT_TRUE(fs::exists(image));
        EXPECT_EQ(VolumeId(image), kProject);
        std::vector<std::string> expected;
        for (const fs::path& document : documents)
            expected.push_back("/" + document.filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(JolietFiles(image), expected);
        for (const fs::path& document : documents)
            EXPECT_EQ(ExtractJoliet(image, "/" + document.filename().string()), ReadFile(document))
                << document;
        std::string report;
        EXPECT_TRUE(Md5CheckPasses(image, &report)) << report;
    }

    fs::path m_images;
    CBitmap m_watermark;
    CBitmap m_header;
    std::unique_ptr<CWizardSheet> m_sheet;
    std::vector<std::string> m_boxes;
    std::optional<std::string> m_savePath;
    std::vector<std::string> m_started;
    ui::MessageBoxHandler m_previousBoxHook;
    ui::qt::FileDialogHook m_previousFileHook;
    platform::shell::StartProgramHook m_previousStartHook;
};

TEST_F(WholeRoad, FromANewProjectToTheDiscAndOnInASecondRun)
{
    // First run: a new project.
    StartWizard(kProject);
    EXPECT_TRUE(fs::is_directory(kProject));
    const std::vector<Dib> firstPages = ScannedPages(4, 0);
    Scan(firstPages);
    const fs::path first = Convert("first.pdf");
    ExpectDocument(first, firstPages, "first");
    const std::uint32_t firstSize = static_cast<std::uint32_t>(fs::file_size(first));
    EXPECT_EQ(g_wizardState.m_nProjectSize, firstSize);
    BurnOntoTheVirtualRecorder();
    FinishWithTheDefaults();

    EXPECT_EQ(ReadFile(std::string(kProject) + ".prj"),
              std::to_string(firstSize) + "\r\n" + first.string() + "\r\n");
    ExpectDisc(m_images / "TESTPROJ.iso", {first});
    // A new instance was asked for, of the program itself.
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0], platform::fs::ModulePath());
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();

    // Second run, as the new instance: the project is continued.
    StartAsANewProcess();
    StartWizard(kProject);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "The project already exist.\nDo you want to add new PDF to this project?");
    EXPECT_EQ(g_wizardState.m_nProjectSize, firstSize);
    const std::vector<Dib> secondPages = ScannedPages(3, 1);
    Scan(secondPages);
    const fs::path second = Convert("second.pdf");
    ExpectDocument(second, secondPages, "second");
    const std::uint32_t secondSize = static_cast<std::uint32_t>(fs::file_size(second));
    EXPECT_EQ(g_wizardState.m_nProjectSize, firstSize + secondSize);
    BurnOntoTheVirtualRecorder();
    FinishWithTheDefaults();

    // The project file keeps the earlier run's document before this run's.
    EXPECT_EQ(ReadFile(std::string(kProject) + ".prj"),
              std::to_string(firstSize + secondSize) + "\r\n" + first.string() + "\r\n" +
                  second.string() + "\r\n");
    // The second disc holds both documents; the first disc is as it was.
    ExpectDisc(m_images / "TESTPROJ (2).iso", {first, second});
    ExpectDisc(m_images / "TESTPROJ.iso", {first});
    EXPECT_EQ(m_started.size(), 2u);
}

} // namespace
