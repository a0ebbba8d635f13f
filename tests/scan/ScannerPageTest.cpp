// The scanner page in a sheet, off screen, against the scripted manager (or none): the
// buttons, the page images and their numbering, the conversion's dialog and the chart.
#include "DibBuilder.h"
#include "FileSizeLimit.h"
#include "FileText.h"
#include "GuiTest.h"
#include "ScriptedManagerSession.h"
#include "support/EndedProcess.h"
#include "support/Recognition.h"

#include "platform/fs/Paths.h"
#include "platform/ocr/RecognitionModule.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CDialog.h"
#include "platform/ui/qt/CFileDialog.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "resource.h"
#include "scan/CScannerPage.h"
#include "platform/neroapi/NeroApi.h"
#include "state/DiscInHand.h"
#include "state/WizardState.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <tiffio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using scripted::CallsOf;
using scripted::Value;

// One chart slice copied out as plain values, so that a table row can state the expected chart and
// compare it as a whole. The sweep comes first, which fixes the order in braces such as {342,
// "Free"}.
struct Slice
{
    int sweep;
    std::string label;
    bool operator==(const Slice&) const = default;
};

// Found by GoogleTest through the namespace of Slice; without it a failed comparison would print
// raw bytes instead of the label and the degrees.
std::ostream& operator<<(std::ostream& out, const Slice& slice)
{
    return out << slice.label << " " << slice.sweep;
}

// Keeps the chart's own order, so comparing two of these lists also checks which slice comes
// first.
std::vector<Slice> Slices(const CPieChart& chart)
{
    std::vector<Slice> slices;
    for (const auto& slice : chart.m_slices)
        slices.push_back(Slice{slice->m_nSweep, slice->m_strLabel});
    return slices;
}

// Width of the TIFF at `path`, 0 when it is no readable TIFF.
std::uint32_t TiffWidth(const fs::path& path)
{
    // The handlers belong to the whole process. With none set, a file that is no TIFF yields just
    // the 0 below and leaves no libtiff text in the test's output.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return 0;
    // Stays 0 when the file opens but has no width tag, since TIFFGetField then leaves the
    // variable alone.
    std::uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tif);
    return width;
}

class ScannerPage : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        g_wizardState.m_nProjectSize = 0;
        g_wizardState.m_strProjectName = "Taxes";
        g_wizardState.m_documents.clear();
        fs::create_directory("Taxes");
        // The page reads text with the recognition module of this build.
        testsupport::UseBuiltRecognition();
        // The page's settings (text recognition) are this test's own.
        setenv("XDG_CONFIG_HOME", (fs::current_path() / "config").c_str(), 1);
        m_previousBoxHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                return IDOK;
            });
        m_previousFileHook = ui::qt::SetFileDialogHook(
            [this](const CFileDialog& dialog) -> std::optional<std::string>
            {
                m_fileDialogs.push_back(Asked{dialog.m_ofn, dialog.GetDefExt(), dialog.GetFilter(),
                                              dialog.IsOpenDialog(), dialog.GetOwner()});
                return m_savePath;
            });
        m_previousDialogHook = ui::qt::SetDialogHook(
            [this](CDialog& dialog)
            {
                m_dialogs.push_back(dialog.m_nIDTemplate);
                dialog.EndDialog(IDOK);
            });
        scripted::ScriptWorkingSource(manager());
    }

    void TearDown() override
    {
        m_sheet.reset();
        m_page.reset();
        testsupport::Pump();
        for (HGLOBAL bitmap : m_bitmaps)
            GlobalFree(bitmap);
        ui::SetMessageBoxHook(m_previousBoxHook);
        ui::qt::SetFileDialogHook(m_previousFileHook);
        ui::qt::SetDialogHook(m_previousDialogHook);
        g_wizardState.m_documents.clear();
        g_wizardState.m_strProjectName.clear();
        g_wizardState.m_nProjectSize = 0;
        unsetenv("XDG_CONFIG_HOME");
        GuiTest::TearDown();
    }

    scripted::Manager& manager() { return m_session->manager(); }

    // The page between two others, shown first, as the wizard shows it after the
    // project name page.
    void Open()
    {
        // Before a second Open in one test, reset m_sheet and then m_page: this assignment
        // destroys the old page, which an old sheet would still point to.
        m_page = std::make_unique<CScannerPage>();
        // The 1 picks the page shown first. Indexes follow the AddPage order: 0 is m_before, 1 the
        // scanner page, 2 m_after.
        m_sheet = std::make_unique<CPropertySheetEx>("Scan", nullptr, 1);
        m_sheet->AddPage(&m_before);
        m_sheet->AddPage(m_page.get());
        m_sheet->AddPage(&m_after);
        // Has to come before Create, which builds the window according to the mode.
        m_sheet->SetWizardMode();
        // A failed assertion in a helper returns from the helper alone; the test that called it
        // goes on.
        ASSERT_TRUE(m_sheet->Create());
        testsupport::Pump();
    }

    QPushButton* PageButton(int id) const
    {
        // The cast yields null for a control that is no push button, so this takes only the ids of
        // the page's buttons.
        return qobject_cast<QPushButton*>(m_page->GetDlgItem(id)->GetWidget());
    }
    void Press(int id)
    {
        // A real mouse click on the widget rather than a direct call of the handler, so the press
        // also passes the message filtering that the source takes part in. The pump then runs
        // whatever the click posted.
        QTest::mouseClick(PageButton(id), Qt::LeftButton);
        testsupport::Pump();
    }

    // The source delivers one packed bitmap per width given.
    // The scan ends with them unless `endScan` is false.
    void Deliver(const std::vector<std::uint32_t>& widths, bool endScan = true)
    {
        std::vector<HGLOBAL> bitmaps;
        for (std::uint32_t width : widths)
        {
            bitmaps.push_back(testing_dib::Pattern(24, width, 8, {}).Pack());
            m_bitmaps.push_back(bitmaps.back());
        }
        scripted::ScriptBatch(manager(), bitmaps);
        // The source's event reaches the page as a posted message.
        ASSERT_TRUE(m_page->PostMessage(WM_USER + 0x77));
        testsupport::Pump();
        WaitForStores();
        if (endScan)
            EndScan();
    }

    // The page images handed to the page's worker are written and reported.
    void WaitForStores()
    {
        ASSERT_TRUE(testsupport::PumpUntil([this] { return m_page->PagesStored(); }));
        testsupport::Pump();
    }

    // The source says that its scan has ended.
    void EndScan()
    {
        manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                         {scripted::Event(TWRC_DSEVENT, MSG_SCANFINISHED),
                          scripted::Event(TWRC_NOTDSEVENT, MSG_NULL)});
        ASSERT_TRUE(m_page->PostMessage(WM_USER + 0x77));
        testsupport::Pump();
    }

    fs::path TempFolder() const { return platform::fs::TempPath(); }
    std::vector<std::string> PageImages() const
    {
        // Takes in whatever lies in the folder, not just TIFFs, so a stray file fails the
        // comparison. The folder must exist, as the iterator throws otherwise. Directory order is
        // unspecified, hence the sort, which is by text: 10.tif would come before 2.tif.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(TempFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The widths of the page images 0.tif ... in order.
    std::vector<std::uint32_t> PageWidths(std::uint32_t count) const
    {
        // A missing or unreadable page adds a 0 and does not shorten the list, so the position in
        // the list is still the page's number.
        std::vector<std::uint32_t> widths;
        for (std::uint32_t i = 0; i < count; ++i)
            widths.push_back(TiffWidth(TempFolder() / (std::to_string(i) + ".tif")));
        return widths;
    }

    // What a file dialog was set up with at the moment the page asked for it.
    struct Asked
    {
        OPENFILENAME ofn;
        std::string defExt;
        std::string filter;
        BOOL open;
        CWnd* owner;
    };

    // Made with the fixture, so manager() works from SetUp on; declared first, it is destroyed
    // last and outlives the page and the sheet.
    std::unique_ptr<scripted::Session> m_session = std::make_unique<scripted::Session>();
    CPropertyPageEx m_before{IDD_WELCOME};
    CPropertyPageEx m_after{IDD_FINISH};
    std::unique_ptr<CScannerPage> m_page;
    // Declared after m_page so that, even without TearDown's resets, the sheet would be destroyed
    // before the page it points to.
    std::unique_ptr<CPropertySheetEx> m_sheet;
    std::vector<HGLOBAL> m_bitmaps;
    std::vector<ui::MessageBoxRequest> m_boxes;
    std::vector<Asked> m_fileDialogs;
    std::vector<UINT> m_dialogs;
    // Empty at first, which means that a conversion is cancelled until the test names a path.
    std::optional<std::string> m_savePath;
    ui::MessageBoxHandler m_previousBoxHook;
    ui::qt::FileDialogHook m_previousFileHook;
    ui::qt::DialogHook m_previousDialogHook;
};

TEST_F(ScannerPage, WithoutAManagerThePageOpensAndItsButtonsDoNothingVisible)
{
    setenv(kDsmModuleVariable, "/nonexistent/libTWAIN_32.so", 1);
    Open();
    const QWidgetList before = QApplication::topLevelWidgets();
    for (int id : {IDC_SELECT_SOURCE, IDC_SCAN_NEW, IDC_CONVERT_PDF})
    {
        SCOPED_TRACE(id);
        Press(id);
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size());
    }
    EXPECT_FALSE(m_page->IsManagerLoaded());
    // "Convert to PDF" with nothing to convert says why, and asks for no path.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, CScannerPage::kNoPagesToConvert);
    EXPECT_EQ(m_boxes[0].owner, m_page->m_hWnd);
    EXPECT_TRUE(m_fileDialogs.empty());
    EXPECT_TRUE(m_dialogs.empty());
    EXPECT_TRUE(PageImages().empty());
    EXPECT_EQ(m_page->m_nPageImages, 0u);
    EXPECT_EQ(m_sheet->GetActiveIndex(), 1);
    testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), "scanner-page");
}

TEST_F(ScannerPage, OffersNextAndNoBack)
{
    Open();
    // Both conditions count, as a wizard may hide a button or merely disable it. The page has
    // m_before in front of it, so the missing Back is a choice and not the effect of being first.
    auto offered = [this](int id)
    {
        QWidget* button = m_sheet->GetDlgItem(id)->GetWidget();
        return button->isVisible() && button->isEnabled();
    };
    EXPECT_FALSE(offered(ID_WIZBACK));
    EXPECT_TRUE(offered(ID_WIZNEXT));
}

TEST_F(ScannerPage, ThePageAttachesTheManagerToItsWindowAndDetachesItWithIt)
{
    Open();
    EXPECT_TRUE(m_page->IsManagerOpen());
    const std::vector<scripted::Call> opens = CallsOf(manager(), DAT_PARENT, MSG_OPENDSM);
    ASSERT_EQ(opens.size(), 1u);
    // The recorded data holds the bytes of the window handle handed over with the open call, which
    // ties the manager to the page's own window.
    EXPECT_EQ(scripted::RecordOf<HWND>(opens[0].data), m_page->m_hWnd);
    Press(IDC_SCAN_NEW);
    ASSERT_TRUE(m_page->m_bEnabled);

    // The person cancels the wizard with the source's window still open.
    m_sheet->PressButton(PSBTN_CANCEL);
    // Cancelling destroys the page's window, and the detach has to undo all three levels: source
    // disabled, source closed, manager closed. One call of each shows that no level was skipped or
    // undone twice.
    EXPECT_EQ(m_page->m_hWnd, nullptr);
    EXPECT_FALSE(m_page->IsManagerLoaded());
    EXPECT_EQ(CallsOf(manager(), DAT_USERINTERFACE, MSG_DISABLEDS).size(), 1u);
    EXPECT_EQ(CallsOf(manager(), DAT_IDENTITY, MSG_CLOSEDS).size(), 1u);
    EXPECT_EQ(CallsOf(manager(), DAT_PARENT, MSG_CLOSEDSM).size(), 1u);
}

TEST_F(ScannerPage, TheButtonsReachTheLinkAndTheList)
{
    Open();
    Press(IDC_SELECT_SOURCE);
    EXPECT_EQ(CallsOf(manager(), DAT_IDENTITY, MSG_USERSELECT).size(), 1u);
    EXPECT_TRUE(m_page->m_bChosen);

    Press(IDC_SCAN_NEW);
    const std::vector<scripted::Call> enables = CallsOf(manager(), DAT_USERINTERFACE, MSG_ENABLEDS);
    ASSERT_EQ(enables.size(), 1u);
    EXPECT_EQ(scripted::RecordOf<TW_USERINTERFACE>(enables[0].data).ShowUI, 1);
    // The container's bytes are kept with the call, since the link frees the container itself once
    // the call is done. With at(0), a request that was never sent throws instead of reading past
    // the end.
    const auto count = scripted::RecordOf<TW_ONEVALUE>(
        CallsOf(manager(), DAT_CAPABILITY, MSG_SET).at(0).container);
    EXPECT_EQ(Value(count.Item), 0xFFFFu); // -1: as many as the source delivers

    Press(IDC_SCANNED_DOCUMENTS);
    // The list dialog is recognized by its template number; the hook has already ended it when the
    // press returns.
    EXPECT_EQ(m_dialogs, std::vector<UINT>{IDD_SCANNEDLIST});
}

TEST_F(ScannerPage, ScanningWhileTheSourcesWindowIsOpenChangesNothing)
{
    Open();
    Press(IDC_SCAN_NEW);
    ASSERT_TRUE(m_page->m_bEnabled);
    // Counted before the second press and compared after it, so the test needs no assumption about
    // how many opens the first scan took.
    const std::size_t opens = CallsOf(manager(), DAT_IDENTITY, MSG_OPENDS).size();
    Press(IDC_SCAN_NEW);
    EXPECT_EQ(CallsOf(manager(), DAT_IDENTITY, MSG_OPENDS).size(), opens);
    EXPECT_EQ(CallsOf(manager(), DAT_USERINTERFACE, MSG_ENABLEDS).size(), 1u);
    EXPECT_TRUE(m_page->m_bEnabled);
    // The press itself was offered to the source first, and the source let it pass.
    bool offeredClick = false;
    for (const scripted::Call& call : CallsOf(manager(), DAT_EVENT, MSG_PROCESSEVENT))
        offeredClick = offeredClick || call.event.message == WM_LBUTTONDOWN;
    EXPECT_TRUE(offeredClick);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ScannerPage, PagesAreNumberedAcrossScansUntilAConversion)
{
    Open();
    Press(IDC_SCAN_NEW);
    Deliver({101, 102, 103});
    EXPECT_EQ(PageImages(), (std::vector<std::string>{"0.tif", "1.tif", "2.tif"}));
    EXPECT_EQ(PageWidths(3), (std::vector<std::uint32_t>{101, 102, 103}));
    EXPECT_EQ(m_page->m_nPageImages, 3u);

    // The source asks to be closed; a second scan goes on at 3.tif.
    manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                     {scripted::Event(TWRC_DSEVENT, MSG_CLOSEDSREQ)});
    m_page->PostMessage(WM_USER + 0x77);
    testsupport::Pump();
    // The next press has to open the source afresh, so the test stops here if the close request
    // was not obeyed.
    ASSERT_FALSE(m_page->m_bOpened);
    Press(IDC_SCAN_NEW);
    Deliver({104});
    EXPECT_EQ(PageImages(), (std::vector<std::string>{"0.tif", "1.tif", "2.tif", "3.tif"}));
    EXPECT_EQ(PageWidths(4), (std::vector<std::uint32_t>{101, 102, 103, 104}));

    // An absolute path, because the same string is expected back in the list of documents.
    m_savePath = (fs::current_path() / "Taxes" / "march.pdf").string();
    Press(IDC_CONVERT_PDF);
    ASSERT_EQ(m_fileDialogs.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(*m_savePath));
    // A conversion uses up the page images: the files are removed and the count returns to 0, and
    // both have to happen together for the numbering to start again.
    EXPECT_TRUE(PageImages().empty());
    EXPECT_EQ(m_page->m_nPageImages, 0u);
    EXPECT_EQ(g_wizardState.m_documents, std::vector<std::string>{*m_savePath});
    // The project started at size 0, so after one document its size is that of the PDF. The page
    // shows the new size at once, without being left and shown again.
    EXPECT_EQ(g_wizardState.m_nProjectSize, fs::file_size(*m_savePath));
    EXPECT_EQ(m_page->m_nShownSize, fs::file_size(*m_savePath));
    EXPECT_TRUE(m_boxes.empty());

    // The source window is still up: its next pages start again at 0.tif.
    Deliver({105, 106});
    EXPECT_EQ(PageImages(), (std::vector<std::string>{"0.tif", "1.tif"}));
    EXPECT_EQ(PageWidths(2), (std::vector<std::uint32_t>{105, 106}));
}

// The source's window stays usable while the Save As dialog is open: pages scanned
// meanwhile are not lost, they wait as the next document's first pages.
TEST_F(ScannerPage, PagesThatArriveDuringTheSaveDialogWaitForTheNextDocument)
{
    struct Row
    {
        const char* name;
        bool confirm;
        std::vector<std::string> waiting;
        std::vector<std::uint32_t> widths;
    };
    // Pages 201 and 202 are there when the dialog opens, 203 and 204 arrive as 2.tif and 3.tif
    // while it is open. If confirmed, the first two go into the PDF and the others move down to
    // 0.tif and 1.tif. If cancelled, all four keep their numbers.
    const Row rows[] = {
        {"the document is made", true, {"0.tif", "1.tif"}, {203, 204}},
        {"the dialog is cancelled", false, {"0.tif", "1.tif", "2.tif", "3.tif"}, {201, 202, 203, 204}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Open();
        Press(IDC_SCAN_NEW);
        Deliver({201, 202});
        const std::string pdf = (fs::current_path() / "Taxes" / "during.pdf").string();
        // Takes the place of the fixture's hook, so nothing is added to m_fileDialogs here. It
        // refers to this round's row and path and is therefore set anew in each round.
        ui::qt::SetFileDialogHook(
            [&](const CFileDialog&) -> std::optional<std::string>
            {
                // Deliver pumps messages inside the hook, so the page receives these images while
                // its own conversion handler is still waiting for the dialog's answer.
                Deliver({203, 204});
                return row.confirm ? std::optional<std::string>(pdf) : std::nullopt;
            });
        Press(IDC_CONVERT_PDF);
        EXPECT_EQ(PageImages(), row.waiting);
        EXPECT_EQ(PageWidths(static_cast<std::uint32_t>(row.waiting.size())), row.widths);
        EXPECT_EQ(m_page->m_nPageImages, row.waiting.size());
        if (row.confirm)
        {
            QPDF document;
            document.processFile(pdf.c_str());
            // Two pages, not four: the document holds what had been scanned when the button was
            // pressed.
            EXPECT_EQ(QPDFPageDocumentHelper(document).getAllPages().size(), 2u);
        }
        EXPECT_TRUE(m_boxes.empty());
        // The next row needs a new page and an empty folder. Images left behind would be counted
        // and announced by the next Open, and the check for no message boxes would fail.
        m_sheet.reset();
        m_page.reset();
        fs::remove_all(TempFolder());
        fs::remove(pdf);
    }
}

TEST_F(ScannerPage, TheSaveDialogAsksForAPdfInTheProjectFolder)
{
    Open();
    Press(IDC_SCAN_NEW);
    Deliver({40});
    m_savePath = std::nullopt; // the person cancels
    Press(IDC_CONVERT_PDF);
    ASSERT_EQ(m_fileDialogs.size(), 1u);
    // A reference into m_fileDialogs, good as long as no further dialog is recorded.
    const Asked& asked = m_fileDialogs[0];
    EXPECT_FALSE(asked.open);
    EXPECT_EQ(asked.ofn.lpstrTitle, "Save As PDF");
    EXPECT_EQ(asked.defExt, "pdf");
    EXPECT_EQ(asked.filter, "Portable Document Format (*.pdf)|*.pdf|");
    EXPECT_EQ(asked.ofn.Flags, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT |
                                   OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING);
    // The project's name serves as its folder, relative to the current directory, just as SetUp
    // created it.
    EXPECT_EQ(asked.ofn.lpstrInitialDir, "Taxes");
    EXPECT_EQ(asked.owner, m_page.get());
    // Cancelled: the page image waits on.
    EXPECT_EQ(PageImages(), std::vector<std::string>{"0.tif"});
    EXPECT_EQ(m_page->m_nPageImages, 1u);
    EXPECT_TRUE(g_wizardState.m_documents.empty());
}

TEST_F(ScannerPage, TheChartShowsTheProjectSizeOnEveryShowing)
{
    struct Row
    {
        std::uint64_t projectSize;
        std::vector<Slice> slices;
    };
    const Row rows[] = {
        {0, {{0, "Free"}, {360, "Full"}}},
        {36700160, {{342, "Free"}, {18, "Full"}}},
        {367001600, {{180, "Free"}, {180, "Full"}}},
        {1, {{359, "Free"}, {0, "Full"}}},
        // Past 4 GiB the size is shown whole: the disc full, not a wrapped few MB.
        {(5ull << 30) + 1, {{0, "Free"}, {90, ""}, {180, "Full"}, {90, ""}}},
    };
    Open();
    EXPECT_EQ(m_page->m_chart.m_strTitle, "Capacity (700MB)");
    EXPECT_EQ(Slices(m_page->m_chart), rows[0].slices);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.projectSize);
        g_wizardState.m_nProjectSize = row.projectSize;
        // Leave the page and come back.
        ASSERT_TRUE(m_sheet->SetActivePage(2));
        ASSERT_TRUE(m_sheet->SetActivePage(1));
        testsupport::Pump();
        EXPECT_EQ(m_page->m_nShownSize, row.projectSize);
        EXPECT_EQ(Slices(m_page->m_chart), row.slices);
        EXPECT_EQ(m_page->m_chart.m_slices[0]->m_crFill, 0xFF0000u);
        EXPECT_EQ(m_page->m_chart.m_slices[1]->m_crFill, 0x0000FFu);
    }
}

// The chart measures the project against the disc last used on the burn page, and its
// title gives that disc's capacity in megabytes of 1,048,576 bytes (700 MB being
// 734,003,200 bytes as always): what a person sees, read back from the chart's pixels.
TEST_F(ScannerPage, TheChartMeasuresTheProjectAgainstTheDiscInHand)
{
    struct Row
    {
        const char* what;
        std::optional<DiscMedium> medium;
        std::uint64_t projectSize;
        const char* title;
        std::vector<Slice> slices;
        std::vector<int> blueAt; // degrees, clockwise from twelve o'clock
        std::vector<int> redAt;
    };
    const Row rows[] = {
        {"nothing used yet", std::nullopt, 367001600, "Capacity (700MB)",
         {{180, "Free"}, {180, "Full"}}, {45}, {225}},
        {"an 80-minute CD-R in a drive", DiscMedium{"CD-R", 359847ull * 2048, MEDIA_CDR},
         367001600, "Capacity (700MB)", {{180, "Free"}, {180, "Full"}}, {45}, {225}},
        {"a DVD project", DiscMedium{"DVD 4.7 GB", 2298496ull * 2048, MEDIA_DVD_M_RW},
         2ull << 30, "Capacity (4489MB)", {{195, "Free"}, {164, "Full"}}, {45, 150}, {210, 330}},
        {"a BD project past 4 GiB", DiscMedium{"BD-R sequential recording", 12219392ull * 2048,
                                               MEDIA_BD_R},
         6ull << 30, "Capacity (23866MB)", {{267, "Free"}, {92, "Full"}}, {45, 200}, {280, 345}},
        {"a project larger than the BD", DiscMedium{"BD 25 GB", 12219392ull * 2048, MEDIA_BD_RE},
         30ull << 30, "Capacity (23866MB)", {{0, "Free"}, {90, ""}, {180, "Full"}, {90, ""}},
         {}, {45, 300, 330}},
    };
    Open();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.medium)
        {
            ASSERT_TRUE(WriteDiscInHand(*row.medium));
        }
        g_wizardState.m_nProjectSize = row.projectSize;
        // Back from the burn page, where the disc was used.
        ASSERT_TRUE(m_sheet->SetActivePage(2));
        ASSERT_TRUE(m_sheet->SetActivePage(1));
        testsupport::Pump();
        EXPECT_EQ(m_page->m_chart.m_strTitle, row.title);
        EXPECT_EQ(Slices(m_page->m_chart), row.slices);
        const QImage shot =
            m_page->m_chart.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const RECT& pie = m_page->m_chart.m_rcPie;
        const QPoint centre((pie.left + pie.right) / 2, (pie.top + pie.bottom) / 2);
        const auto colourAt = [&](int degrees)
        {
            // Well inside the disc, away from the percentages at 0.6 of the radius.
            const QPoint edge = m_page->m_chart.AngleToPoint(degrees, false);
            return QColor(shot.pixel(centre + (edge - centre) * 0.85));
        };
        for (const int degrees : row.blueAt)
            EXPECT_EQ(colourAt(degrees), QColor(0, 0, 255)) << degrees;
        for (const int degrees : row.redAt)
            EXPECT_EQ(colourAt(degrees), QColor(255, 0, 0)) << degrees;
        testsupport::SaveScreenshot(shot, std::string("chart-") + row.title);
    }
    EXPECT_EQ(m_page->m_chart.m_slices[2]->m_strInside,
              std::optional<std::string>("over by 6854 MB"));
}

// Every page image an earlier run left waiting is offered, whatever the gaps between
// their numbers; kept, new pages come after the highest and none is written over;
// declined, they are moved aside, never deleted, and the person is told where.
TEST_F(ScannerPage, PagesLeftByAnEarlierRunAreAllOfferedOnceAndNeverWrittenOver)
{
    struct Row
    {
        const char* name;
        int answer;
        std::uint32_t nextNumber;
    };
    const Row rows[] = {
        {"kept", IDYES, 4},
        {"declined", IDNO, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path folder = TempFolder();
        fs::remove_all(folder);
        fs::create_directories(folder / "Earlier pages");
        for (const char* name : {"0.tif", "1.tif", "3.tif"})
            std::ofstream(folder / name) << "earlier page " << name;
        // Not page images of ours: a page being written under its temporary name, a
        // name with a leading zero; and a page set aside before.
        const std::string writing = "2.tif.tmp-" + std::to_string(getpid()) + "-7";
        for (const std::string& name : {writing, std::string("007.tif")})
            std::ofstream(folder / name) << "other";
        std::ofstream(folder / "Earlier pages" / "1.tif") << "set aside before";
        m_boxes.clear();
        ui::SetMessageBoxHook(
            [&](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                return (request.type & MB_TYPEMASK) == MB_YESNO ? row.answer : IDOK;
            });
        Open();
        ASSERT_GE(m_boxes.size(), 1u);
        const std::string aside = (folder / "Earlier pages").string() + "/";
        EXPECT_EQ(m_boxes[0].text, EarlierPagesText(3) + "\n\nKeep them for the next PDF? No moves "
                                                          "them to " +
                                       aside + " (nothing is deleted).");
        EXPECT_EQ(m_boxes[0].text.rfind(
                      "3 scanned pages from an earlier run are waiting; they will go into the next PDF.", 0),
                  0u);
        EXPECT_EQ(m_boxes[0].type & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ(m_boxes[0].owner, m_page->m_hWnd);
        if (row.answer == IDNO)
        {
            ASSERT_EQ(m_boxes.size(), 2u);
            EXPECT_EQ(m_boxes[1].text, EarlierPagesMovedText(3, aside));
            EXPECT_EQ(testsupport::ReadFile(folder / "Earlier pages" / "0.tif"), "earlier page 0.tif");
            EXPECT_EQ(testsupport::ReadFile(folder / "Earlier pages" / "1.tif"), "set aside before");
            EXPECT_EQ(testsupport::ReadFile(folder / "Earlier pages" / "1 (2).tif"), "earlier page 1.tif");
            EXPECT_EQ(testsupport::ReadFile(folder / "Earlier pages" / "3.tif"), "earlier page 3.tif");
        }
        else
        {
            EXPECT_EQ(m_boxes.size(), 1u);
        }
        EXPECT_EQ(m_page->m_nPageImages, row.nextNumber);
        // Shown again: not asked again.
        ASSERT_TRUE(m_sheet->SetActivePage(2));
        ASSERT_TRUE(m_sheet->SetActivePage(1));
        testsupport::Pump();
        EXPECT_EQ(m_boxes.size(), row.answer == IDNO ? 2u : 1u);

        Press(IDC_SCAN_NEW);
        Deliver({77, 78});
        EXPECT_EQ(TiffWidth(folder / (std::to_string(row.nextNumber) + ".tif")), 77u);
        EXPECT_EQ(TiffWidth(folder / (std::to_string(row.nextNumber + 1) + ".tif")), 78u);
        if (row.answer == IDYES)
        {
            for (const char* name : {"0.tif", "1.tif", "3.tif"})
                EXPECT_EQ(testsupport::ReadFile(folder / name), std::string("earlier page ") + name);
        }
        EXPECT_EQ(testsupport::ReadFile(folder / writing), "other");
        EXPECT_EQ(testsupport::ReadFile(folder / "007.tif"), "other");
        m_sheet.reset();
        m_page.reset();
    }
}

// A page whose run was killed while storing it lies under a temporary name: it is no
// page of the earlier run's, and it goes.
TEST_F(ScannerPage, AHalfPageOfAKilledRunIsNeitherTakenOverNorKept)
{
    const fs::path folder = TempFolder();
    std::ofstream(folder / "0.tif") << "earlier page";
    const std::string half = "1.tif.tmp-" + std::to_string(testsupport::EndedProcess()) + "-5";
    std::ofstream(folder / half) << "half a page";
    Open();
    EXPECT_EQ(m_page->m_nPageImages, 1u);
    EXPECT_FALSE(fs::exists(folder / half));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, EarlierPagesQuestion(1, (folder / "Earlier pages").string() + "/"));
}

// Without its private folder the page keeps no page anywhere else: a conversion would
// delete what it numbered.
TEST_F(ScannerPage, NoPageIsStoredOutsideThePrivateFolder)
{
    // Rebuilds the path of the private folder from TMPDIR, which must be set, and the user's id. A
    // plain file in that place keeps the folder from being made.
    const fs::path taken = fs::path(std::getenv("TMPDIR")) / ("ledgerly-" + std::to_string(getuid()));
    // The folder may exist already, and a file cannot be created under the name of a directory.
    fs::remove_all(taken);
    std::ofstream(taken) << "not a folder";
    Open();
    EXPECT_EQ(m_page->m_szTempFolder[0], '\0');
    Press(IDC_SCAN_NEW);
    Deliver({20});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].text.find(CScannerPage::kNoTempFolder), std::string::npos);
    // Unlike a page that fails inside the folder, a page without any folder uses up no number.
    EXPECT_EQ(m_page->m_nPageImages, 0u);
    // A relative name, so this looks in the current directory, where an empty folder name in front
    // of 0.tif would lead.
    EXPECT_FALSE(fs::exists("0.tif"));
    // The folder can be made again: the next page goes there.
    fs::remove(taken);
    Deliver({21});
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(TiffWidth(taken / "0.tif"), 21u);
    EXPECT_EQ(m_page->m_nPageImages, 1u);
}

TEST_F(ScannerPage, BitmapsTheImageLibraryCannotReadAreReportedInOneMessage)
{
    Open();
    Press(IDC_SCAN_NEW);
    // Shorter than a bitmap header, and a header that promises more rows than it holds.
    m_bitmaps.push_back(GlobalAlloc(GHND, 12));
    testing_dib::Dib cut = testing_dib::Pattern(24, 30, 30, {});
    HGLOBAL whole = cut.Pack();
    m_bitmaps.push_back(GlobalAlloc(GHND, GlobalSize(whole) / 2));
    std::memcpy(GlobalLock(m_bitmaps.back()), GlobalLock(whole), GlobalSize(whole) / 2);
    GlobalUnlock(m_bitmaps.back());
    GlobalUnlock(whole);
    GlobalFree(whole);
    m_bitmaps.push_back(testing_dib::Pattern(24, 31, 8, {}).Pack());
    scripted::ScriptBatch(manager(), m_bitmaps);
    m_page->PostMessage(WM_USER + 0x77);
    testsupport::Pump();
    WaitForStores();
    EndScan();
    ASSERT_EQ(m_boxes.size(), 1u);
    const std::string& text = m_boxes[0].text;
    EXPECT_NE(text.find("2 scanned pages could not be stored"), std::string::npos) << text;
    EXPECT_NE(text.find("(" + m_page->PageImagePath(0) + "): the scanner's image could not be read"), std::string::npos) << text;
    EXPECT_NE(text.find("(" + m_page->PageImagePath(1) + "): the scanner's image could not be read"), std::string::npos) << text;
    EXPECT_EQ(PageImages(), std::vector<std::string>{"2.tif"});
    EXPECT_EQ(m_page->m_nPageImages, 3u);
}

// The pages of one scan that cannot be stored are told in one message, oldest first,
// once the scan has ended, however many transfers the scan took; a full temporary
// folder is told with the system's reason and the page, not libtiff's words for the
// failed write.
TEST_F(ScannerPage, PagesOfOneScanThatCannotBeStoredAreToldInOneMessage)
{
    Open();
    Press(IDC_SCAN_NEW);
    Deliver({10});
    {
        const testsupport::FileSizeLimit full(64);
        Deliver({400}, false);
        Deliver({401}, false);
    }
    EXPECT_TRUE(m_boxes.empty()) << "told before the scan has ended";
    EndScan();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(m_boxes[0].owner, m_page->m_hWnd);
    EXPECT_EQ(m_boxes[0].text,
              StoreFailureText({StoreFailureLine(1, m_page->PageImagePath(1), std::strerror(EFBIG)),
                                StoreFailureLine(2, m_page->PageImagePath(2), std::strerror(EFBIG))}));
    EXPECT_NE(m_boxes[0].text.find("2 scanned pages could not be stored"), std::string::npos);
    EXPECT_EQ(StoreFailureLine(1, "/tmp/ledgerly-0/1.tif", std::strerror(ENOSPC)),
              "Page 2 (/tmp/ledgerly-0/1.tif): No space left on device");
    EXPECT_EQ(PageImages(), std::vector<std::string>{"0.tif"});
    EXPECT_EQ(m_page->m_nPageImages, 3u);
    // Converting the one page that was stored: one page, no other message.
    m_boxes.clear();
    m_savePath = (fs::current_path() / "Taxes" / "one.pdf").string();
    Press(IDC_CONVERT_PDF);
    EXPECT_TRUE(m_boxes.empty());
    QPDF document;
    document.processFile(m_savePath->c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(document).getAllPages().size(), 1u);
}

// Pages scanned, none of them stored: "Convert to PDF" says there is nothing to
// convert before it asks for a path, and the numbering starts again.
TEST_F(ScannerPage, ConvertingWhenNoPageCouldBeStoredSaysWhy)
{
    Open();
    Press(IDC_SCAN_NEW);
    {
        const testsupport::FileSizeLimit full(64);
        Deliver({400, 401});
    }
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_page->m_nPageImages, 2u);
    Press(IDC_CONVERT_PDF);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, CScannerPage::kNoPagesToConvert);
    EXPECT_TRUE(m_fileDialogs.empty());
    EXPECT_EQ(m_page->m_nPageImages, 0u);
    Deliver({402});
    EXPECT_EQ(PageImages(), std::vector<std::string>{"0.tif"});
}

TEST_F(ScannerPage, APageThatCannotBeStoredIsReportedWithTheReason)
{
    Open();
    Press(IDC_SCAN_NEW);
    Deliver({10});
    // The folder is gone under the page's feet.
    fs::remove_all(TempFolder());
    Deliver({11});
    ASSERT_EQ(m_boxes.size(), 1u);
    const std::string& text = m_boxes[0].text;
    EXPECT_NE(text.find("A scanned page could not be stored"), std::string::npos) << text;
    EXPECT_NE(text.find(StoreFailureLine(1, m_page->PageImagePath(1), "")), std::string::npos) << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    // The number stays used, as the conversion expects; the folder is made again, so
    // the next page is stored.
    Deliver({12});
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_page->m_nPageImages, 3u);
    EXPECT_EQ(PageImages(), std::vector<std::string>{"2.tif"});
    EXPECT_EQ(TiffWidth(TempFolder() / "2.tif"), 12u);
}

// Leaving the page: the source's window is closed first, pages waiting are never left
// off the disc without a word, and Cancel with pages waiting asks before it quits.
TEST_F(ScannerPage, LeavingThePageWithPagesWaitingAsksFirst)
{
    struct Row
    {
        const char* name;
        int answer;            // to the question on Next
        bool saveConfirmed;    // the Save As dialog, when Yes converts
        int pageAfter;         // the sheet's page afterwards
        std::size_t waiting;   // page images waiting afterwards
    };
    const Row rows[] = {
        {"cancel stays", IDCANCEL, true, 1, 2},
        {"no goes on without them", IDNO, true, 2, 2},
        {"yes converts and goes on", IDYES, true, 2, 0},
        {"yes, then the dialog cancelled, stays", IDYES, false, 1, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Open();
        Press(IDC_SCAN_NEW);
        Deliver({31, 32});
        m_boxes.clear();
        // The source's window is open: Next is refused with the reason.
        m_sheet->PressButton(PSBTN_NEXT);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, CScannerPage::kCloseSourceFirst);
        EXPECT_EQ(m_sheet->GetActiveIndex(), 1);
        EXPECT_TRUE(m_page->m_bEnabled);
        // The person closes it.
        manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                         {scripted::Event(TWRC_DSEVENT, MSG_CLOSEDSREQ), scripted::Event(TWRC_NOTDSEVENT, MSG_NULL)});
        m_page->PostMessage(WM_USER + 0x77);
        testsupport::Pump();
        ASSERT_FALSE(m_page->m_bEnabled);

        m_boxes.clear();
        ui::SetMessageBoxHook(
            [&](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                return row.answer;
            });
        m_savePath = row.saveConfirmed ? std::optional<std::string>((fs::current_path() / "Taxes" / "left.pdf").string())
                                       : std::nullopt;
        m_sheet->PressButton(PSBTN_NEXT);
        testsupport::Pump();
        ASSERT_GE(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, UnconvertedPagesQuestion(2));
        EXPECT_EQ(m_boxes[0].text.rfind("2 scanned pages are not in a PDF yet, so they would not be on the disc.", 0), 0u);
        EXPECT_EQ(m_boxes[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
        EXPECT_EQ(m_sheet->GetActiveIndex(), row.pageAfter);
        EXPECT_EQ(PageImages().size(), row.waiting);
        EXPECT_EQ(fs::exists("Taxes/left.pdf"), row.answer == IDYES && row.saveConfirmed);
        m_sheet.reset();
        m_page.reset();
        fs::remove_all(TempFolder());
        fs::remove("Taxes/left.pdf");
        ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                return IDOK;
            });
    }
}

TEST_F(ScannerPage, CancelWithPagesWaitingAsksBeforeItQuits)
{
    Open();
    // Nothing waiting: Cancel quits at once.
    m_sheet->PressButton(PSBTN_CANCEL);
    EXPECT_TRUE(m_sheet->IsEnded());
    EXPECT_TRUE(m_boxes.empty());
    m_sheet.reset();
    m_page.reset();

    for (int answer : {IDNO, IDYES})
    {
        SCOPED_TRACE(answer);
        Open();
        Press(IDC_SCAN_NEW);
        Deliver({41});
        m_boxes.clear();
        ui::SetMessageBoxHook(
            [&](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                return answer;
            });
        m_sheet->PressButton(PSBTN_CANCEL);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, QuitWithPagesQuestion(1));
        EXPECT_EQ(m_boxes[0].type & MB_DEFMASK, MB_DEFBUTTON2) << "No is the default";
        EXPECT_EQ(m_sheet->IsEnded(), answer == IDYES);
        // The page image stays for the next run either way.
        EXPECT_EQ(PageImages(), std::vector<std::string>{"0.tif"});
        m_sheet.reset();
        m_page.reset();
        fs::remove_all(TempFolder());
    }
}

} // namespace

// The one control for the text: on in the locale's language by default (English
// here), turned off and on again by the person, and kept for the next run in the
// settings file; while it is off no page is read.
TEST_F(ScannerPage, TheTextControlIsKeptAcrossRuns)
{
    // The default follows the locale: in "C", English.
    setenv("LC_ALL", "C", 1);
    Open();
    auto* box = qobject_cast<QComboBox*>(m_page->GetDlgItem(IDC_TEXT_RECOGNITION)->GetWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    ASSERT_GE(box->count(), 2);
    EXPECT_EQ(box->itemText(0).toStdString(), "No searchable text");
    EXPECT_EQ(box->currentText().toStdString(), "Searchable text: English");
    ASSERT_NE(m_page->m_recognition, nullptr);
    EXPECT_EQ(m_page->m_recognition->Languages(), "eng");

    Press(IDC_SCAN_NEW);
    Deliver({101});
    EXPECT_TRUE(m_page->m_recognition->Has((TempFolder() / "0.tif").string()));

    const fs::path settings = fs::current_path() / "config" / "ledgerly" / "wizard.conf";
    struct Row
    {
        int index;
        const char* saved;
        bool reading;
    };
    for (const Row& row : {Row{0, "text-languages=off", false}, Row{1, "text-languages=eng", true}})
    {
        SCOPED_TRACE(row.saved);
        box->setCurrentIndex(row.index);
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, row.index));
        testsupport::Pump();
        std::ifstream file(settings);
        std::string line;
        std::getline(file, line);
        EXPECT_EQ(line, row.saved);
        EXPECT_EQ(m_page->m_recognition != nullptr, row.reading);
        if (row.reading)
        {
            // The waiting page is read under the new choice too.
            EXPECT_TRUE(m_page->m_recognition->Has((TempFolder() / "0.tif").string()));
        }

        // The next run starts with the saved choice.
        CScannerPage next;
        EXPECT_EQ(next.m_recognitionLanguages, row.reading ? "eng" : "");
    }
    unsetenv("LC_ALL");
}

// Without the recognition module the control says why there is no text and cannot be
// changed, the saved choice stays for a run that has the module, and pages are still
// scanned and converted, without text.
TEST_F(ScannerPage, WithoutTheRecognitionModuleTheControlSaysSoAndPagesAreConverted)
{
    const fs::path settings = fs::current_path() / "config" / "ledgerly" / "wizard.conf";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "text-languages=eng\n";
    const std::string missing = (fs::current_path() / "nowhere" / "libLedgerlyRecognition.so").string();
    ocr::UseRecognitionModule(missing);
    Open();
    auto* box = qobject_cast<QComboBox*>(m_page->GetDlgItem(IDC_TEXT_RECOGNITION)->GetWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentText().toStdString(),
              "No searchable text: text recognition is not installed (there is no " + missing + ")");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(m_page->m_recognition, nullptr);

    Press(IDC_SCAN_NEW);
    Deliver({101});
    EXPECT_EQ(PageImages(), std::vector<std::string>{"0.tif"});
    m_savePath = (fs::current_path() / "Taxes" / "plain.pdf").string();
    Press(IDC_CONVERT_PDF);
    EXPECT_TRUE(fs::is_regular_file(*m_savePath));
    EXPECT_TRUE(PageImages().empty());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(testsupport::ReadFile(settings), "text-languages=eng\n");
}
