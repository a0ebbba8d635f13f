// The whole wizard, run as a person runs it: a new project, pages scanned with the data
// source manager's "Image Files" source and with SANE's test backend (through the
// manager's own windows), converted to a PDF in the project folder, burned onto the
// virtual recorder, Finish with the defaults; then a second run continues the project.
// Everything the program keeps afterwards is read back with the standard tools: the
// project file, the PDFs (qpdf, pdfimages) and the filed disc images (isoinfo, xorriso).
#include "BuildRecorder.h"
#include "DiscChecks.h"
#include "GuiTest.h"
#include "SaneTestBackend.h"

#include "app/CWizardSheet.h"
#include "burn/DiscSetPlan.h"
#include "burnui/BurnRunGate.h"
#include "platform/fs/Paths.h"
#include "platform/pdflib/PdfACheck.h"
#include "platform/shell/Shell.h"
#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CBitmap.h"
#include "platform/ui/qt/CFileDialog.h"
#include "resource.h"
#include "state/WizardState.h"
#include "support/FileText.h"
#include "support/Recognition.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tiffio.h>

namespace
{

namespace fs = std::filesystem;
using disc_checks::ExtractJoliet;
using disc_checks::JolietFiles;
using disc_checks::Md5CheckPasses;
using disc_checks::Output;
using testsupport::ReadFile;
using testsupport::ShellQuoted;
using disc_checks::VolumeId;
namespace td = dsm::testdrive;

enum Page
{
    Welcome,
    ProjectName,
    Scanner,
    Burn,
    Finish
};

constexpr const char* kProject = "TESTPROJ";

// Image files of the kinds a person scans: a gray and a colour picture with structure.
QImage Picture(bool colour, int width, int height, int seed)
{
    QImage image(width, height, colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int v = (x * 7 + y * 3 + seed * 11 + (x * y) % 13) & 0xFF;
            image.setPixel(x, y, colour ? qRgb(v, (y * 5 + seed) & 0xFF, (x * 3) & 0xFF)
                                        : qRgb(v, v, v));
        }
    return image;
}

// A page image as the page stored it, read with libtiff.
QImage ReadTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    QImage image;
    if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    {
        image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
            {
                const std::uint32_t p = raster[std::size_t{y} * width + x];
                image.setPixel(static_cast<int>(x), static_cast<int>(y),
                               qRgb(static_cast<int>(TIFFGetR(p)), static_cast<int>(TIFFGetG(p)),
                                    static_cast<int>(TIFFGetB(p))));
            }
    }
    TIFFClose(tif);
    return image;
}

// How many pixels differ between two pictures of the same size (-1: other sizes).
int Differences(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int different = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (x.pixel(column, row) != y.pixel(column, row))
                ++different;
    return different;
}

// The images of a PDF as pdfimages writes them losslessly (PNG), in page order.
std::vector<QImage> PdfImages(const fs::path& pdf, const fs::path& scratch)
{
    fs::create_directories(scratch);
    const std::string prefix = (scratch / "img").string();
    Output("pdfimages -png " + ShellQuoted(pdf.string()) + " " + ShellQuoted(prefix));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scratch))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<QImage> images;
    for (const fs::path& file : files)
        images.emplace_back(QString::fromStdString(file.string()));
    return images;
}

class WholeRoad : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        m_images = fs::path(m_folder) / "Disc Images";
        m_recorder.emplace(m_images.string());
        // The build's data source manager; its own settings stay in the test's folder.
        setenv("LEDGERLY_TWAIN_DSM", LEDGERLY_BUILD_DIR "/libTWAIN_32.so", 1);
        testsupport::UseBuiltRecognition();
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
        m_sane.emplace();
        StartAsANewProcess();
        m_previousBoxHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return (request.type & MB_TYPEMASK) == MB_OKCANCEL ? IDOK : IDYES;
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
        testsupport::Pump();
        ui::SetMessageBoxHook(m_previousBoxHook);
        ui::qt::SetFileDialogHook(m_previousFileHook);
        platform::shell::SetStartProgramHook(m_previousStartHook);
        m_sane.reset();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("LEDGERLY_TWAIN_DSM");
        m_recorder.reset();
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

    // A click as the window system delivers it: to the window under the pointer, so that
    // a window that a modal one blocks gets none (as for a person).
    static void Click(QWidget* widget)
    {
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled());
        QWidget* window = widget->window();
        ASSERT_NE(window->windowHandle(), nullptr);
        const QPoint at = widget->mapTo(window, widget->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        testsupport::Pump();
    }

    QWidget* PageControl(CPropertyPageEx& page, int id) const
    {
        return page.GetDlgItem(id)->GetWidget();
    }

    // Runs the wizard as the program does, modally, with `person` acting inside its
    // loop; should the person stop early (a failed assertion), the wizard is cancelled.
    // Returns the sheet's result.
    int RunWizard(const std::function<void()>& person)
    {
        m_watermark.LoadBitmap(IDB_WATERMARK);
        m_header.LoadBitmap(IDB_HEADER);
        m_sheet =
            std::make_unique<CWizardSheet>("Wizard", nullptr, 0, m_watermark, nullptr, m_header);
        m_sheet->SetWizardMode();
        QTimer::singleShot(0, [this, &person]
                           {
                               person();
                               if (!m_sheet->IsEnded())
                               {
                                   ADD_FAILURE() << "the person stopped on page "
                                                 << m_sheet->GetActiveIndex();
                                   m_sheet->PressButton(PSBTN_CANCEL);
                               }
                           });
        const int result = m_sheet->DoModal();
        m_sheet.reset();
        testsupport::Pump();
        return result;
    }

    // Welcome, then the project name typed on the second page.
    void NameTheProject(const std::string& project)
    {
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), ProjectName);
        auto* box = qobject_cast<QComboBox*>(m_sheet->m_pageProjectName.m_cbProject.GetWidget());
        Click(box->lineEdit());
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), QString::fromStdString(project));
        testsupport::Pump();
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), Scanner);
    }

    // Pumps until the condition holds; false after `ms`.
    static bool PumpUntil(const std::function<bool()>& condition, int ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition())
        {
            if (timer.elapsed() > ms)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    static QWidget* TopLevel(const char* name)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible())
                return widget;
        return nullptr;
    }

    // "Select Source": in the manager's list, the first source whose name `pick`
    // accepts, then OK. The list is modal: it is answered from inside its own loop.
    void SelectSource(const std::function<bool(const QString&)>& pick)
    {
        bool chosen = false;
        int tries = 0;
        std::function<void()> answer = [&]
        {
            QWidget* dialog = TopLevel(td::kSelectSourceDialog);
            // While it looks for scanners, the list holds Image Files only.
            auto* searching = dialog == nullptr ? nullptr : dialog->findChild<QLabel*>(td::kSearchingText);
            if (dialog == nullptr || (searching != nullptr && searching->isVisible()))
            {
                if (++tries < 500)
                    QTimer::singleShot(10, answer);
                return;
            }
            auto* list = dialog->findChild<QListWidget*>(td::kSourceList);
            for (int row = 0; list != nullptr && row < list->count(); ++row)
                if (pick(list->item(row)->text()))
                {
                    list->setCurrentRow(row);
                    chosen = true;
                    break;
                }
            Click(dialog->findChild<QPushButton*>(td::kOkButton));
        };
        QTimer::singleShot(0, answer);
        Click(PageControl(m_sheet->m_pageScanner, IDC_SELECT_SOURCE));
        ASSERT_TRUE(chosen);
    }

    // "Scan New Document": the source's own window.
    QWidget* OpenSourceWindow()
    {
        Click(PageControl(m_sheet->m_pageScanner, IDC_SCAN_NEW));
        PumpUntil([] { return TopLevel(td::kSourceWindow) != nullptr; }, 10000);
        return TopLevel(td::kSourceWindow);
    }

    // Waits until the page has stored `count` page images in all (its worker has
    // written them).
    bool WaitForPages(std::uint32_t count)
    {
        return PumpUntil([&] {
            return m_sheet->m_pageScanner.m_nPageImages >= count && m_sheet->m_pageScanner.PagesStored();
        });
    }

    // The source's Close: the source asks the page to close it.
    void CloseSource(QWidget* window)
    {
        Click(window->findChild<QPushButton*>(td::kCloseButton));
        EXPECT_TRUE(PumpUntil([] { return TopLevel(td::kSourceWindow) == nullptr; }, 10000));
        testsupport::Pump();
    }

    // Scans the picture files with the "Image Files" source.
    void ScanImageFiles(const std::vector<fs::path>& files)
    {
        SelectSource([](const QString& name) { return name == td::kImageFilesSourceName; });
        QWidget* window = OpenSourceWindow();
        ASSERT_NE(window, nullptr);
        const std::uint32_t before = m_sheet->m_pageScanner.m_nPageImages;
        Click(window->findChild<QPushButton*>(td::kAddFilesButton));
        ASSERT_TRUE(PumpUntil([] { return TopLevel(td::kImageFilesDialog) != nullptr; }, 10000));
        auto* dialog = qobject_cast<QFileDialog*>(TopLevel(td::kImageFilesDialog));
        ASSERT_NE(dialog, nullptr);
        QStringList paths;
        for (const fs::path& file : files)
            paths << QString::fromStdString(file.string());
        emit dialog->filesSelected(paths);
        dialog->close();
        ASSERT_TRUE(WaitForPages(before + static_cast<std::uint32_t>(files.size())));
        CloseSource(window);
    }

    // Scans one flatbed page per mode with SANE's test backend, at 75 dots per inch.
    void ScanWithTheTestBackend(const std::vector<const char*>& modes)
    {
        SelectSource([](const QString& name) { return name != td::kImageFilesSourceName; });
        QWidget* window = OpenSourceWindow();
        ASSERT_NE(window, nullptr);
        for (const char* mode : modes)
        {
            SCOPED_TRACE(mode);
            const std::uint32_t before = m_sheet->m_pageScanner.m_nPageImages;
            for (const auto& [box, text] : {std::pair{td::kModeBox, mode},
                                            std::pair{td::kResolutionBox, "75"},
                                            std::pair{td::kPaperSourceBox, "Flatbed"},
                                            std::pair{td::kScanAreaBox, "A4"}})
            {
                auto* combo = window->findChild<QComboBox*>(box);
                ASSERT_NE(combo, nullptr) << box;
                ASSERT_GE(combo->findText(text), 0) << box << " " << text;
                combo->setCurrentIndex(combo->findText(text));
            }
            auto* scan = window->findChild<QPushButton*>(td::kScanButton);
            ASSERT_TRUE(PumpUntil([scan] { return scan->isEnabled(); }, 30000));
            Click(scan);
            ASSERT_TRUE(WaitForPages(before + 1));
            ASSERT_TRUE(PumpUntil([scan] { return scan->isEnabled(); }, 30000));
        }
        CloseSource(window);
    }

    // The page images waiting now, as the page stored them.
    std::vector<QImage> WaitingPages() const
    {
        std::vector<QImage> pages;
        for (std::uint32_t i = 0; i < m_sheet->m_pageScanner.m_nPageImages; ++i)
            pages.push_back(ReadTiff(m_sheet->m_pageScanner.PageImagePath(i)));
        return pages;
    }

    // Picture files for the Image Files source.
    std::vector<fs::path> PictureFiles(const std::string& name, int count, int seed)
    {
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i)
        {
            const fs::path file = fs::path(m_folder) / (name + std::to_string(i) + ".png");
            EXPECT_TRUE(Picture(i % 2 == 1, 140 + 10 * i, 100 + 6 * i, seed + i)
                            .save(QString::fromStdString(file.string())));
            files.push_back(file);
        }
        return files;
    }

    // Picture files of printed text at 300 dots per inch, one per line of `lines`: in
    // the font families given in turn, as a bilevel, a gray and a colour picture in
    // turn, every third one turned a quarter clockwise.
    std::vector<fs::path> PrintedTextFiles(const std::vector<std::string>& lines)
    {
        const char* families[] = {"DejaVu Sans", "Liberation Serif", "Liberation Sans", "DejaVu Serif"};
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            QImage page(2480, 900, QImage::Format_RGB32);
            page.fill(Qt::white);
            {
                QPainter painter(&page);
                QFont font(families[i % 4]);
                font.setPixelSize(50); // 12 points at 300 dots per inch
                painter.setFont(font);
                painter.setPen(i % 3 == 2 ? QColor(20, 40, 120) : QColor(Qt::black));
                painter.drawText(200, 300, QString::fromStdString(lines[i]));
            }
            if (i % 3 == 2)
                page = page.transformed(QTransform().rotate(90));
            page = i % 3 == 0 ? page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                   : i % 3 == 1 ? page.convertToFormat(QImage::Format_Grayscale8)
                                : page;
            page.setDotsPerMeterX(11811);
            page.setDotsPerMeterY(11811);
            const fs::path file = fs::path(m_folder) / ("printed" + std::to_string(i) + ".png");
            EXPECT_TRUE(page.save(QString::fromStdString(file.string())));
            files.push_back(file);
        }
        return files;
    }

    // "Convert to PDF" into the project folder; returns the document's path.
    fs::path Convert(const std::string& name)
    {
        const fs::path document = fs::path(m_folder) / kProject / name;
        m_savePath = document.string();
        Click(PageControl(m_sheet->m_pageScanner, IDC_CONVERT_PDF));
        return document;
    }

    // Next to the burn page, Burn onto the virtual recorder, wait for the end; the page
    // says where the disc image `filedAs` (a name in the disc-image folder) went.
    void BurnOntoTheVirtualRecorder(const std::string& filedAs)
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
        EXPECT_EQ(g_wizardState.m_strEngineText, burn.m_strStatus)
            << "the engine's last report, after \"PHASE: Done write\"";
        EXPECT_TRUE(disc_checks::IsFiledStatus(burn.m_strStatus, m_images / filedAs))
            << burn.m_strStatus;
        m_filedText = burn.m_strStatus;
    }

    // Next to the finish page, which says where the disc image went, and Finish with its
    // defaults (keep, start again).
    void FinishWithTheDefaults()
    {
        Click(SheetButton(ID_WIZNEXT));
        ASSERT_EQ(m_sheet->GetActiveIndex(), Finish);
        EXPECT_EQ(m_sheet->m_pageFinish.GetDlgItem(IDC_FINISH_DISC)->GetWindowText(),
                  m_filedText);
        testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "road-finish");
        Click(SheetButton(ID_WIZFINISH));
        ASSERT_TRUE(m_sheet->IsEnded());
    }

    // The document passes qpdf's check, has one page per page image, and every page's
    // picture has the page image's pixels.
    void ExpectDocument(const fs::path& pdf, const std::vector<QImage>& pages, const std::string& tag)
    {
        SCOPED_TRACE(pdf.string());
        ASSERT_TRUE(fs::exists(pdf));
        EXPECT_EQ(std::system(("qpdf --check " + ShellQuoted(pdf.string()) + " >/dev/null").c_str()), 0);
        EXPECT_EQ(Output("qpdf --show-npages " + ShellQuoted(pdf.string())),
                  std::to_string(pages.size()) + "\n");
        const std::vector<QImage> images = PdfImages(pdf, fs::path(m_folder) / ("pdfimages-" + tag));
        ASSERT_EQ(images.size(), pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
        {
            SCOPED_TRACE(i);
            ASSERT_FALSE(pages[i].isNull());
            EXPECT_EQ(Differences(images[i], pages[i]), 0);
        }
    }

    void ExpectDisc(const fs::path& image, const std::vector<fs::path>& documents)
    {
        SCOPED_TRACE(image.string());
        ASSERT_TRUE(fs::exists(image));
        EXPECT_EQ(VolumeId(image), kProject);
        // Every disc carries its checksum list.
        std::vector<std::string> expected = {"/SHA256SUMS"};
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
    std::string m_filedText; // what the burn page said of the last image filed
    std::optional<disc_checks::BuildRecorder> m_recorder;
    CBitmap m_watermark;
    CBitmap m_header;
    std::unique_ptr<CWizardSheet> m_sheet;
    std::vector<std::string> m_boxes;
    std::optional<std::string> m_savePath;
    std::vector<std::string> m_started;
    ui::MessageBoxHandler m_previousBoxHook;
    ui::qt::FileDialogHook m_previousFileHook;
    platform::shell::StartProgramHook m_previousStartHook;
    std::optional<testsupport::SaneTestBackend> m_sane;
};

TEST_F(WholeRoad, FromANewProjectToTheDiscAndOnInASecondRun)
{
    // First run: a new project; two image files and two pages of the test scanner.
    const std::vector<fs::path> pictures = PictureFiles("picture", 2, 0);
    std::vector<QImage> firstPages;
    const fs::path first = fs::path(m_folder) / kProject / "first.pdf";
    std::uint32_t firstSize = 0;
    int result = RunWizard(
        [&]
        {
            NameTheProject(kProject);
            EXPECT_TRUE(fs::is_directory(kProject));
            ScanImageFiles(pictures);
            ScanWithTheTestBackend({"Gray", "Colour"});
            firstPages = WaitingPages();
            ASSERT_EQ(firstPages.size(), 4u);
            // The image files became pages as they are.
            for (std::size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(Differences(firstPages[i],
                                      QImage(QString::fromStdString(pictures[i].string()))),
                          0)
                    << pictures[i];
            ASSERT_EQ(Convert("first.pdf"), first);
            // The page images went into the document and are gone.
            EXPECT_EQ(m_sheet->m_pageScanner.m_nPageImages, 0u);
            EXPECT_FALSE(fs::exists(m_sheet->m_pageScanner.PageImagePath(0)));
            firstSize = static_cast<std::uint32_t>(fs::file_size(first));
            EXPECT_EQ(g_wizardState.m_nProjectSize, firstSize);
            BurnOntoTheVirtualRecorder("TESTPROJ.iso");
            FinishWithTheDefaults();
        });
    EXPECT_EQ(result, ID_WIZFINISH);
    ExpectDocument(first, firstPages, "first");
    EXPECT_EQ(ReadFile(std::string(kProject) + ".prj"),
              std::to_string(firstSize) + "\r\n" + first.string() + "\r\n");
    ExpectDisc(m_images / "TESTPROJ.iso", {first});
    // A new instance was asked for, of the program itself.
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0], platform::fs::ModulePath());
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();

    // Second run, as the new instance: the project is continued with more pages.
    StartAsANewProcess();
    std::vector<QImage> secondPages;
    const fs::path second = fs::path(m_folder) / kProject / "second.pdf";
    std::uint32_t secondSize = 0;
    result = RunWizard(
        [&]
        {
            NameTheProject(kProject);
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0],
                      "The project already exist.\nDo you want to add new PDF to this project?");
            EXPECT_EQ(g_wizardState.m_nProjectSize, firstSize);
            ScanImageFiles(PictureFiles("more", 1, 7));
            ScanWithTheTestBackend({"Colour"});
            secondPages = WaitingPages();
            ASSERT_EQ(secondPages.size(), 2u);
            ASSERT_EQ(Convert("second.pdf"), second);
            secondSize = static_cast<std::uint32_t>(fs::file_size(second));
            EXPECT_EQ(g_wizardState.m_nProjectSize, firstSize + secondSize);
            BurnOntoTheVirtualRecorder("TESTPROJ (2).iso");
            FinishWithTheDefaults();
        });
    EXPECT_EQ(result, ID_WIZFINISH);
    ExpectDocument(second, secondPages, "second");
    // The project file keeps the earlier run's document before this run's.
    EXPECT_EQ(ReadFile(std::string(kProject) + ".prj"),
              std::to_string(firstSize + secondSize) + "\r\n" + first.string() + "\r\n" +
                  second.string() + "\r\n");
    // The second disc holds both documents; the first disc is as it was.
    ExpectDisc(m_images / "TESTPROJ (2).iso", {first, second});
    ExpectDisc(m_images / "TESTPROJ.iso", {first});
    EXPECT_EQ(m_started.size(), 2u);
}

// Pages of printed text scanned from picture files become, on the disc, a document
// that a search for their words finds and that keeps to PDF/A-2b.
TEST_F(WholeRoad, PrintedPagesGoOntoTheDiscAsASearchableArchivalDocument)
{
    const std::vector<std::string> lines = {"Invoice 2024-117 from Ledgerly Street",
                                            "Quarterly statement of the harbour account",
                                            "Receipt for seventeen wooden chairs"};
    const std::vector<fs::path> pictures = PrintedTextFiles(lines);
    const fs::path document = fs::path(m_folder) / kProject / "letters.pdf";
    const int result = RunWizard(
        [&]
        {
            NameTheProject(kProject);
            ScanImageFiles(pictures);
            ASSERT_EQ(Convert("letters.pdf"), document);
            BurnOntoTheVirtualRecorder("TESTPROJ.iso");
            FinishWithTheDefaults();
        });
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    ExpectDisc(m_images / "TESTPROJ.iso", {document});

    const fs::path extracted = fs::path(m_folder) / "from-the-disc.pdf";
    ASSERT_EQ(std::system(("xorriso -osirrox on -indev " + ShellQuoted((m_images / "TESTPROJ.iso").string()) +
                           " -extract /letters.pdf " + ShellQuoted(extracted.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(testing_pdf::PdfAViolations(extracted.string()), std::vector<std::string>{});
    EXPECT_EQ(std::system(("qpdf --check " + ShellQuoted(extracted.string()) + " >/dev/null").c_str()), 0);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i]);
        const std::string command = "pdftotext " + ShellQuoted(extracted.string()) + " -";
        EXPECT_EQ(std::system((command + " | grep -q " + ShellQuoted(lines[i])).c_str()), 0)
            << Output(command);
    }
}

// A project larger than one disc goes the whole road as a set: two documents, on discs
// that hold one of them each (the virtual recorder's "Set Disc Blocks"), burned after one
// question as "TESTPROJ (1 of 2).iso" and "TESTPROJ (2 of 2).iso".
TEST_F(WholeRoad, AProjectOfTwoDiscsIsBurnedAsASet)
{
    const fs::path first = fs::path(m_folder) / kProject / "first.pdf";
    const fs::path second = fs::path(m_folder) / kProject / "second.pdf";
    const int result = RunWizard(
        [&]
        {
            NameTheProject(kProject);
            ScanImageFiles(PictureFiles("picture", 2, 0));
            ASSERT_EQ(Convert("first.pdf"), first);
            ScanImageFiles(PictureFiles("more", 2, 7));
            ASSERT_EQ(Convert("second.pdf"), second);
            // Room for the larger document and the set's own files, not for both.
            const std::uint64_t a = DocumentBlocks(fs::file_size(first));
            const std::uint64_t b = DocumentBlocks(fs::file_size(second));
            ASSERT_GT(std::min(a, b), 4u);
            m_recorder->UseSetDiscsOf(
                static_cast<std::uint32_t>(kDiscFixedBlocks + 8 + std::max(a, b)));

            Click(SheetButton(ID_WIZNEXT));
            ASSERT_EQ(m_sheet->GetActiveIndex(), Burn);
            CBurnCDPage& burn = m_sheet->m_pageBurn;
            Click(PageControl(burn, IDC_BURN));
            ASSERT_TRUE(PumpUntil([] { return !BurnRunGate::Instance().InProgress(); }, 120000));
            testsupport::Pump();
            EXPECT_EQ(testsupport::OfferedWizardButtons(*m_sheet), PSWIZB_BACK | PSWIZB_NEXT);
            EXPECT_EQ(burn.m_strStatus.rfind("All 2 discs of the set are written. ", 0), 0u)
                << burn.m_strStatus;
            m_filedText = g_wizardState.m_strDiscWritten;
            FinishWithTheDefaults();
        });
    EXPECT_EQ(result, ID_WIZFINISH);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].rfind("This project needs 2 discs of ", 0), 0u) << m_boxes[0];
    const std::vector<fs::path> documents = {first, second};
    for (std::size_t disc = 1; disc <= 2; ++disc)
    {
        const fs::path image = m_images / ("TESTPROJ (" + std::to_string(disc) + " of 2).iso");
        SCOPED_TRACE(image.string());
        ASSERT_TRUE(fs::exists(image));
        const fs::path& document = documents[disc - 1];
        EXPECT_EQ(JolietFiles(image),
                  (std::vector<std::string>{"/SET-INDEX.TXT", "/SHA256SUMS",
                                            "/" + document.filename().string()}));
        EXPECT_EQ(ExtractJoliet(image, "/" + document.filename().string()), ReadFile(document));
        EXPECT_EQ(
            ExtractJoliet(image, "/SET-INDEX.TXT"),
            "Documents of TESTPROJ on 2 discs: disc number, its volume name, the "
            "document\r\n1\tTESTPROJ 1 of 2\tfirst.pdf\r\n2\tTESTPROJ 2 of 2\tsecond.pdf\r\n");
        std::string report;
        EXPECT_TRUE(Md5CheckPasses(image, &report)) << report;
    }
    // The project file keeps its size and documents first, then the record of the set.
    const std::string file = ReadFile(std::string(kProject) + ".prj");
    EXPECT_NE(file.find(first.string() + "\r\n" + second.string() + "\r\n[Disc set]\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("\r\nWritten=1 2\r\n"), std::string::npos) << file;
}

} // namespace
