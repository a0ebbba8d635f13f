#include "scan/CScannerPage.h"

#include "pdf/CPdfConversion.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/Paths.h"
#include "platform/image/CxImage.h"
#include "platform/ocr/Languages.h"
#include "platform/ocr/RecognitionModule.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/CFileDialog.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "platform/ui/qt/QtExecutor.h"
#include "resource.h"
#include "scan/CPieChartCapacity.h"
#include "scan/CScannedListDlg.h"
#include "scan/RecognitionChoice.h"
#include "state/DiscInHand.h"
#include "state/WizardState.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlack = 0x000000;

// Page numbers beyond this are no page images of ours: numbering that high would take
// a lifetime of scanning without converting.
constexpr std::uint32_t kMaxPageNumber = 999999;

bool IsRegularFile(const std::string& path)
{
    // lstat does not follow links, so a symbolic link named like a page image is not counted as
    // one.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The number of a page image's file name, "<n>.tif" as the page writes it (no leading
// zeros, no sign); nothing for any other name, such as the hidden temporary name a page
// image has while it is being written.
std::optional<std::uint32_t> PageNumberOf(const std::string& name)
{
    constexpr std::string_view kSuffix = ".tif";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    const std::string_view digits(name.data(), name.size() - kSuffix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number > kMaxPageNumber)
        return std::nullopt;
    return number;
}

// The numbers of the page images in the folder, in ascending order.
std::vector<std::uint32_t> PageNumbersIn(const std::string& folder)
{
    std::vector<std::uint32_t> numbers;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return numbers;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::optional<std::uint32_t> number = PageNumberOf(entry->d_name);
        if (number && IsRegularFile(folder + entry->d_name))
            numbers.push_back(*number);
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string PagesWord(std::uint32_t count)
{
    return count == 1 ? "1 scanned page" : std::to_string(count) + " scanned pages";
}

} // namespace

std::string EarlierPagesText(std::uint32_t count)
{
    return count == 1 ? "1 scanned page from an earlier run is waiting; it will go into the next PDF."
                      : std::to_string(count) +
                            " scanned pages from an earlier run are waiting; they will go into the "
                            "next PDF.";
}

std::string EarlierPagesQuestion(std::uint32_t count, const std::string& folder)
{
    return EarlierPagesText(count) + "\n\nKeep " + (count == 1 ? "it" : "them") +
           " for the next PDF? No moves " + (count == 1 ? "it" : "them") + " to " + folder +
           " (nothing is deleted).";
}

std::string EarlierPagesMovedText(std::uint32_t count, const std::string& folder)
{
    return (count == 1 ? std::string("The scanned page from the earlier run was moved to ")
                       : "The " + std::to_string(count) +
                             " scanned pages from the earlier run were moved to ") +
           folder + ".";
}

std::string StoreFailureLine(std::uint32_t number, const std::string& path, const std::string& why)
{
    return "Page " + std::to_string(number + 1) + " (" + path + "): " + why;
}

std::string UnconvertedPagesQuestion(std::uint32_t count)
{
    return PagesWord(count) + (count == 1 ? " is" : " are") +
           " not in a PDF yet, so " + (count == 1 ? "it" : "they") +
           " would not be on the disc.\n\nConvert " + (count == 1 ? "it" : "them") +
           " to PDF now? No goes on without " + (count == 1 ? "it" : "them") +
           " (the next run offers " + (count == 1 ? "it" : "them") + " again).";
}

std::string QuitWithPagesQuestion(std::uint32_t count)
{
    return PagesWord(count) + (count == 1 ? " is" : " are") +
           " not in a PDF yet.\n\nQuit anyway? " + (count == 1 ? "It stays" : "They stay") +
           " in the temporary folder, and the next run offers " + (count == 1 ? "it" : "them") +
           " again.";
}

std::string StoreFailureText(const std::vector<std::string>& failures)
{
    // Either opening ends in a line break and each failure adds one before itself, so a blank line
    // parts the opening from the list.
    std::string text = failures.size() == 1
                           ? std::string("A scanned page could not be stored, so it will not be "
                                         "in the next PDF. Please scan it again.\n")
                           : std::to_string(failures.size()) +
                                 " scanned pages could not be stored, so they will not be in the "
                                 "next PDF. Please scan them again.\n";
    for (const std::string& failure : failures)
        text += "\n" + failure;
    return text;
}

CScannerPage::CScannerPage()
    : CPropertyPageEx(IDD_SCANNER, 0, IDS_SCANNER_TITLE, IDS_SCANNER_SUBTITLE), CTwainLink(nullptr)
{
    ReadTempFolder();
    // A page whose run was killed while storing it lies under a temporary name, never
    // under its number: such halves go, and only whole pages are taken over.
    if (m_szTempFolder[0] != '\0')
        platform::fs::RemoveDeadTemporaries(m_szTempFolder);
    // Page images of an earlier run are the start of this run's document, all of them:
    // new pages are numbered after the highest, so none is written over.
    if (m_szTempFolder[0] != '\0')
        m_earlierNumbers = PageNumbersIn(m_szTempFolder);
    m_nEarlierPages = static_cast<std::uint32_t>(m_earlierNumbers.size());
    m_nPageImages = m_earlierNumbers.empty() ? 0 : m_earlierNumbers.back() + 1;
    m_store = std::make_unique<CPageImageStore>(
        ui::qt::GuiExecutor(), [this](const CPageImageStore::Stored& stored) { OnPageStored(stored); });

    const std::vector<std::string> installed = ocr::InstalledLanguages();
    const std::string defaultLanguage = DefaultRecognitionLanguage(installed);
    m_recognitionLanguages = LoadRecognitionLanguages(installed, defaultLanguage);
    m_recognitionEntries = RecognitionEntries(installed, defaultLanguage, m_recognitionLanguages);

    MapCommand(IDC_SELECT_SOURCE, [this] { ChooseSource(); });
    MapCommand(IDC_SCAN_NEW, [this] { StartScan(-1); });
    MapCommand(IDC_CONVERT_PDF, [this] { OnConvertToPdf(); });
    MapCommand(IDC_SCANNED_DOCUMENTS, [this] { OnScannedDocuments(); });
    MapNotify(IDC_TEXT_RECOGNITION, CBN_SELCHANGE, [this] { OnRecognitionChosen(); });
    MapMessage(WM_DESTROY,
               [this](WPARAM wParam, LPARAM lParam) -> LRESULT
               {
                   CPropertyPageEx::DefWindowProc(WM_DESTROY, wParam, lParam);
                   DetachManager();
                   // Pages still being read get no text; nobody waits for them.
                   if (m_recognition)
                       m_recognition->CancelAll();
                   return 0;
               });
    MapMessage(WM_SCANNER_EARLIER_PAGES,
               [this](WPARAM, LPARAM) -> LRESULT
               {
                   TellEarlierPages();
                   return 0;
               });
}

// The worker writes the pages still queued before the page goes; what is still being
// read is cancelled and not waited for.
CScannerPage::~CScannerPage()
{
    if (m_recognition)
        m_recognition->CancelAll();
}

void CScannerPage::RestartRecognition()
{
    m_recognition.reset();
    if (m_recognitionLanguages.empty())
        return;
    m_recognition = ocr::OpenRecognitionPool(m_recognitionLanguages, m_recognitionUnavailable);
    if (!m_recognition)
    {
        ShowRecognitionUnavailable();
        return;
    }
    for (std::uint32_t i = 0; i < m_nPageImages; ++i)
        if (IsRegularFile(PageImagePath(i)))
            m_recognition->Submit(PageImagePath(i));
}

void CScannerPage::ShowRecognitionUnavailable()
{
    m_recognitionBox.ResetContent();
    m_recognitionBox.SetCurSel(m_recognitionBox.AddString("No searchable text: " + m_recognitionUnavailable));
    m_recognitionBox.EnableWindow(FALSE);
}

void CScannerPage::StartReading(const std::string& path)
{
    if (m_recognition)
        m_recognition->Submit(path);
}

void CScannerPage::OnRecognitionChosen()
{
    const int index = m_recognitionBox.GetCurSel();
    if (!m_recognitionUnavailable.empty() || index < 0 || static_cast<std::size_t>(index) >= m_recognitionEntries.size())
        return;
    const std::string& chosen = m_recognitionEntries[static_cast<std::size_t>(index)].languages;
    if (chosen == m_recognitionLanguages)
        return;
    m_recognitionLanguages = chosen;
    // Not kept for the next run when the settings cannot be written; this run uses it.
    SaveRecognitionLanguages(chosen);
    RestartRecognition();
}

bool CScannerPage::ReadTempFolder()
{
    const std::string folder = platform::fs::TempPath();
    // The array also needs room for the closing zero, so at most 1023 characters fit; a longer
    // path is refused, not cut.
    if (folder.empty() || folder.size() >= sizeof m_szTempFolder)
        return false;
    std::memcpy(m_szTempFolder, folder.c_str(), folder.size() + 1);
    return true;
}

std::string CScannerPage::PageImagePath(std::uint32_t number) const
{
    // No separator is added, so the folder text must bring its own trailing slash.
    return std::string(m_szTempFolder) + std::to_string(number) + ".tif";
}

std::string CScannerPage::EarlierPagesFolder() const
{
    return std::string(m_szTempFolder) + "Earlier pages/";
}

std::uint32_t CScannerPage::WaitingPages()
{
    m_store->WaitAll();
    std::uint32_t waiting = 0;
    for (std::uint32_t i = 0; i < m_nPageImages; ++i)
        if (IsRegularFile(PageImagePath(i)))
            ++waiting;
    return waiting;
}

void CScannerPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CAPACITY_CHART, m_chart);
    DDX_Control(pDX, IDC_SCAN_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_TEXT_RECOGNITION, m_recognitionBox);
}

BOOL CScannerPage::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    ShowChartTitle(ChartMegabytes(ReadDiscInHand()));
    AttachManager(m_hWnd);
    m_chart.AddSlice(kBlue, kBlack, 0, "Free");
    m_chart.AddSlice(kRed, kBlack, 360, "Full");
    for (const RecognitionEntry& entry : m_recognitionEntries)
    {
        const int index = m_recognitionBox.AddString(entry.label);
        if (entry.languages == m_recognitionLanguages)
            m_recognitionBox.SetCurSel(index);
    }
    RestartRecognition();
    return TRUE;
}

void CScannerPage::ShowChartTitle(std::uint32_t discMegabytes)
{
    char title[64];
    std::snprintf(title, sizeof title, kChartTitleFormat, static_cast<int>(discMegabytes));
    if (m_chart.m_strTitle != title)
        m_chart.SetTitle(title);
}

void CScannerPage::DrawEmptyCapacity()
{
    // OnInitDialog or an earlier activation has already put slices into the chart.
    m_chart.RemoveAllSlices();
    m_chart.AddSlice(kBlue, kBlack, 0, "Free");
    m_chart.AddSlice(kRed, kBlack, 360, "Full");
}

BOOL CScannerPage::OnSetActive()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
    m_nShownSize = g_wizardState.m_nProjectSize;
    // The disc in hand may have changed on the burn page since the last showing.
    const std::uint32_t discMegabytes = ChartMegabytes(ReadDiscInHand());
    ShowChartTitle(discMegabytes);
    if (m_nShownSize == 0)
    {
        DrawEmptyCapacity();
    }
    else
    {
        CPieChartCapacity chart(m_chart);
        CPdfConversion::DrawCapacity(chart, m_nShownSize, discMegabytes);
    }
    if (m_nEarlierPages != 0 && !m_bEarlierTold)
        PostMessage(WM_SCANNER_EARLIER_PAGES);
    return CPropertyPageEx::OnSetActive();
}

void CScannerPage::TellEarlierPages()
{
    if (m_bEarlierTold || m_nEarlierPages == 0)
        return;
    m_bEarlierTold = true;
    const std::string folder = EarlierPagesFolder();
    if (::MessageBox(m_hWnd, EarlierPagesQuestion(m_nEarlierPages, folder),
                     ui::ApplicationCaption(), MB_YESNO | MB_ICONQUESTION) != IDNO)
        return;
    const std::uint32_t count = m_nEarlierPages;
    const std::vector<std::string> stayed = MoveEarlierPagesAside();
    std::string text = EarlierPagesMovedText(count, folder);
    if (!stayed.empty())
    {
        text += "\nThese could not be moved and wait for the next PDF:";
        for (const std::string& line : stayed)
            text += "\n" + line;
    }
    ::MessageBox(m_hWnd, text, ui::ApplicationCaption(),
                 (stayed.empty() ? MB_ICONINFORMATION : MB_ICONWARNING) | MB_OK);
}

std::vector<std::string> CScannerPage::MoveEarlierPagesAside()
{
    const std::string folder = EarlierPagesFolder();
    std::vector<std::string> stayed;
    const bool made = ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    const int folderError = made ? 0 : errno;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t number : m_earlierNumbers)
    {
        const std::string page = PageImagePath(number);
        const std::string name = std::to_string(number);
        // Never over a page set aside before: the next free name is taken.
        int error = folderError != 0 ? folderError : EEXIST;
        for (int n = 1; folderError == 0 && n < 1000 && error == EEXIST; ++n)
            error = platform::fs::MoveWithoutReplacing(
                        page, folder + name + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".tif")
                        ? 0
                        : errno;
        if (error != 0)
        {
            stayed.push_back(name + ".tif: " + std::strerror(error));
            kept.push_back(number);
        }
    }
    m_earlierNumbers = kept;
    m_nEarlierPages = static_cast<std::uint32_t>(kept.size());
    m_nPageImages = kept.empty() ? 0 : kept.back() + 1;
    return stayed;
}

BOOL CScannerPage::PreTranslateMessage(MSG* pMsg)
{
    if (!m_bEnabled)
        return CPropertyPageEx::PreTranslateMessage(pMsg);
    const BOOL claimed = FilterMessage(pMsg);
    // A source closed on its own request ends the scan too, for a source that does
    // not say when its scan ends.
    if (!m_bEnabled)
        OnScanFinished();
    return claimed;
}

void CScannerPage::OnScanFinished()
{
    m_bScanEnded = true;
    ReportStoreFailures();
}

void CScannerPage::OnImageReceived(TW_HANDLE hBitmap, const TW_IMAGEINFO&)
{
    if (hBitmap == nullptr)
        return;
    // Without the private folder there is nowhere to put the page: never fall back to
    // the working folder, whose files a conversion would then delete.
    if (m_szTempFolder[0] == '\0' && !ReadTempFolder())
    {
        m_storeFailures.push_back(kNoTempFolder);
        return;
    }
    const std::uint32_t number = m_nPageImages;
    const std::string path = PageImagePath(number);
    ++m_nPageImages;
    if (m_bConverting)
        ++m_nArrivedInConversion;
    m_bScanEnded = false;

    // The copy is quick; compressing and writing it is the worker's.
    CxImage image(CXIMAGE_FORMAT_UNKNOWN);
    if (!image.CreateFromHANDLE(hBitmap))
    {
        m_storeFailures.push_back(StoreFailureLine(
            number, path, "the scanner's image could not be read (" + image.GetLastError() + ")."));
        return;
    }
    m_store->Store(std::move(image), number, path);
}

void CScannerPage::OnPageStored(const CPageImageStore::Stored& stored)
{
    if (!stored.error.empty())
    {
        m_storeFailures.push_back(StoreFailureLine(stored.number, stored.path, stored.error));
        // A folder removed meanwhile is made again, so that scanning the page again
        // (as the message asks) can succeed.
        ReadTempFolder();
    }
    else
        StartReading(stored.path);
    ReportStoreFailures();
}

void CScannerPage::ReportStoreFailures(bool now)
{
    // One message for the scan, with its pages in order: not before the scan has ended
    // and its pages are written, and never a second one over an open one (its pages
    // wait for the next).
    if (m_storeFailures.empty() || m_bReporting || !(now || (m_bScanEnded && PagesStored())))
        return;
    std::vector<std::string> failures;
    failures.swap(m_storeFailures);
    m_bReporting = true;
    ::MessageBox(m_hWnd, StoreFailureText(failures), ui::ApplicationCaption(),
                 MB_OK | MB_ICONERROR);
    m_bReporting = false;
    ReportStoreFailures();
}

void CScannerPage::FinishStoring()
{
    m_store->WaitAll();
    ReportStoreFailures(true);
}

std::optional<std::string> CScannerPage::AskDocumentPath()
{
    CFileDialog dialog(FALSE, "pdf", nullptr,
                       OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT | OFN_EXPLORER |
                           OFN_LONGNAMES | OFN_ENABLESIZING,
                       "Portable Document Format (*.pdf)|*.pdf|", this);
    dialog.m_ofn.lpstrTitle = "Save As PDF";
    // A relative path: the project folder carries the project's name and lies in the working
    // folder.
    dialog.m_ofn.lpstrInitialDir = g_wizardState.m_strProjectName;
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    return dialog.GetPathName();
}

void CScannerPage::OnConvertToPdf()
{
    FinishStoring();
    // Nothing to convert (no page scanned, or none that could be stored): said before
    // any path is asked for. No file holds a number then, so numbering starts again.
    if (WaitingPages() == 0)
    {
        m_nPageImages = 0;
        ::MessageBox(m_hWnd, kNoPagesToConvert, ui::ApplicationCaption(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The source's window stays usable while the Save As dialog is open, so pages can
    // arrive during the conversion; they are numbered after the ones it takes.
    const std::uint32_t converted = m_nPageImages;
    m_nArrivedInConversion = 0;
    m_bConverting = true;
    CPieChartCapacity chart(m_chart);
    CPdfConversion conversion(m_nPageImages, m_szTempFolder, m_nShownSize, chart,
                              m_progress.GetSafeHwnd(), [this] { return AskDocumentPath(); });
    conversion.SetRecognition(m_recognition.get());
    conversion.SetStatus([this](const std::string& text) { m_progress.SetText(text); });
    conversion.OnConvertToPdf();
    m_bConverting = false;
    if (m_nPageImages != 0)
        return; // nothing converted: every page waits on under its number
    m_nEarlierPages = 0;
    m_earlierNumbers.clear();
    // The document took pages 0 to converted - 1 and deleted them; the pages that
    // arrived meanwhile become the next document's first pages, 0.tif on, once written.
    FinishStoring();
    for (std::uint32_t i = 0; i < m_nArrivedInConversion; ++i)
    {
        std::rename(PageImagePath(converted + i).c_str(), PageImagePath(i).c_str());
        // Read again under its new name: the pool knows pages by their path.
        if (IsRegularFile(PageImagePath(i)))
            StartReading(PageImagePath(i));
    }
    m_nPageImages = m_nArrivedInConversion;
}

LRESULT CScannerPage::OnWizardNext()
{
    // Its window would stay over the next page, and pages it is still scanning would
    // be lost if the page closed it now: the person closes it.
    if (m_bEnabled)
    {
        ::MessageBox(m_hWnd, kCloseSourceFirst, ui::ApplicationCaption(), MB_OK | MB_ICONINFORMATION);
        return -1;
    }
    FinishStoring();
    const std::uint32_t waiting = WaitingPages();
    if (waiting != 0)
    {
        switch (::MessageBox(m_hWnd, UnconvertedPagesQuestion(waiting), ui::ApplicationCaption(),
                             MB_YESNOCANCEL | MB_ICONQUESTION))
        {
        case IDYES:
            OnConvertToPdf();
            // Not converted (the dialog cancelled, or the document failed): the person
            // stays with the pages.
            if (WaitingPages() != 0)
                return -1;
            break;
        case IDNO:
            break;
        default:
            return -1;
        }
    }
    return CPropertyPageEx::OnWizardNext();
}

BOOL CScannerPage::OnQueryCancel()
{
    FinishStoring();
    const std::uint32_t waiting = WaitingPages();
    if (waiting != 0 &&
        ::MessageBox(m_hWnd, QuitWithPagesQuestion(waiting), ui::ApplicationCaption(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    return CPropertyPageEx::OnQueryCancel();
}

void CScannerPage::OnScannedDocuments()
{
    CScannedListDlg dialog(nullptr);
    dialog.DoModal();
}
