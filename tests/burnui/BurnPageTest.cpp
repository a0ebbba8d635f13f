// The burn page as a person uses it: in a sheet between two other pages, burning a
// project of two PDFs onto the virtual recorder of the build's own recording library,
// whose discs live in this test's private folder. Message boxes are answered by a hook.
#include "BuildRecorder.h"
#include "DiscChecks.h"
#include "GuiTest.h"
#include "support/EndedProcess.h"

#include "burn/DiscFolderProvider.h"
#include "burn/EngineFlags.h"
#include "burn/EngineLibraryLock.h"
#include "burn/NeroApiConnection.h"
#include "burn/RunEngine.h"
#include "burnui/BurnRunGate.h"
#include "burnui/CBurnCDPage.h"
#include "burnui/EngineVector.h"
#include "platform/console/InterruptHandler.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/FileSearch.h"
#include "platform/fs/Paths.h"
#include "platform/media/VirtualMedia.h"
#include "platform/neroapi/NeroApi.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "platform/ui/qt/QueuedCall.h"
#include "project/ProjectStore.h"
#include "resource.h"
#include "state/DiscInHand.h"
#include "state/WizardState.h"
#include "support/FileText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

constexpr const char* kVirtualRecorder = "Virtual CD Recorder (Disc Images)";
constexpr const char* kProject = "PROJECT";

using disc_checks::ExtractJoliet;
using disc_checks::IsFiledStatus;
using disc_checks::JolietFiles;
using testsupport::ReadFile;
using testsupport::ShellQuoted;
using disc_checks::VolumeId;

// A small PDF that qpdf accepts; `mark` makes each one different.
std::string SmallPdf(const std::string& mark)
{
    const std::string stream = "% " + mark + "\n";
    std::ostringstream pdf;
    pdf << "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
    };
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        offsets.push_back(static_cast<std::size_t>(pdf.tellp()));
        pdf << i + 1 << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    const auto xref = static_cast<std::size_t>(pdf.tellp());
    pdf << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets)
    {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf << entry;
    }
    pdf << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
        << xref << "\n%%EOF\n";
    return pdf.str();
}

// The burn page, noting every WM_BURN_NOTIFY after the page has handled it.
class RecordingBurnPage : public CBurnCDPage
{
public:
    struct Note
    {
        WPARAM wParam;
        LPARAM lParam;
        std::string status;
        int position;
    };

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const LRESULT result = CBurnCDPage::WindowProc(message, wParam, lParam);
        if (message == WM_BURN_NOTIFY)
        {
            m_notes.push_back({wParam, lParam, m_strStatus, m_burnProgress.GetPos()});
            if (m_onNote)
                m_onNote(m_notes.back());
        }
        return result;
    }

    std::vector<Note> m_notes;
    std::function<void(const Note&)> m_onNote;
};

// A page before and a page after the burn page, as in the wizard.
class BurnSheet : public CPropertySheetEx
{
public:
    BurnSheet() : CPropertySheetEx("Wizard")
    {
        AddPage(&m_before);
        AddPage(&m_burn);
        AddPage(&m_after);
        m_psh.dwFlags |= PSH_WIZARD97;
    }
    CPropertyPageEx m_before{IDD_PROJECTNAME};
    RecordingBurnPage m_burn;
    CPropertyPageEx m_after{IDD_FINISH};
};

enum SheetPage
{
    kBefore,
    kBurnPage,
    kAfter
};

class BurnPage : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        m_images = fs::path(m_folder) / "Disc Images";
        m_recorder.emplace(m_images.string());
        g_wizardState.m_strProjectName = kProject;
        g_wizardState.m_strEngineText.clear();
        g_wizardState.m_strDriveList.clear();
        fs::create_directories(kProject);
        std::ofstream(fs::path(kProject) / "a.pdf", std::ios::binary) << SmallPdf("first");
        std::ofstream(fs::path(kProject) / "b.pdf", std::ios::binary) << SmallPdf("second");
        m_previousBoxHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                std::lock_guard lock(m_boxMutex);
                m_boxes.push_back(request);
                return m_boxAnswer;
            });
    }

    void TearDown() override
    {
        if (m_sheet)
        {
            m_sheet->PressButton(PSBTN_CANCEL);
            m_sheet.reset();
        }
        testsupport::Pump();
        EXPECT_FALSE(BurnRunGate::Instance().InProgress());
        ui::SetMessageBoxHook(m_previousBoxHook);
        SetNeroFunctionResolver(nullptr);
        m_recorder.reset();
        g_wizardState.m_strProjectName.clear();
        g_wizardState.m_hBurnPage = nullptr;
        g_szBurnDrive[0] = '\0';
        g_bSimulate = 0;
        GuiTest::TearDown();
    }

    void Open()
    {
        m_sheet = std::make_unique<BurnSheet>();
        m_sheet->SetWizardMode();
        ASSERT_TRUE(m_sheet->Create());
        testsupport::Pump();
        ASSERT_TRUE(m_sheet->SetActivePage(kBurnPage));
        testsupport::Pump();
    }

    RecordingBurnPage& Page() const { return m_sheet->m_burn; }

    QWidget* Control(int id) const { return Page().GetDlgItem(id)->GetWidget(); }

    QPushButton* SheetButton(int id) const
    {
        return qobject_cast<QPushButton*>(m_sheet->GetDlgItem(id)->GetWidget());
    }

    LPARAM Offered() const { return testsupport::OfferedWizardButtons(*m_sheet); }

    void Click(QWidget* widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton);
        testsupport::Pump();
    }

    // Pumps until the run has ended, and then the messages it left.
    // A project large enough (400 MB, not all alike) that its write is still going when a
    // test interrupts it.
    static void AddLargeFileToTheProject()
    {
        std::ofstream big(fs::path(kProject) / "scan.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 400; ++i)
        {
            block[static_cast<std::size_t>(i)] = static_cast<char>(i);
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    bool WaitForRun()
    {
        QElapsedTimer timer;
        timer.start();
        while (BurnRunGate::Instance().InProgress())
        {
            if (timer.elapsed() > 120000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        testsupport::Pump();
        return true;
    }

    std::vector<ui::MessageBoxRequest> Boxes()
    {
        std::lock_guard lock(m_boxMutex);
        return m_boxes;
    }

    // The files of the disc-image folder (without the drive's own folder).
    std::vector<std::string> Filed() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_images, ignored))
            if (entry.path().filename() != ".drive")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // What lies in the virtual drive's folder.
    std::vector<std::string> InDrive() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_images / ".drive", ignored))
            if (entry.path().filename() != "lock") // the drive's lock file stays behind
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Puts an ISO image holding `files` (relative paths; a trailing '/' makes a folder)
    // into the virtual drive as its disc.
    void InsertDisc(const std::string& volume, const std::vector<std::string>& files)
    {
        const fs::path content = fs::path(m_folder) / ("content-" + volume);
        fs::create_directories(content);
        for (const std::string& file : files)
        {
            if (file.back() == '/')
                fs::create_directories(content / file);
            else
            {
                fs::create_directories((content / file).parent_path());
                std::ofstream(content / file) << "old " << file << "\n";
            }
        }
        fs::create_directories(m_images / ".drive");
        fs::permissions(m_images / ".drive", fs::perms::owner_all, fs::perm_options::replace);
        const std::string command = "xorriso -as mkisofs -V " + ShellQuoted(volume) + " -J -o " +
                                    ShellQuoted((m_images / ".drive" / "disc.iso").string()) + " " +
                                    ShellQuoted(content.string()) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::vector<int> Percentages() const
    {
        std::vector<int> values;
        for (const auto& note : Page().m_notes)
            if (note.wParam == 0)
                values.push_back(static_cast<int>(note.lParam));
        return values;
    }

    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> texts;
        for (const auto& note : Page().m_notes)
            if (note.wParam == 2)
                texts.push_back(note.status);
        return texts;
    }

    bool Ended() const
    {
        return std::any_of(Page().m_notes.begin(), Page().m_notes.end(),
                           [](const auto& note) { return note.wParam == 1 && note.lParam == 100; });
    }

    void ExpectPageButtons(bool burn, bool avoid) const
    {
        EXPECT_EQ(Control(IDC_BURN)->isEnabled(), burn);
        EXPECT_EQ(Control(IDC_AVOID_BURN)->isEnabled(), avoid);
    }

    // The project's image, filed by the eject after the burn, holds the two PDFs as
    // they are in the project folder, and the checksum list that names them.
    void ExpectProjectImage(const fs::path& image)
    {
        ASSERT_TRUE(fs::exists(image));
        EXPECT_EQ(VolumeId(image), kProject);
        EXPECT_EQ(JolietFiles(image), (std::vector<std::string>{"/SHA256SUMS", "/a.pdf", "/b.pdf"}));
        const std::string list = ExtractJoliet(image, "/SHA256SUMS");
        for (const char* line : {"  a.pdf\n", "  b.pdf\n"})
            EXPECT_NE(list.find(line), std::string::npos) << line << list;
        for (const char* name : {"a.pdf", "b.pdf"})
            EXPECT_EQ(ExtractJoliet(image, "/" + std::string(name)),
                      ReadFile(fs::path(kProject) / name))
                << name;
    }

    // A project that needs two discs of 400 blocks: a.pdf, b.pdf and c.bin, made in this
    // order, on the first (c.bin takes 200 of its 332 blocks for documents), d.bin made
    // last on the second.
    void MakeATwoDiscProject()
    {
        m_recorder->UseSetDiscsOf(400);
        std::mt19937 random(7);
        for (const char* name : {"c.bin", "d.bin"})
        {
            std::string bytes(400 * 1024, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random());
            std::ofstream(fs::path(kProject) / name, std::ios::binary) << bytes;
        }
        const char* order[] = {"a.pdf", "b.pdf", "c.bin", "d.bin"};
        for (std::size_t i = 0; i < 4; ++i)
        {
            const timespec made[2] = {{1700000000 + static_cast<time_t>(i), 0},
                                      {1700000000 + static_cast<time_t>(i), 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (fs::path(kProject) / order[i]).c_str(), made, 0), 0);
        }
    }

    // The images of MakeATwoDiscProject's set: each disc holds its own documents as they
    // are in the project folder, its checksum list and the index of the whole set.
    void ExpectTheTwoDiscSet()
    {
        const std::vector<std::vector<std::string>> discs = {{"a.pdf", "b.pdf", "c.bin"},
                                                             {"d.bin"}};
        const std::string index =
            "Documents of PROJECT on 2 discs: disc number, its volume name, the document\r\n"
            "1\tPROJECT 1 of 2\ta.pdf\r\n1\tPROJECT 1 of 2\tb.pdf\r\n1\tPROJECT 1 of 2\tc.bin\r\n"
            "2\tPROJECT 2 of 2\td.bin\r\n";
        for (std::size_t disc = 1; disc <= 2; ++disc)
        {
            const std::string number = std::to_string(disc);
            const fs::path image = m_images / ("PROJECT (" + number + " of 2).iso");
            SCOPED_TRACE(image.string());
            ASSERT_TRUE(fs::exists(image));
            EXPECT_EQ(VolumeId(image), "PROJECT_" + number + "_OF_2");
            std::vector<std::string> files = {"/SET-INDEX.TXT", "/SHA256SUMS"};
            for (const std::string& name : discs[disc - 1])
                files.push_back("/" + name);
            EXPECT_EQ(JolietFiles(image), files);
            EXPECT_EQ(ExtractJoliet(image, "/SET-INDEX.TXT"), index);
            const std::string list = ExtractJoliet(image, "/SHA256SUMS");
            EXPECT_NE(list.find("  SET-INDEX.TXT\n"), std::string::npos) << list;
            for (const std::string& name : discs[disc - 1])
            {
                EXPECT_EQ(ExtractJoliet(image, "/" + name), ReadFile(fs::path(kProject) / name))
                    << name;
                EXPECT_NE(list.find("  " + name + "\n"), std::string::npos) << name << list;
            }
        }
    }

    // The discs the project file records as written.
    static std::vector<std::size_t> WrittenDiscs()
    {
        const std::optional<project::DiscSetRecord> record = project::ReadDiscSetRecord(kProject);
        return record ? record->written : std::vector<std::size_t>{};
    }

    fs::path m_images;
    std::optional<disc_checks::BuildRecorder> m_recorder;
    std::unique_ptr<BurnSheet> m_sheet;
    std::mutex m_boxMutex;
    std::vector<ui::MessageBoxRequest> m_boxes;
    int m_boxAnswer = IDCANCEL;
    ui::MessageBoxHandler m_previousBoxHook;
};

TEST_F(BurnPage, ShowsTheRecordersAndTheHiddenSpeedBox)
{
    Open();
    auto* drives = qobject_cast<QComboBox*>(Control(IDC_DRIVE));
    ASSERT_NE(drives, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < drives->count(); ++i)
        names.push_back(drives->itemText(i).toStdString());
    // The library's own image recorder is left out; the virtual recorder is chosen.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Image Recorder"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), kVirtualRecorder), 1);
    EXPECT_EQ(drives->currentIndex(), 0);
    EXPECT_EQ(Page().m_cbDrive.GetWindowText(), names.front());

    auto* speeds = qobject_cast<QComboBox*>(Control(IDC_SPEED));
    ASSERT_NE(speeds, nullptr);
    EXPECT_FALSE(speeds->isVisibleTo(Page().GetWidget()));
    ASSERT_EQ(speeds->count(), 9);
    EXPECT_EQ(speeds->itemText(0).toStdString(), "4x");
    EXPECT_EQ(speeds->itemText(8).toStdString(), "48x");
    EXPECT_EQ(speeds->currentText().toStdString(), "24x");

    auto* bar = qobject_cast<QProgressBar*>(Control(IDC_BURN_PROGRESS));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(g_wizardState.m_hBurnPage, Page().m_hWnd);
    ExpectPageButtons(true, true);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    EXPECT_TRUE(Boxes().empty());
    testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "burn-page");
}

TEST_F(BurnPage, BurnWritesTheProjectWithProgressAndPhases)
{
    Open();
    bool pictured = false;
    Page().m_onNote = [&](const RecordingBurnPage::Note& note)
    {
        if (!pictured && note.wParam == 0 && note.lParam > 0)
        {
            pictured = true;
            testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "burn-running");
        }
    };
    Click(Control(IDC_BURN));
    // While the run goes on nothing can start another, and Next waits for its end.
    ExpectPageButtons(false, false);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    EXPECT_EQ(std::string(g_szBurnDrive), kVirtualRecorder);
    ASSERT_TRUE(WaitForRun());

    const std::vector<int> percentages = Percentages();
    ASSERT_FALSE(percentages.empty());
    // The write's bar, then the error-correction data's step from 0 again.
    const auto restart = std::is_sorted_until(percentages.begin(), percentages.end());
    EXPECT_TRUE(std::is_sorted(restart, percentages.end()));
    EXPECT_GT(percentages.back(), 0);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "PHASE: Start write"), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "PHASE: Done write"), statuses.end());
    EXPECT_EQ(Page().m_strStatus, statuses.back());
    // The last word says where the disc went, for the finish page too.
    EXPECT_TRUE(IsFiledStatus(statuses.back(), m_images / "PROJECT.iso")) << statuses.back();
    EXPECT_EQ(g_wizardState.m_strDiscWritten, statuses.back());

    ASSERT_TRUE(Ended());
    EXPECT_EQ(Page().m_burnProgress.GetPos(), 0);
    ExpectPageButtons(true, true);
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
    EXPECT_TRUE(Boxes().empty());
    // The engine ejected the disc after the burn: it lies in the folder by its name.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
    ExpectProjectImage(m_images / "PROJECT.iso");
    EXPECT_TRUE(InDrive().empty());
    testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "burn-done");

    // From "done" a new Burn starts over and files a second image beside the first.
    Page().m_notes.clear();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT (2).iso", "PROJECT.iso"}));
    ExpectProjectImage(m_images / "PROJECT (2).iso");
}

// A conversion killed midway left its hidden partial document in the project folder
// (and in a folder below it): the burn removes such leftovers before it writes, and a
// document still being written by a running conversion stays, but off the disc.
TEST_F(BurnPage, TemporaryFilesOfConversionsNeverReachTheDisc)
{
    const std::string killed = std::to_string(testsupport::EndedProcess());
    const fs::path partial = fs::path(kProject) / (".c.pdf.tmp-" + killed + "-3");
    const fs::path below = fs::path(kProject) / "Scans" / (".d.pdf.tmp-" + killed + "-4");
    const fs::path writing = fs::path(kProject) / (".e.pdf.tmp-" + std::to_string(getpid()) + "-5");
    fs::create_directories(below.parent_path());
    for (const fs::path& file : {partial, below, writing})
        std::ofstream(file) << "%PDF-1.4 cut short";
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
    ExpectProjectImage(m_images / "PROJECT.iso");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(below));
    EXPECT_TRUE(fs::exists(writing)) << "its conversion may finish it any moment";
}

TEST_F(BurnPage, ASimulationWritesNothing)
{
    Open();
    Click(Control(IDC_SIMULATE));
    Click(Control(IDC_BURN));
    EXPECT_EQ(g_bSimulate, 1);
    ASSERT_TRUE(WaitForRun());
    ASSERT_TRUE(Ended());
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "PHASE: Start simulate"),
              statuses.end());
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "PHASE: Start write"), statuses.end());
    EXPECT_TRUE(Filed().empty());
    EXPECT_TRUE(InDrive().empty());
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
}

TEST_F(BurnPage, ADiscWithFilesIsErasedOnRetryAndThenWritten)
{
    InsertDisc("OLDDISC", {"old.txt", "Letters/"});
    m_boxAnswer = IDRETRY;
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kDiscHasFilesMessage);
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_RETRYCANCEL);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(boxes[0].type & MB_DEFMASK, MB_DEFBUTTON2);
    ASSERT_TRUE(Ended());
    // The old disc was erased, not filed; the new one holds only the project.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
    ExpectProjectImage(m_images / "PROJECT.iso");
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
}

TEST_F(BurnPage, CancelEjectsTheDiscAndWritesNothing)
{
    InsertDisc("OLDDISC", {"old.txt"});
    m_boxAnswer = IDCANCEL;
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(Ended());
    // The old disc is out of the drive, filed by its own name; nothing new was written.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"OLDDISC.iso"}));
    EXPECT_EQ(JolietFiles(m_images / "OLDDISC.iso"), (std::vector<std::string>{"/old.txt"}));
    EXPECT_TRUE(InDrive().empty());
    ExpectPageButtons(true, true);
    EXPECT_EQ(Offered(), PSWIZB_BACK);

    // With the drive empty now, Burn again writes without asking.
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(Filed(), (std::vector<std::string>{"OLDDISC.iso", "PROJECT.iso"}));
}

// The wizard closes while the question about the disc is open: the answer that comes
// after it changes nothing, the disc stays as it was and nothing is written.
TEST_F(BurnPage, ClosingDuringTheQuestionLeavesTheDiscAsItWas)
{
    InsertDisc("OLDDISC", {"old.txt"});
    const std::string disc = ReadFile(m_images / ".drive" / "disc.iso");
    Open();
    ui::SetMessageBoxHook(
        [this](const ui::MessageBoxRequest& request)
        {
            {
                std::lock_guard lock(m_boxMutex);
                m_boxes.push_back(request);
            }
            // The person closes the wizard while the box is shown, then answers it.
            ui::qt::QueueCall(m_sheet->GetWidget(), [this] { m_sheet->PressButton(PSBTN_CANCEL); });
            QElapsedTimer timer;
            timer.start();
            while (!BurnRunGate::Instance().IsClosing() && timer.elapsed() < 10000)
                QThread::msleep(5);
            return IDRETRY;
        });
    Click(Control(IDC_BURN));
    QElapsedTimer timer;
    timer.start();
    while (!m_sheet->IsEnded() && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(m_sheet->IsEnded());
    EXPECT_FALSE(BurnRunGate::Instance().InProgress());
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(Ended());
    // Neither erased nor ejected, nothing filed.
    EXPECT_EQ(ReadFile(m_images / ".drive" / "disc.iso"), disc);
    EXPECT_TRUE(Filed().empty());
    m_sheet.reset();
}

TEST_F(BurnPage, TheDiscCheckCountsEveryEntryOfTheRoot)
{
    InstallDiscFolderProvider();
    const struct
    {
        const char* what;
        bool inserted;
        std::vector<std::string> files;
        BOOL holdsFiles;
    } cases[] = {
        {"no disc", false, {}, FALSE},
        {"an empty disc", true, {}, FALSE},
        {"a single file", true, {"only.pdf"}, TRUE},
        {"a single folder", true, {"Folder/"}, TRUE},
        {"a file inside a folder", true, {"Folder/deep.pdf"}, TRUE},
        {"two files", true, {"one.pdf", "two.pdf"}, TRUE},
    };
    int serial = 0;
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        fs::remove(m_images / ".drive" / "disc.iso", ignored);
        if (row.inserted)
            InsertDisc("CHECK" + std::to_string(++serial), row.files);
        EXPECT_EQ(CBurnCDPage::DiscHasFiles('V'), row.holdsFiles);
        EXPECT_EQ(CBurnCDPage::DiscHasFiles('v'), row.holdsFiles);
    }
    // A letter that names no drive has no disc to hold files.
    EXPECT_EQ(CBurnCDPage::DiscHasFiles('Q'), FALSE);
    EXPECT_EQ(CBurnCDPage::DiscHasFiles('?'), FALSE);
}

// The engine installs the disc folders into the file search at its first run, so any
// caller of the search in the process (the page, the console tool) sees the discs.
TEST_F(BurnPage, AfterARunTheSearchReachesTheDiscs)
{
    InsertDisc("SEEN", {"found.pdf"});
    EngineVector::ListDrives().Run();
    platform::fs::FindData found;
    platform::fs::FileSearch* search = platform::fs::FindFirstFile("V:/*.pdf", found);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(found.name, "found.pdf");
    EXPECT_FALSE(found.attributes & platform::fs::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(platform::fs::FindNextFile(search, found));
    platform::fs::FindClose(search);
}

TEST_F(BurnPage, AvoidBurnOffersNext)
{
    Open();
    Click(Control(IDC_AVOID_BURN));
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
    ExpectPageButtons(true, true);
    // Coming back to the page offers Back only again; its own buttons stay as they were.
    Click(SheetButton(ID_WIZNEXT));
    EXPECT_EQ(m_sheet->GetActiveIndex(), kAfter);
    Click(SheetButton(ID_WIZBACK));
    EXPECT_EQ(m_sheet->GetActiveIndex(), kBurnPage);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    ExpectPageButtons(true, true);
    EXPECT_TRUE(Filed().empty());
}

TEST_F(BurnPage, BackDuringARunLetsTheRunEndCleanly)
{
    Open();
    Click(Control(IDC_BURN));
    Click(SheetButton(ID_WIZBACK));
    EXPECT_EQ(m_sheet->GetActiveIndex(), kBefore);
    ASSERT_TRUE(WaitForRun());
    // The page kept receiving the engine's messages while it was not shown.
    EXPECT_TRUE(Ended());
    EXPECT_FALSE(Percentages().empty());
    ExpectProjectImage(m_images / "PROJECT.iso");
    EXPECT_TRUE(InDrive().empty());
    m_sheet->SetActivePage(kBurnPage);
    testsupport::Pump();
    ExpectPageButtons(true, true);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
}

TEST_F(BurnPage, ClosingDuringARunLeavesTheEarlierImageWhole)
{
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    const std::string earlier = ReadFile(m_images / "PROJECT.iso");
    ASSERT_FALSE(earlier.empty());
    AddLargeFileToTheProject();
    bool closed = false;
    Page().m_onNote = [&](const RecordingBurnPage::Note& note)
    {
        // Closed as a person closes it: between two messages of the run.
        if (!closed && note.wParam == 0 && note.lParam > 0)
        {
            closed = true;
            QTimer::singleShot(0, [this] { m_sheet->PressButton(PSBTN_CANCEL); });
        }
    };
    Click(Control(IDC_BURN));
    QElapsedTimer timer;
    timer.start();
    while (!m_sheet->IsEnded() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(m_sheet->IsEnded());
    // Closing returned only after the workers had ended.
    EXPECT_FALSE(BurnRunGate::Instance().InProgress());
    EXPECT_FALSE(g_bAbort);
    // The engine was asked to stop, and said so before the page went.
    const std::vector<std::string> statuses = Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_NE(statuses.back().find("User aborted!"), std::string::npos) << statuses.back();
    EXPECT_EQ(ReadFile(m_images / "PROJECT.iso"), earlier);
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
    EXPECT_TRUE(InDrive().empty());
    m_sheet.reset();
}

// Stands in for the default action of SIGTERM and SIGHUP while armed: asked before the
// engine's handler, it lets the engine hold a signal back during a run and notes the
// signal that reaches the process outside one.
std::atomic<bool> g_endArmed{false};
std::atomic<int> g_endEvents{0};

bool NoteEndOfProcess(std::uint32_t event)
{
    if (!g_endArmed.load())
        return false;
    if (OnConsoleControl(event))
        return true;
    g_endEvents.fetch_add(1);
    return true;
}

// A request to end the process during a write aborts the write as closing does and
// then ends the program; outside a run it ends the program at once.
TEST_F(BurnPage, TerminateOrHangUpDuringAWriteEndsTheProgramAfterTheRun)
{
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    const std::string earlier = ReadFile(m_images / "PROJECT.iso");
    ASSERT_FALSE(earlier.empty());
    AddLargeFileToTheProject();
    ASSERT_TRUE(platform::console::InstallInterruptHandler(NoteEndOfProcess));
    g_endArmed = true;
    for (const int signalNumber : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signalNumber));
        g_endEvents = 0;
        bool sent = false;
        Page().m_onNote = [&](const RecordingBurnPage::Note& note)
        {
            if (!sent && note.wParam == 0 && note.lParam > 0)
            {
                sent = true;
                kill(getpid(), signalNumber);
                EXPECT_EQ(g_endEvents.load(), 0) << "held back while the write runs";
            }
        };
        Click(Control(IDC_BURN));
        ASSERT_TRUE(WaitForRun());
        ASSERT_TRUE(sent);
        // The worker that ends the run opens the gate first and ends the process after.
        QElapsedTimer timer;
        timer.start();
        while (g_endEvents.load() == 0 && timer.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(g_endEvents.load(), 1) << "the program ends once the run is over";
        EXPECT_FALSE(EndWasRequested());
        EXPECT_EQ(ReadFile(m_images / "PROJECT.iso"), earlier);
        EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
        EXPECT_TRUE(InDrive().empty());
        g_bAbort = false;
    }
    // Outside a run nothing holds either back, and Ctrl+C in the terminal the wizard was
    // started from ends it just as a request to end does.
    for (const int signalNumber : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(strsignal(signalNumber));
        g_endEvents = 0;
        kill(getpid(), signalNumber);
        EXPECT_EQ(g_endEvents.load(), 1) << "outside a run nothing holds it back";
        EXPECT_FALSE(g_bAbort);
    }
    g_endArmed = false;
    g_bAbort = false;
}

// Whatever the library reports, FillDriveCombo shows recorders or says why there are
// none. The drive list comes from a stand-in for NeroGetAvailableDrivesEx; everything
// else from the build's library.
std::vector<std::string> g_fakeDrives;
bool g_fakeNullList = false;

NeroDriveList* FakeDrives(std::uint32_t, void*)
{
    if (g_fakeNullList)
        return nullptr;
    const std::size_t size = offsetof(NeroDriveList, drives) +
                             std::max<std::size_t>(g_fakeDrives.size(), 1) * sizeof(NeroDriveRecord);
    auto* list = static_cast<NeroDriveList*>(std::calloc(1, size));
    list->count = static_cast<std::uint32_t>(g_fakeDrives.size());
    for (std::size_t i = 0; i < g_fakeDrives.size(); ++i)
        std::snprintf(list->drives[i].deviceName, sizeof list->drives[i].deviceName, "%s",
                      g_fakeDrives[i].c_str());
    return list;
}

TEST_F(BurnPage, TheRecorderBoxShowsWhatTheLibraryLists)
{
    const struct
    {
        const char* what;
        bool nullList;
        std::vector<std::string> drives;
        std::vector<std::string> shown;
        const char* message;
    } cases[] = {
        {"no list", true, {}, {}, kNoDrivesMessage},
        {"no drives", false, {}, {}, kNoDevicesMessage},
        {"only the image recorder", false, {"Image Recorder"}, {}, nullptr},
        {"the image recorder in other case", false, {"IMAGE recorder", "Zeta Writer"},
         {"Zeta Writer"}, nullptr},
        {"names in another order", false, {"Zeta Writer", "alpha burner", "Image Recorder"},
         {"alpha burner", "Zeta Writer"}, nullptr},
    };
    SetNeroFunctionResolver(
        [](const char* name) -> void*
        {
            if (std::strcmp(name, "NeroGetAvailableDrivesEx") == 0)
                return reinterpret_cast<void*>(&FakeDrives);
            return platform::dynlib::FindSymbol(GetLoadedNeroModule(), name);
        });
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        g_fakeNullList = row.nullList;
        g_fakeDrives = row.drives;
        {
            std::lock_guard lock(m_boxMutex);
            m_boxes.clear();
        }
        Open();
        auto* drives = qobject_cast<QComboBox*>(Control(IDC_DRIVE));
        std::vector<std::string> shown;
        for (int i = 0; i < drives->count(); ++i)
            shown.push_back(drives->itemText(i).toStdString());
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(drives->currentIndex(), row.shown.empty() ? -1 : 0);
        // Without a recorder there is nothing to burn on; Avoid Burn still goes on.
        ExpectPageButtons(!row.shown.empty(), true);
        const auto boxes = Boxes();
        if (row.message)
        {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, row.message);
            EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OK);
        }
        else
            EXPECT_TRUE(boxes.empty());
        // Burn does nothing on an empty box: no run starts.
        if (row.shown.empty())
        {
            Page().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BURN, BN_CLICKED), 0);
            EXPECT_FALSE(BurnRunGate::Instance().InProgress());
        }
        m_sheet->PressButton(PSBTN_CANCEL);
        m_sheet.reset();
        testsupport::Pump();
    }
}

TEST_F(BurnPage, ARecorderMissingFromTheListingWritesNothing)
{
    Open();
    // The library cannot be found any more when Burn is pressed: the listing has no
    // recorder, so the chosen one is not found.
    const fs::path empty = fs::path(m_folder) / "empty-registry.ini";
    std::ofstream(empty) << "";
    setenv("LEDGERLY_REGISTRY", empty.c_str(), 1);
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_FALSE(Ended());
    EXPECT_EQ(Page().m_strStatus, std::string(kRecorderNotFoundStatus) + kVirtualRecorder);
    EXPECT_EQ(Page().GetDlgItem(IDC_STATUS)->GetWindowText(), Page().m_strStatus);
    ExpectPageButtons(true, true);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    EXPECT_TRUE(Filed().empty());
    EXPECT_TRUE(Boxes().empty());
}

std::int32_t FailingBurn(NeroDeviceHandle, std::int32_t, void*, std::uint32_t, std::uint32_t,
                         NeroProgress*)
{
    return NEROAPI_BURN_FAILED;
}

// A failed write says how it ended and why, from the start of the line and in a box,
// and offers Burn again, not Next: nothing was written to go on with.
TEST_F(BurnPage, AFailedWriteSaysWhyAndOffersBurnAgainNotNext)
{
    Open();
    SetNeroFunctionResolver(
        [](const char* name) -> void*
        {
            if (std::strcmp(name, "NeroBurn") == 0)
                return reinterpret_cast<void*>(&FailingBurn);
            return platform::dynlib::FindSymbol(GetLoadedNeroModule(), name);
        });
    m_boxAnswer = IDOK;
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    ASSERT_TRUE(Ended());
    const std::string status = Page().m_strStatus;
    EXPECT_EQ(status.rfind("Burn process failed!", 0), 0u) << status;
    EXPECT_EQ(Page().GetDlgItem(IDC_STATUS)->GetWindowText(), status);
    auto* line = dynamic_cast<CStatusLine*>(Page().GetDlgItem(IDC_STATUS));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->ShownText().rfind("Burn process failed!", 0), 0u) << line->ShownText();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, status);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "burn-failed");
    EXPECT_EQ(Page().m_burnProgress.GetPos(), 0);
    ExpectPageButtons(true, true);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    EXPECT_TRUE(g_wizardState.m_strDiscWritten.empty());
    EXPECT_TRUE(Filed().empty());

    // Burn again, now without the fault: the write succeeds and Next is offered.
    SetNeroFunctionResolver(nullptr);
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
    // Avoid Burn still goes on after a failure.
    SetNeroFunctionResolver(
        [](const char* name) -> void*
        {
            if (std::strcmp(name, "NeroBurn") == 0)
                return reinterpret_cast<void*>(&FailingBurn);
            return platform::dynlib::FindSymbol(GetLoadedNeroModule(), name);
        });
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    Click(Control(IDC_AVOID_BURN));
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
}

// A document larger than the disc is refused before anything is written, and the page
// says why: which document, and how large it and the disc are. A sparse file gives the
// size without the bytes.
TEST_F(BurnPage, ADocumentLargerThanTheDiscIsRefusedBeforeAnythingIsWritten)
{
    {
        std::ofstream create(fs::path(kProject) / "scans.bin", std::ios::binary);
    }
    fs::resize_file(fs::path(kProject) / "scans.bin", 4ull << 30);
    m_boxAnswer = IDOK;
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    const std::string status = Page().m_strStatus;
    EXPECT_EQ(status.rfind("The document scans.bin (4294967296 bytes, 4096 MB) is larger than "
                           "one disc holds (702 MB): it cannot be written. Nothing was written.",
                           0),
              0u)
        << status;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, status);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "PHASE: Start write"), statuses.end());
    EXPECT_TRUE(Percentages().empty()) << "nothing was written, so nothing progressed";
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    ExpectPageButtons(true, true);
    EXPECT_TRUE(Filed().empty());
    EXPECT_TRUE(InDrive().empty());
    EXPECT_FALSE(fs::exists(std::string(kProject) + ".prj")) << "no set was recorded";
}

// A project larger than the disc is written as a set: the page says how many discs it
// needs and asks before it starts, then files every disc as "PROJECT (K of 2).iso"
// without asking between them, and records the set in the project file.
TEST_F(BurnPage, AProjectLargerThanTheDiscIsWrittenAsASetDiscByDisc)
{
    MakeATwoDiscProject();
    m_boxAnswer = IDOK;
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
    const std::string needs = "This project needs 2 discs of 400 blocks (the virtual recorder's "
                              "Set Disc Blocks setting) on CD 700 MB.";
    EXPECT_EQ(boxes[0].text.rfind(needs, 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Write disc 1 of 2 now?"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OKCANCEL);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), needs), statuses.end());

    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT (1 of 2).iso", "PROJECT (2 of 2).iso"}));
    ExpectTheTwoDiscSet();
    EXPECT_TRUE(InDrive().empty());
    EXPECT_EQ(WrittenDiscs(), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(Page().m_strStatus.rfind("All 2 discs of the set are written. ", 0), 0u)
        << Page().m_strStatus;
    EXPECT_NE(g_wizardState.m_strDiscWritten.find("Disc 2 of 2: The disc image was filed as " +
                                                  (m_images / "PROJECT (2 of 2).iso").string()),
              std::string::npos)
        << g_wizardState.m_strDiscWritten;
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
    ExpectPageButtons(true, true);
}

// The person stops between two discs (here by closing the wizard once disc 1 is filed);
// a later run of the wizard reads the set from the project file and writes disc 2 only.
// A project changed since its set was written is planned anew, and said so.
TEST_F(BurnPage, AStoppedSetGoesOnWithTheNextDiscInALaterRun)
{
    MakeATwoDiscProject();
    std::ofstream(std::string(kProject) + ".prj", std::ios::binary) << "9999\r\n/p/a.pdf\r\n";
    m_boxAnswer = IDOK;
    Open();
    bool closed = false;
    Page().m_onNote = [&](const RecordingBurnPage::Note& note)
    {
        if (!closed && note.wParam == 2 &&
            IsFiledStatus(note.status, m_images / "PROJECT (1 of 2).iso"))
        {
            closed = true;
            QTimer::singleShot(0, [this] { m_sheet->PressButton(PSBTN_CANCEL); });
        }
    };
    Click(Control(IDC_BURN));
    QElapsedTimer timer;
    timer.start();
    while (!m_sheet->IsEnded() && timer.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(m_sheet->IsEnded());
    EXPECT_FALSE(BurnRunGate::Instance().InProgress());
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT (1 of 2).iso"}));
    EXPECT_TRUE(InDrive().empty());
    EXPECT_EQ(WrittenDiscs(), (std::vector<std::size_t>{1}));
    // The record follows the project's own lines, which read as before.
    EXPECT_EQ(project::ReadProjectSize(kProject), 9999u);
    EXPECT_EQ(
        ReadFile(std::string(kProject) + ".prj").rfind("9999\r\n/p/a.pdf\r\n[Disc set]\r\n", 0),
        0u);
    m_sheet.reset();
    testsupport::Pump();
    const auto firstFiled = fs::last_write_time(m_images / "PROJECT (1 of 2).iso");

    // A later run: a new page, the same project.
    {
        std::lock_guard lock(m_boxMutex);
        m_boxes.clear();
    }
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
    EXPECT_NE(boxes[0].text.find("Written already: disc 1 of 2."), std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Write disc 2 of 2 now?"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT (1 of 2).iso", "PROJECT (2 of 2).iso"}));
    EXPECT_EQ(fs::last_write_time(m_images / "PROJECT (1 of 2).iso"), firstFiled)
        << "disc 1 was not written again";
    ExpectTheTwoDiscSet();
    EXPECT_EQ(WrittenDiscs(), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);

    // A document changed since: the set is planned anew, and the question says so; Cancel
    // writes nothing and leaves the record as it was.
    std::ofstream(fs::path(kProject) / "b.pdf", std::ios::binary | std::ios::app) << "% more\n";
    {
        std::lock_guard lock(m_boxMutex);
        m_boxes.clear();
    }
    m_boxAnswer = IDCANCEL;
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("changed since discs 1 and 2 of 2 of its set were written: the "
                                 "set is planned anew"),
              std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Write disc 1 of 2 now?"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(Filed().size(), 2u);
    EXPECT_EQ(WrittenDiscs(), (std::vector<std::size_t>{1, 2}));
}

// The page's own look at the drives shows the virtual recorder as an optical drive: it
// asks for every further disc of a set as for a drive whose discs the person changes.
// The engine's runs, and the drive itself, see the recorder as it is.
NeroDriveList* DrivesWithoutTheVirtualMark(std::uint32_t mask, void* reserved)
{
    auto* real = reinterpret_cast<decltype(&NeroGetAvailableDrivesEx)>(
        platform::dynlib::FindSymbol(GetLoadedNeroModule(), "NeroGetAvailableDrivesEx"));
    NeroDriveList* drives = real(mask, reserved);
    if (drives && !InsideEngineRun())
        for (std::uint32_t i = 0; i < drives->count; ++i)
            drives->drives[i].capabilities &= ~NERO_CAP_VIRTUAL_RECORDER;
    return drives;
}

NeroDeviceHandle OpenWithTheVirtualMark(const NeroDriveRecord* drive)
{
    auto* real = reinterpret_cast<decltype(&NeroOpenDevice)>(
        platform::dynlib::FindSymbol(GetLoadedNeroModule(), "NeroOpenDevice"));
    NeroDriveRecord record = *drive;
    if (std::string(record.deviceName) == kVirtualRecorder)
        record.capabilities |= NERO_CAP_VIRTUAL_RECORDER;
    return real(&record);
}

// The blank discs of that drive hold 400 blocks, as the page sees them (the virtual
// recorder's "Set Disc Blocks" is the virtual recorder's own); the engine plans its runs
// for the size the page passes.
NeroCDInfo* SmallBlankDiscs(NeroDeviceHandle device, std::uint32_t flags)
{
    auto* real = reinterpret_cast<decltype(&NeroGetCDInfo)>(
        platform::dynlib::FindSymbol(GetLoadedNeroModule(), "NeroGetCDInfo"));
    NeroCDInfo* info = real(device, flags);
    if (info && !InsideEngineRun())
    {
        info->capacityBlocks = std::min<std::uint32_t>(info->capacityBlocks, 400);
        info->freeBlocks = std::min<std::uint32_t>(info->freeBlocks, 400);
    }
    return info;
}

// On an optical drive the set's first disc goes onto the disc in the drive, and each
// further one is asked for: Cancel there stops the set, recorded; the next Burn goes on.
TEST_F(BurnPage, AnOpticalDriveAsksForEachFurtherDiscOfTheSet)
{
    MakeATwoDiscProject();
    SetNeroFunctionResolver(
        [](const char* name) -> void*
        {
            if (std::strcmp(name, "NeroGetAvailableDrivesEx") == 0)
                return reinterpret_cast<void*>(&DrivesWithoutTheVirtualMark);
            if (std::strcmp(name, "NeroOpenDevice") == 0)
                return reinterpret_cast<void*>(&OpenWithTheVirtualMark);
            if (std::strcmp(name, "NeroGetCDInfo") == 0)
                return reinterpret_cast<void*>(&SmallBlankDiscs);
            return platform::dynlib::FindSymbol(GetLoadedNeroModule(), name);
        });
    // OK to the set's question, Cancel to the next disc's.
    ui::SetMessageBoxHook(
        [this](const ui::MessageBoxRequest& request)
        {
            std::lock_guard lock(m_boxMutex);
            m_boxes.push_back(request);
            return request.text.rfind("Insert blank disc", 0) == 0 ? IDCANCEL : IDOK;
        });
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
    EXPECT_NE(boxes[0].text.find(std::string("Write disc 1 of 2 now, on the blank disc in ") +
                                 kVirtualRecorder + "?"),
              std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(boxes[1].text, InsertDiscText(2, 2, kVirtualRecorder));
    EXPECT_EQ(boxes[1].type & MB_TYPEMASK, MB_OKCANCEL);
    EXPECT_EQ(Page().m_strStatus, SetStoppedText(2, 2));
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT (1 of 2).iso"}));
    EXPECT_EQ(WrittenDiscs(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(Offered(), PSWIZB_BACK) << "the set is not whole yet";
    ExpectPageButtons(true, true);

    // Burn again: disc 2 goes onto the disc in the drive, without another question.
    {
        std::lock_guard lock(m_boxMutex);
        m_boxes.clear();
    }
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
    EXPECT_NE(boxes[0].text.find("Written already: disc 1 of 2."), std::string::npos)
        << boxes[0].text;
    ExpectTheTwoDiscSet();
    EXPECT_EQ(WrittenDiscs(), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
}

// The virtual recorder's medium is chosen on the page and kept for the next run; a
// burn makes the medium it was started on the disc in hand, and a project too large
// for a CD goes onto a DVD.
TEST_F(BurnPage, TheVirtualRecordersMediumIsChosenHereAndKept)
{
    {
        std::ofstream create(fs::path(kProject) / "scans.bin", std::ios::binary);
    }
    fs::resize_file(fs::path(kProject) / "scans.bin", 760ull << 20);
    Open();
    auto* box = qobject_cast<QComboBox*>(Control(IDC_VIRTUAL_MEDIUM));
    ASSERT_NE(box, nullptr);
    std::vector<std::string> listed;
    for (int i = 0; i < box->count(); ++i)
        listed.push_back(box->itemText(i).toStdString());
    EXPECT_EQ(listed, (std::vector<std::string>{"CD 700 MB", "DVD 4.7 GB", "DVD DL 8.5 GB",
                                                "BD 25 GB", "BD DL 50 GB"}));
    EXPECT_EQ(box->currentText().toStdString(), "CD 700 MB");
    EXPECT_EQ(ReadDiscInHand(), std::nullopt);

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    testsupport::Pump();
    EXPECT_STREQ(neroapi::CurrentVirtualMedium().key, "DVD");
    EXPECT_EQ(ReadDiscInHand(), std::nullopt) << "chosen, not yet used";

    Click(Control(IDC_SIMULATE));
    Click(Control(IDC_BURN));
    EXPECT_FALSE(box->isEnabled()) << "the medium does not change under a run";
    ASSERT_TRUE(WaitForRun());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(Boxes().empty()) << Page().m_strStatus;
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT) << Page().m_strStatus;
    const std::optional<DiscMedium> inHand = ReadDiscInHand();
    ASSERT_TRUE(inHand.has_value());
    EXPECT_EQ(inHand->name, "DVD 4.7 GB");
    EXPECT_EQ(inHand->capacityBytes, 2298496ull * 2048);
    EXPECT_EQ(inHand->mediaType, MEDIA_DVD_M_RW);

    // A later run of the page shows the medium kept.
    m_sheet->PressButton(PSBTN_CANCEL);
    m_sheet.reset();
    testsupport::Pump();
    Open();
    box = qobject_cast<QComboBox*>(Control(IDC_VIRTUAL_MEDIUM));
    EXPECT_EQ(box->currentText().toStdString(), "DVD 4.7 GB");

    // A setting that cannot be kept is said so, and the box shows the medium still held.
    const std::string store = std::getenv("LEDGERLY_REGISTRY");
    setenv("LEDGERLY_REGISTRY", (m_folder + "/missing/registry.ini").c_str(), 1);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    testsupport::Pump();
    EXPECT_EQ(box->currentText().toStdString(), "CD 700 MB") << "what a missing store holds";
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(kMediumNotKeptMessage) + m_folder +
                                 "/missing/registry.ini.");
    setenv("LEDGERLY_REGISTRY", store.c_str(), 1);
    EXPECT_STREQ(neroapi::CurrentVirtualMedium().key, "DVD");
}

// The line shows the start of a long status: a failed run says first how it ended.
TEST_F(BurnPage, ALongStatusShowsItsStart)
{
    Open();
    g_wizardState.m_strEngineText =
        "Burn process failed! NeroAPI reports: The file "
        "PROJECT/Scans/2024/receipts-december.pdf changed or could not be read during the write.";
    Page().SendMessage(WM_BURN_NOTIFY, 2, 0);
    CWnd* line = Page().GetDlgItem(IDC_STATUS);
    auto* status = dynamic_cast<CStatusLine*>(line);
    ASSERT_NE(status, nullptr);
    const std::string shown = status->ShownText();
    const std::string start = "Burn process failed!";
    ASSERT_GT(shown.size(), start.size());
    EXPECT_EQ(shown.substr(0, start.size()), start);
    EXPECT_LT(shown.size(), g_wizardState.m_strEngineText.size());
    EXPECT_EQ(line->GetWidget()->toolTip().toStdString(), g_wizardState.m_strEngineText);
    EXPECT_EQ(line->GetWindowText(), g_wizardState.m_strEngineText);
    testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "burn-long-status");

    g_wizardState.m_strEngineText = "PHASE: Done write";
    Page().SendMessage(WM_BURN_NOTIFY, 2, 0);
    EXPECT_EQ(status->ShownText(), "PHASE: Done write");
}

// Links that cannot go onto the disc are named in the status; the rest is burned.
TEST_F(BurnPage, LinksLeftOffTheDiscAreNamed)
{
    const fs::path project(kProject);
    fs::create_symlink("missing.pdf", project / "dangling.pdf");
    std::ofstream(fs::path(m_folder) / "outside.pdf") << "outside";
    fs::create_symlink(fs::path(m_folder) / "outside.pdf", project / "outside.pdf");
    fs::create_directories(project / "Letters");
    std::ofstream(project / "Letters" / "one.pdf") << "one";
    fs::create_symlink("Letters", project / "folder-link");
    Open();
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT) << "the burn of the rest went on";
    const std::string status = Page().m_strStatus;
    for (const char* named :
         {"The link 'PROJECT/dangling.pdf' was left off the disc: it leads nowhere.",
          "The link 'PROJECT/outside.pdf' was left off the disc: it leads out of its folder.",
          "The link 'PROJECT/folder-link' was left off the disc: it leads to a folder."})
        EXPECT_NE(status.find(named), std::string::npos) << named << "\n" << status;
    EXPECT_NE(status.find("The disc image was filed as "), std::string::npos) << status;
    EXPECT_EQ(JolietFiles(m_images / "PROJECT.iso"),
              (std::vector<std::string>{"/Letters", "/Letters/one.pdf", "/SHA256SUMS", "/a.pdf",
                                        "/b.pdf"}));
}

// A second wizard whose drive another burn holds says why its buttons are off, and
// burns once the drive is free.
TEST_F(BurnPage, WaitingForTheDriveSaysSo)
{
    Open();
    fs::create_directories(m_images / ".drive");
    fs::permissions(m_images / ".drive", fs::perms::owner_all, fs::perm_options::replace);
    // This test holds the drive as another burn would, and lets go of it soon.
    const int lock = open((m_images / ".drive" / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                          0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    bool released = false;
    Page().m_onNote = [&](const RecordingBurnPage::Note& note)
    {
        if (!released && note.wParam == 2 &&
            note.status == "waiting for the drive, another burn is using it")
        {
            released = true;
            ExpectPageButtons(false, false);
            QTimer::singleShot(300, [lock] { close(lock); });
        }
    };
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    if (!released)
        close(lock);
    EXPECT_TRUE(released) << "the status said nothing of the wait";
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
}

// Ctrl+C in the terminal the wizard was started from stops the write in progress, and
// only that one: the next burn writes.
TEST_F(BurnPage, AnInterruptStopsOnlyTheWriteInProgress)
{
    Open();
    AddLargeFileToTheProject();
    bool sent = false;
    Page().m_onNote = [&](const RecordingBurnPage::Note& note)
    {
        if (!sent && note.wParam == 0 && note.lParam > 0)
        {
            sent = true;
            kill(getpid(), SIGINT);
        }
    };
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    ASSERT_TRUE(sent);
    EXPECT_EQ(Page().m_strStatus.rfind("User aborted!", 0), 0u) << Page().m_strStatus;
    EXPECT_TRUE(Boxes().empty()) << "the person asked for it";
    EXPECT_TRUE(Filed().empty());
    EXPECT_EQ(Offered(), PSWIZB_BACK);

    Page().m_onNote = nullptr;
    fs::remove(fs::path(kProject) / "scan.bin");
    Click(Control(IDC_BURN));
    ASSERT_TRUE(WaitForRun());
    EXPECT_TRUE(IsFiledStatus(Page().m_strStatus, m_images / "PROJECT.iso")) << Page().m_strStatus;
    EXPECT_EQ(Filed(), (std::vector<std::string>{"PROJECT.iso"}));
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
}

TEST_F(BurnPage, ChangeLayoutShowsTheProjectFolderOfTheProgramFolder)
{
    std::vector<std::string> opened;
    const auto previous = platform::shell::SetOpenFolderHook(
        [&](const std::string& folder)
        {
            opened.push_back(folder);
            return true;
        });
    Open();
    Click(Control(IDC_CHANGE_LAYOUT));
    platform::shell::SetOpenFolderHook(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], platform::fs::ProgramFolder() + "/" + kProject);
    EXPECT_TRUE(Filed().empty());
    EXPECT_TRUE(m_boxes.empty());
}

// Without a file manager the press is not lost in silence: the person is told where the
// project folder is.
TEST_F(BurnPage, ChangeLayoutWithoutAFileManagerSaysWhereTheFolderIs)
{
    const auto previous = platform::shell::SetOpenFolderHook([](const std::string&) { return false; });
    Open();
    Click(Control(IDC_CHANGE_LAYOUT));
    platform::shell::SetOpenFolderHook(previous);
    ASSERT_EQ(m_boxes.size(), 1u);
    const std::string folder = platform::fs::ProgramFolder() + "/" + kProject;
    EXPECT_EQ(m_boxes[0].text, ChangeLayoutFailedText(folder));
    EXPECT_NE(m_boxes[0].text.find(folder), std::string::npos);
    EXPECT_EQ(m_boxes[0].owner, Page().m_hWnd);
}

} // namespace
