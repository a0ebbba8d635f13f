#include "scan/CScannerPage.h"

#include "pdf/CPdfConversion.h"
#include "platform/fs/Paths.h"
#include "platform/image/CxImage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CDataExchange.h"
#include "platform/ui/qt/CFileDialog.h"
#include "resource.h"
#include "scan/CPieChartCapacity.h"
#include "scan/CScannedListDlg.h"
#include "state/DiscInHand.h"
#include "state/WizardState.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlack = 0x000000;

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string EarlierPagesText(std::uint32_t count)
{
    return count == 1 ? "1 scanned page from an earlier run is waiting; it will go into the next PDF."
                      : std::to_string(count) +
                            " scanned pages from an earlier run are waiting; they will go into the "
                            "next PDF.";
}

std::string StoreFailureText(const std::vector<std::string>& failures)
{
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
    // Page images of an earlier run are the start of this run's document.
    if (m_szTempFolder[0] != '\0')
        while (IsRegularFile(PageImagePath(m_nEarlierPages)))
            ++m_nEarlierPages;
    m_nPageImages = m_nEarlierPages;

    MapCommand(IDC_SELECT_SOURCE, [this] { ChooseSource(); });
    MapCommand(IDC_SCAN_NEW, [this] { StartScan(-1); });
    MapCommand(IDC_CONVERT_PDF, [this] { OnConvertToPdf(); });
    MapCommand(IDC_SCANNED_DOCUMENTS, [this] { OnScannedDocuments(); });
    MapMessage(WM_DESTROY,
               [this](WPARAM wParam, LPARAM lParam) -> LRESULT
               {
                   CPropertyPageEx::DefWindowProc(WM_DESTROY, wParam, lParam);
                   DetachManager();
                   return 0;
               });
    MapMessage(WM_SCANNER_EARLIER_PAGES,
               [this](WPARAM, LPARAM) -> LRESULT
               {
                   TellEarlierPages();
                   return 0;
               });
}

CScannerPage::~CScannerPage() = default;

bool CScannerPage::ReadTempFolder()
{
    const std::string folder = platform::fs::TempPath();
    if (folder.empty() || folder.size() >= sizeof m_szTempFolder)
        return false;
    std::memcpy(m_szTempFolder, folder.c_str(), folder.size() + 1);
    return true;
}

std::string CScannerPage::PageImagePath(std::uint32_t number) const
{
    return std::string(m_szTempFolder) + std::to_string(number) + ".tif";
}

void CScannerPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPageEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CAPACITY_CHART, m_chart);
    DDX_Control(pDX, IDC_SCAN_PROGRESS, m_progress);
}

BOOL CScannerPage::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    ShowChartTitle(ChartMegabytes(ReadDiscInHand()));
    AttachManager(m_hWnd);
    m_chart.AddSlice(kBlue, kBlack, 0, "Free");
    m_chart.AddSlice(kRed, kBlack, 360, "Full");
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
    ::MessageBox(m_hWnd, EarlierPagesText(m_nEarlierPages), ui::ApplicationCaption(),
                 MB_OK | MB_ICONINFORMATION);
}

BOOL CScannerPage::PreTranslateMessage(MSG* pMsg)
{
    if (!m_bEnabled)
        return CPropertyPageEx::PreTranslateMessage(pMsg);
    const BOOL claimed = FilterMessage(pMsg);
    // Told after the transfers, once for the whole batch, while the source's window
    // is still up.
    ReportStoreFailures();
    return claimed;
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
    const std::string path = PageImagePath(m_nPageImages);
    ++m_nPageImages;
    if (m_bConverting)
        ++m_nArrivedInConversion;

    CxImage image(CXIMAGE_FORMAT_UNKNOWN);
    if (!image.CreateFromHANDLE(hBitmap))
        m_storeFailures.push_back(path + ": the scanner's image could not be read (" +
                                  image.GetLastError() + ").");
    else if (!image.Save(path.c_str(), CXIMAGE_FORMAT_TIFF))
    {
        m_storeFailures.push_back(path + ": " + image.GetLastError());
        // A folder removed meanwhile is made again, so that scanning the page again
        // (as the message asks) can succeed.
        ReadTempFolder();
    }
    image.Destroy();
}

void CScannerPage::ReportStoreFailures()
{
    if (m_storeFailures.empty())
        return;
    std::vector<std::string> failures;
    failures.swap(m_storeFailures);
    ::MessageBox(m_hWnd, StoreFailureText(failures), ui::ApplicationCaption(),
                 MB_OK | MB_ICONERROR);
}

std::optional<std::string> CScannerPage::AskDocumentPath()
{
    CFileDialog dialog(FALSE, "pdf", nullptr,
                       OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT | OFN_EXPLORER |
                           OFN_LONGNAMES | OFN_ENABLESIZING,
                       "Portable Document Format (*.pdf)|*.pdf|", this);
    dialog.m_ofn.lpstrTitle = "Save As PDF";
    dialog.m_ofn.lpstrInitialDir = g_wizardState.m_strProjectName;
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    return dialog.GetPathName();
}

void CScannerPage::OnConvertToPdf()
{
    // The source's window stays usable while the Save As dialog is open, so pages can
    // arrive during the conversion; they are numbered after the ones it takes.
    const std::uint32_t converted = m_nPageImages;
    m_nArrivedInConversion = 0;
    m_bConverting = true;
    CPieChartCapacity chart(m_chart);
    CPdfConversion conversion(m_nPageImages, m_szTempFolder, m_nShownSize, chart,
                              m_progress.GetSafeHwnd(), [this] { return AskDocumentPath(); });
    conversion.OnConvertToPdf();
    m_bConverting = false;
    if (m_nPageImages != 0)
        return; // nothing converted: every page waits on under its number
    m_nEarlierPages = 0;
    // The document took pages 0 to converted - 1 and deleted them; the pages that
    // arrived meanwhile become the next document's first pages, 0.tif on.
    for (std::uint32_t i = 0; i < m_nArrivedInConversion; ++i)
        std::rename(PageImagePath(converted + i).c_str(), PageImagePath(i).c_str());
    m_nPageImages = m_nArrivedInConversion;
}

void CScannerPage::OnScannedDocuments()
{
    CScannedListDlg dialog(nullptr);
    dialog.DoModal();
}
