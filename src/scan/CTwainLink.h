// The scanner link: loads our data source manager module, opens it with a window as
// parent, lets the person choose a source (the manager's own list), opens and enables
// that source with its own window, offers it the window messages it needs while it is
// enabled and receives every scanned image by native transfer, a global memory handle
// holding a packed bitmap, through the OnImageReceived hook.
//
// Every call reaches the manager through its single entry point with the protocol's
// argument order (Twain.h). The link never shows a message and never touches a file:
// each failure is a FALSE result, the last return code in m_nLastRc and the condition
// code in m_twStatus.
//
// The module is the file libTWAIN_32.so in the program folder, or the file the
// environment variable LEDGERLY_TWAIN_DSM names when it is set (tests, and a program
// folder laid out by hand).
//
// States, as the protocol numbers them: 1 nothing loaded (m_hLibrary and m_pfnDsmEntry
// null); 2 manager loaded; 3 manager open (m_bManagerOpen); 4 source open (m_bOpened);
// 5 source enabled (m_bEnabled); 6 transfers pending (inside RunTransfers only); 7 one
// image transferring (inside TransferOneImage only).
//
// One object is used on the user-interface thread only: transfers run inside
// FilterMessage, that is inside the owner's message pre-translation, and end before
// it returns.
#pragma once

#include "platform/twain/Twain.h"
#include "platform/ui/WinTypes.h"

#include <string>

// What ChooseTransferAction answers for the image about to be transferred.
inline constexpr int kTransferImage = 0;
inline constexpr int kSkipImage = 1;
inline constexpr int kStopTransfers = 2;

// The file name of the manager module in the program folder, and the environment
// variable that names another one.
inline constexpr const char* kDsmModuleName = "libTWAIN_32.so";
inline constexpr const char* kDsmModuleVariable = "LEDGERLY_TWAIN_DSM";

class CTwainLink
{
public:
    // With a window the manager is attached at once (AttachManager); with null it is
    // attached later.
    explicit CTwainLink(HWND hParent = nullptr);
    // Detaches the manager: closes source and manager and unloads the module.
    virtual ~CTwainLink();
    CTwainLink(const CTwainLink&) = delete;
    CTwainLink& operator=(const CTwainLink&) = delete;

    // Fills the application identity (cleared to zero before): version 1.0, protocol
    // 1.8, groups control and image, "Tessaly" / "Generic" / "Quirnet".
    virtual void FillIdentity(TW_IDENTITY& identity);
    // Runs the manager's selection list, starting at the default source when none was
    // chosen yet. Returns the source-chosen flag afterwards; a cancelled or failed
    // selection keeps the flag. While a source is open nothing changes (the open
    // source stays the one every later call reaches).
    virtual BOOL ChooseSource();
    // Copies the identity when one is given, then opens the chosen (else the default)
    // source when the manager is open. Returns IsSourceOpened afterwards; a source that
    // is open already is kept as it is.
    virtual BOOL OpenDataSource(const TW_IDENTITY* pSource = nullptr);
    // kTransferImage, kSkipImage or kStopTransfers for the image described; the base
    // transfers every image.
    virtual int ChooseTransferAction(const TW_IMAGEINFO& info);
    // Only while enabled: TRUE when this call disabled the source.
    virtual BOOL DisableDataSource();
    // Whether the source's close request is honoured; the base says TRUE.
    virtual BOOL MayCloseSource();
    // The source says that the scan the person started has ended, after its last page's
    // transfer. The base does nothing.
    virtual void OnScanFinished();
    // One transferred bitmap. The link frees the handle as soon as the hook returns, so
    // the hook stores or copies the image before it returns.
    virtual void OnImageReceived(TW_HANDLE hBitmap, const TW_IMAGEINFO& info) = 0;

    // Loads and opens the manager with `hParent` as parent. TRUE when the manager is
    // loaded (also when opening it failed); an attached manager stays as it is (TRUE).
    // FALSE when the parent is no window or the module or its entry is missing.
    BOOL AttachManager(HWND hParent);
    // Closes source and manager and unloads the module; nothing when not loaded.
    void DetachManager();

    BOOL IsManagerLoaded() const;
    // Each includes the tests before it.
    BOOL IsManagerOpen() const;
    BOOL IsSourceOpened() const;

    // One call through the entry. TRUE only for TWRC_SUCCESS; any other code reads the
    // status (same origin and destination) into m_twStatus. Without a manager nothing
    // is called and m_nLastRc becomes TWRC_FAILURE. m_nLastRc holds the code.
    BOOL DsmCall(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg, TW_UINT16 dat,
                 TW_UINT16 msg, TW_MEMREF pData);
    // The same for event processing: returns the code as it came, reads the status
    // unless the code is TWRC_SUCCESS or the call is DAT_EVENT, and records nothing.
    // The manager must be loaded.
    TW_UINT16 DsmCallRaw(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg, TW_UINT16 dat,
                         TW_UINT16 msg, TW_MEMREF pData);

    // Asks the manager for its default source; sets the source-chosen flag to the
    // result.
    void LoadDefaultSource();
    // Disables and closes an open source; the chosen identity stays, so the next open
    // reaches the same source.
    void CloseDataSource();
    // Closes the source, then the manager; the manager counts as closed afterwards
    // whatever it answered.
    void CloseManager();
    // Only for an open source that is not enabled: enables it, with its own window when
    // bShowUI, parented to m_hParent. Returns the source-enabled flag.
    BOOL EnableDataSource(BOOL bShowUI);
    // Opens the source when needed, asks for nImages images (-1: as many as the source
    // delivers) and enables it with its own window. TRUE when this call enabled it.
    BOOL StartScan(int nImages);
    // Sets CAP_XFERCOUNT; when the source answers TWRC_CHECKSTATUS, writes back the
    // count it reports as an unsigned value. TRUE when the source accepted a count.
    BOOL SetTransferCount(TW_INT16 nImages);

    // Only for an open source: fills the record (Cap, ConType, a cleared container)
    // and asks the source. On success the caller owns the container and frees it.
    BOOL QueryCapability(TW_CAPABILITY& capability, TW_UINT16 cap, TW_UINT16 conType);
    // The 32-bit item of a one-value capability; the container is freed.
    BOOL ReadCapabilityValue(TW_UINT16 cap, TW_UINT32& value);
    // Only for an open source: writes a one-value capability of type TWTY_INT16 or
    // TWTY_UINT16, the item zero-extended from 16 bits.
    BOOL WriteCapabilityValue(TW_UINT16 cap, TW_UINT16 value, BOOL bSigned);
    // Sets a prepared capability record; the caller keeps its container.
    BOOL WriteCapability(TW_CAPABILITY& capability);

    // Only while enabled: offers the message to the source, acts on what it answers
    // (transfers, a close request) and returns TRUE when the source claimed the
    // message, so that the owner does not handle it.
    BOOL FilterMessage(MSG* pMsg);
    // MSG_XFERREADY runs the transfers; MSG_CLOSEDSREQ closes the source when
    // MayCloseSource allows it; MSG_SCANFINISHED (our manager's) calls OnScanFinished;
    // every other message is ignored.
    void OnSourceMessage(const TW_EVENT& event);
    // Only while enabled.
    BOOL QueryImageInfo(TW_IMAGEINFO& info);
    // Transfers, skips or stops as ChooseTransferAction says, while transfers are
    // pending. A failed image-information request resets the pending transfers and
    // ends the loop.
    void RunTransfers();
    // One native transfer; the hook gets the bitmap and the handle is freed after it.
    // TRUE when more transfers are pending. A failed transfer resets the pending ones.
    BOOL TransferOneImage(const TW_IMAGEINFO& info);
    // Ends the current transfer; TRUE when more are pending.
    BOOL FinishTransfer();
    // Resets the pending transfers; the result is ignored.
    void DropPendingTransfers();

    // The module handle and its entry point; both null while nothing is loaded.
    void* m_hLibrary = nullptr;
    DSMENTRYPROC m_pfnDsmEntry = nullptr;
    TW_IDENTITY m_idApp{};
    TW_IDENTITY m_idSource{};
    TW_STATUS m_twStatus{};
    TW_UINT16 m_nLastRc = TWRC_SUCCESS;
    HWND m_hParent = nullptr;
    BOOL m_bChosen = FALSE;
    BOOL m_bManagerOpen = FALSE;
    BOOL m_bOpened = FALSE;
    BOOL m_bEnabled = FALSE;
};

// The manager module the link loads: $LEDGERLY_TWAIN_DSM when set and not empty,
// else the program folder's libTWAIN_32.so.
std::string TwainModulePath();
