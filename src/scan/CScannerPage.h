// The wizard's third page: choose the scanner, scan pages, convert the waiting pages
// into one PDF document and list the documents made in this run; a pie chart shows how
// much of a 700 MB disc the project fills.
//
// The page is also the scanner link (second base): its window is the manager's parent,
// and while the source is enabled every message that reaches the page's
// pre-translation is offered to the source first. Each delivered page is stored at
// once as a page image "<temporary folder><n>.tif" (n from m_nPageImages, counting
// from 0) in the private temporary folder; a successful conversion deletes them and
// starts the numbering at 0 again.
//
// Page images that an earlier run left waiting (0.tif, 1.tif, ... without a gap) are
// kept: numbering continues after them, and the person is told once, when the page is
// first shown, that they will go into the next PDF. A page that cannot be stored is
// reported with the reason; its number stays used.
//
// User-interface thread.
#pragma once

#include "platform/ui/qt/CPropertyPageEx.h"
#include "platform/ui/qt/CProgressCtrl.h"
#include "scan/CTwainLink.h"
#include "widgets/CPieChart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The page's own message: tells the person about the page images of an earlier run.
inline constexpr UINT WM_SCANNER_EARLIER_PAGES = 0x8000 + 0x133;

class CScannerPage : public CPropertyPageEx, public CTwainLink
{
public:
    CScannerPage();
    ~CScannerPage() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // Stores the bitmap as the next page image.
    void OnImageReceived(TW_HANDLE hBitmap, const TW_IMAGEINFO& info) override;

    // "Convert to PDF": the conversion over the page's members, with the "Save As PDF"
    // dialog.
    void OnConvertToPdf();
    // The Save As dialog of the conversion: the chosen path, or nothing.
    std::optional<std::string> AskDocumentPath();

    // The page image path of page `number`.
    std::string PageImagePath(std::uint32_t number) const;

    std::uint32_t m_nPageImages = 0;
    char m_szTempFolder[1024] = {};
    CPieChart m_chart;
    CProgressCtrl m_progress;
    std::uint64_t m_nShownSize = 0;

    // The page images an earlier run left waiting, counted at construction.
    std::uint32_t m_nEarlierPages = 0;

    static constexpr const char* kChartTitleFormat = "Capacity (%dMB)";
    static constexpr const char* kNoTempFolder =
        "The private temporary folder for scanned pages ($TMPDIR/ledgerly-<user id>, or "
        "/tmp/ledgerly-<user id>) cannot be made, or is not a folder of your own.";

private:
    // The private temporary folder into m_szTempFolder; false (unchanged) when there is
    // none to use.
    bool ReadTempFolder();
    void OnScannedDocuments();
    void DrawEmptyCapacity();
    // "Capacity (%dMB)" for the disc the chart measures against.
    void ShowChartTitle(std::uint32_t discMegabytes);
    void TellEarlierPages();
    void ReportStoreFailures();

    bool m_bEarlierTold = false;
    // A conversion is running, and the pages that arrived since it began.
    bool m_bConverting = false;
    std::uint32_t m_nArrivedInConversion = 0;
    // Why pages of the current transfers could not be stored, one line each.
    std::vector<std::string> m_storeFailures;
};

// What the person is told about waiting page images and pages that were not stored.
std::string EarlierPagesText(std::uint32_t count);
std::string StoreFailureText(const std::vector<std::string>& failures);
