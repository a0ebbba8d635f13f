// The wizard's third page: choose the scanner, scan pages, convert the waiting pages
// into one PDF document and list the documents made in this run; a pie chart shows how
// much of a 700 MB disc the project fills.
//
// The page is also the scanner link (second base): its window is the manager's parent,
// and while the source is enabled every message that reaches the page's
// pre-translation is offered to the source first. Each delivered page is numbered at
// once (n from m_nPageImages, counting from 0) and stored as the page image
// "<temporary folder><n>.tif" in the private temporary folder by a worker of its own,
// in order, so the window never waits while a page is written. A conversion first
// waits for the pages still being written; a successful one deletes them and starts
// the numbering at 0 again.
//
// Page images that an earlier run left waiting ("<n>.tif", whatever the gaps between
// the numbers) are offered once, when the page is first shown: kept, they go into the
// next PDF and new pages are numbered after the highest, so none is ever written over;
// declined, they are moved into EarlierPagesFolder(), never deleted. Pages that cannot
// be stored are reported with the reason, in one message for the whole scan, once the
// scan has ended; their numbers stay used.
//
// Leaving the page: Next while the source's window is open asks to close it first; Next
// with pages waiting asks whether to convert them now; Cancel with pages waiting asks
// before the wizard quits.
//
// Unless the person turned it off (the control under the chart, kept across runs, see
// scan/RecognitionChoice.h), the text of each stored page is read at once on the
// recognition pool's workers, as are the waiting pages of an earlier run, so that
// "Convert to PDF" waits only for the pages still being read (the progress bar says
// which). Closing the page cancels what is still being read and never waits for it.
//
// User-interface thread.
#pragma once

#include "platform/ui/qt/CPropertyPageEx.h"
#include "platform/ocr/RecognitionPool.h"
#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CProgressCtrl.h"
#include "scan/CPageImageStore.h"
#include "scan/CTwainLink.h"
#include "scan/RecognitionChoice.h"
#include "widgets/CPieChart.h"

#include <cstdint>
#include <memory>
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
    LRESULT OnWizardNext() override;
    BOOL OnQueryCancel() override;
    // Numbers the bitmap as the next page image and hands a copy to the worker.
    void OnImageReceived(TW_HANDLE hBitmap, const TW_IMAGEINFO& info) override;
    // The scan has ended: its store failures are told once its pages are written.
    void OnScanFinished() override;

    // "Convert to PDF": the conversion over the page's members, with the "Save As PDF"
    // dialog.
    void OnConvertToPdf();
    // The Save As dialog of the conversion: the chosen path, or nothing.
    std::optional<std::string> AskDocumentPath();

    // The page image path of page `number`.
    std::string PageImagePath(std::uint32_t number) const;
    // Where declined page images of an earlier run are moved: "Earlier pages" in the
    // temporary folder, with its separator.
    std::string EarlierPagesFolder() const;
    // The page images waiting now (numbers whose file exists), after the pages still
    // being written are written.
    std::uint32_t WaitingPages();
    // True when every page handed to the worker is written and reported.
    bool PagesStored() const { return m_store->Outstanding() == 0; }

    std::uint32_t m_nPageImages = 0;
    char m_szTempFolder[1024] = {};
    CPieChart m_chart;
    CProgressCtrl m_progress;
    std::uint64_t m_nShownSize = 0;

    // The page images an earlier run left waiting, counted at construction.
    std::uint32_t m_nEarlierPages = 0;

    CComboBox m_recognitionBox;
    // The languages whose text is read ("eng", "eng+deu"); empty: none is read.
    std::string m_recognitionLanguages;
    // Reads the stored pages while recognition is on; null while it is off.
    std::unique_ptr<ocr::RecognitionPool> m_recognition;
    // Why there is no recognition in this run (its module is missing or could not be
    // loaded); empty while there may be. The control then says so and is disabled;
    // the saved choice is kept for a run that has it.
    std::string m_recognitionUnavailable;
    // What the control offers, in its order.
    std::vector<RecognitionEntry> m_recognitionEntries;

    static constexpr const char* kChartTitleFormat = "Capacity (%dMB)";
    static constexpr const char* kNoPagesToConvert =
        "There are no scanned pages to convert. Scan pages with \"Scan New Document\" first; "
        "they wait here until \"Convert to PDF\" makes them one document.";
    static constexpr const char* kCloseSourceFirst =
        "The scanner's window is still open. Please close it (its Close button) before you go "
        "on, so that no page it is scanning is lost.";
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
    // Moves the earlier run's page images aside; the message line of each that stays.
    std::vector<std::string> MoveEarlierPagesAside();
    void OnPageStored(const CPageImageStore::Stored& stored);
    // Tells the store failures collected so far in one message, once the scan has
    // ended (or `now`) and its pages are written; never while such a message is open.
    void ReportStoreFailures(bool now = false);
    // Writes the pages still queued and tells their failures.
    void FinishStoring();
    // Starts reading the text of the page image just stored at `path`.
    void StartReading(const std::string& path);
    // A new pool for m_recognitionLanguages (none when off), given every waiting page.
    void RestartRecognition();
    // The control's one entry says why there is no recognition, and it is disabled.
    void ShowRecognitionUnavailable();
    void OnRecognitionChosen();

    bool m_bEarlierTold = false;
    // The numbers of the earlier run's page images.
    std::vector<std::uint32_t> m_earlierNumbers;
    std::unique_ptr<CPageImageStore> m_store;
    bool m_bScanEnded = false;
    bool m_bReporting = false;
    // A conversion is running, and the pages that arrived since it began.
    bool m_bConverting = false;
    std::uint32_t m_nArrivedInConversion = 0;
    // Why pages of the current transfers could not be stored, one line each.
    std::vector<std::string> m_storeFailures;
};

// What the person is told about waiting page images and pages that were not stored.
std::string EarlierPagesText(std::uint32_t count);
// The question asked with EarlierPagesText: keep them, or move them to `folder`.
std::string EarlierPagesQuestion(std::uint32_t count, const std::string& folder);
// Told after the earlier pages were moved aside.
std::string EarlierPagesMovedText(std::uint32_t count, const std::string& folder);
std::string StoreFailureText(const std::vector<std::string>& failures);
// One line of StoreFailureText: which page, where, and why.
std::string StoreFailureLine(std::uint32_t number, const std::string& path, const std::string& why);
// Asked when the page is left with `count` pages waiting.
std::string UnconvertedPagesQuestion(std::uint32_t count);
// Asked when the wizard is cancelled with `count` pages waiting.
std::string QuitWithPagesQuestion(std::uint32_t count);
