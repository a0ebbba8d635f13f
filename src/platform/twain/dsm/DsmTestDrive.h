// How a test drives the data source manager module's windows without a person, and
// the module's one test-only export. Header-only; include it from any test.
//
// The module's windows are Qt widgets of the program's QApplication. Find them by
// object name among QApplication::topLevelWidgets() (visible ones), their parts with
// findChild<T*>(name).
//
// Source list (MSG_USERSELECT): a modal QDialog kSelectSourceDialog; it runs its own
// event loop inside the DSM_Entry call, so arm a QTimer::singleShot before the call.
// Its QListWidget kSourceList has one row per source, in the order MSG_GETFIRST /
// MSG_GETNEXT give them (every SANE device, then "Image Files"), the default source
// selected; click kOkButton (TWRC_SUCCESS, the identity filled in) or kCancelButton
// (TWRC_CANCEL). While SANE's device search runs, the QLabel kSearchingText ("Looking
// for scanners...") is visible and the list holds only "Image Files"; the scanners
// come in when it ends (wait until the label is hidden). The QLabel kSourceNote, when
// visible, names a remembered scanner that was not found.
//
// A page that gets no data for a while ends the batch with a fault: the manager's
// configuration line "page-stall-seconds=N" (ManagerConfig.h) sets how long.
//
// The source's own window (MSG_ENABLEDS with ShowUI): a QWidget kSourceWindow, shown
// and not modal. QComboBox kModeBox ("Black and white", "Gray", "Colour"),
// kResolutionBox (dots per inch as text, e.g. "300"), kPaperSourceBox ("Flatbed",
// "Document feeder", "Document feeder, both sides"), kScanAreaBox ("A4", "Letter",
// "Legal", "Whole scan area"): each one holds only what the device offers and is
// hidden when it offers nothing. Choose by text (setCurrentIndex(findText(...))).
// QPushButton kScanButton starts a batch on the worker (disabled while it runs),
// kCancelButton stops it, kCloseButton asks the program to close the source (the
// source posts MSG_CLOSEDSREQ). QProgressBar kScanProgress. QListWidget kThumbnailList:
// one item per delivered page, in order, its icon the page's thumbnail (the item's
// data(Qt::UserRole) is the thumbnail as a QImage). QLabel kFaultText: empty, or the
// fault of the last batch in plain words (what happened, what to do, how many pages
// were kept). kStatusText says what the batch is doing ("Scanning page 3...",
// "10 pages scanned.").
// Pages reach the program as the protocol says: the source posts its event to the
// parent window; the program offers it back with MSG_PROCESSEVENT (TWRC_DSEVENT,
// MSG_XFERREADY) and transfers. Spin the event loop until that happened.
//
// The "Image Files" source's window has kAddFilesButton instead of the scan button.
// It opens a non-modal QFileDialog kImageFilesDialog; a test emits
// filesSelected(QStringList) on it and then closes it; each file's pages (every TIFF
// directory, one page per PNG, JPEG or BMP) become pages, in that order.
//
// Fault injection for SANE's test backend: the module exports
// kSetOptionAfterPagesName, a DsmSetOptionAfterPagesProc. Every device batch that
// starts after the call sets the SANE option `name` to the string `value` just before
// its page with number `pages` (0 = the first page), e.g. ("read-return-value",
// "SANE_STATUS_JAMMED", 3) jams the fourth page. A null name clears every such setting.
// Find it with dlsym on the module's handle (dlopen of the same path gives the handle
// the program already holds).
#pragma once

namespace dsm::testdrive
{

inline constexpr const char* kSelectSourceDialog = "ledgerlySelectSource";
inline constexpr const char* kSourceList = "sourceList";
inline constexpr const char* kOkButton = "okButton";
inline constexpr const char* kCancelButton = "cancelButton";
inline constexpr const char* kSearchingText = "searchingText";
inline constexpr const char* kSourceNote = "sourceNote";

inline constexpr const char* kSourceWindow = "ledgerlySourceWindow";
inline constexpr const char* kModeBox = "modeBox";
inline constexpr const char* kResolutionBox = "resolutionBox";
inline constexpr const char* kPaperSourceBox = "paperSourceBox";
inline constexpr const char* kScanAreaBox = "scanAreaBox";
inline constexpr const char* kScanButton = "scanButton";
inline constexpr const char* kCloseButton = "closeButton";
inline constexpr const char* kScanProgress = "scanProgress";
inline constexpr const char* kThumbnailList = "thumbnailList";
inline constexpr const char* kFaultText = "faultText";
inline constexpr const char* kStatusText = "statusText";
inline constexpr const char* kAddFilesButton = "addFilesButton";
inline constexpr const char* kImageFilesDialog = "ledgerlyImageFiles";

inline constexpr const char* kImageFilesSourceName = "Image Files";

inline constexpr const char* kSetOptionAfterPagesName = "LedgerlyDsmTest_SetOptionAfterPages";
using DsmSetOptionAfterPagesProc = void (*)(const char* name, const char* value, int pages);

} // namespace dsm::testdrive
