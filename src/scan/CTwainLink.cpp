/*
 * Drives a scanner source through a manager module loaded at run time. StartScan opens the source,
 * agrees on an image count and enables it; from then on FilterMessage carries the work, since the
 * source's answer to a window message starts RunTransfers, OnScanFinished or CloseDataSource.
 * DsmCall leaves its code in m_nLastRc, which SetTransferCount and TransferOneImage read straight
 * after the call, so no other call may come between. Teardown runs strictly backwards: disable,
 * close the source, close the manager, unload.
 */
#include "scan/CTwainLink.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/Paths.h"
#include "platform/memory/GlobalMemory.h"
#include "platform/ui/Window.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace
{

void CopyText(TW_STR32& to, const char* text)
{
    // strncpy writes no terminator when the text fills the space it is given, so the last byte is
    // set separately; a longer text is cut.
    std::strncpy(to, text, sizeof(TW_STR32) - 1);
    to[sizeof(TW_STR32) - 1] = '\0';
}

// Frees a handle the source gave us when the scope ends, whatever the hook does.
struct HandleRelease
{
    TW_HANDLE handle;
    ~HandleRelease()
    {
        if (handle != nullptr)
            GlobalFree(handle);
    }
};

} // namespace

std::string TwainModulePath()
{
    const char* named = std::getenv(kDsmModuleVariable);
    if (named != nullptr && *named != '\0')
        return named;
    return platform::fs::ProgramFolder() + "/" + kDsmModuleName;
}

CTwainLink::CTwainLink(HWND hParent)
{
    // Virtual calls made from here reach this class's own versions, FillIdentity among them. A
    // derived class that overrides it has to pass null and attach once it is constructed.
    if (hParent != nullptr)
        AttachManager(hParent);
}

CTwainLink::~CTwainLink()
{
    // The derived part is already destroyed, so an override of DisableDataSource no longer runs; a
    // class that needs its own has to detach in its own destructor.
    DetachManager();
}

void CTwainLink::FillIdentity(TW_IDENTITY& identity)
{
    // The manager assigns the Id when it is opened.
    identity.Id = 0;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyText(identity.Version.Info, "1.0");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 8;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyText(identity.Manufacturer, "Tessaly");
    CopyText(identity.ProductFamily, "Generic");
    CopyText(identity.ProductName, "Quirnet");
}

BOOL CTwainLink::IsManagerLoaded() const
{
    return m_hLibrary != nullptr && m_pfnDsmEntry != nullptr;
}

BOOL CTwainLink::IsManagerOpen() const
{
    return IsManagerLoaded() && m_bManagerOpen;
}

BOOL CTwainLink::IsSourceOpened() const
{
    return IsManagerOpen() && m_bOpened;
}

BOOL CTwainLink::DsmCall(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg, TW_UINT16 dat,
                         TW_UINT16 msg, TW_MEMREF pData)
{
    if (!IsManagerLoaded())
    {
        // Callers that look at m_nLastRc after a FALSE must not find the code of an earlier call.
        m_nLastRc = TWRC_FAILURE;
        return FALSE;
    }
    m_nLastRc = m_pfnDsmEntry(pOrigin, pDest, dg, dat, msg, pData);
    // The status is asked through the entry directly, so m_nLastRc keeps the code of the call
    // itself. Codes such as TWRC_XFERDONE and TWRC_CHECKSTATUS also come this way, so FALSE alone
    // does not mean failure.
    if (m_nLastRc != TWRC_SUCCESS)
        m_pfnDsmEntry(pOrigin, pDest, DG_CONTROL, DAT_STATUS, MSG_GET, &m_twStatus);
    return m_nLastRc == TWRC_SUCCESS;
}

TW_UINT16 CTwainLink::DsmCallRaw(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg,
                                 TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF pData)
{
    const TW_UINT16 rc = m_pfnDsmEntry(pOrigin, pDest, dg, dat, msg, pData);
    // Event calls happen for every window message while the source is enabled, and their usual
    // answers are not TWRC_SUCCESS; asking the status each time would double the calls and
    // overwrite m_twStatus.
    if (rc != TWRC_SUCCESS && dat != DAT_EVENT)
        m_pfnDsmEntry(pOrigin, pDest, DG_CONTROL, DAT_STATUS, MSG_GET, &m_twStatus);
    return rc;
}

BOOL CTwainLink::AttachManager(HWND hParent)
{
    if (IsManagerLoaded())
        return TRUE;
    std::memset(&m_idApp, 0, sizeof m_idApp);
    if (!ui::IsWindow(hParent))
        return FALSE;

    // Kept in a member because the manager is given its address, here on opening and again in
    // CloseManager.
    m_hParent = hParent;
    m_hLibrary = platform::dynlib::Load(TwainModulePath());
    if (m_hLibrary != nullptr)
    {
        m_pfnDsmEntry = reinterpret_cast<DSMENTRYPROC>(
            platform::dynlib::FindSymbol(m_hLibrary, kDsmEntryName));
        if (m_pfnDsmEntry == nullptr)
        {
            // Library and entry are kept both set or both null. DetachManager does nothing unless
            // both are set, so a library kept without its entry would never be unloaded.
            platform::dynlib::Unload(m_hLibrary);
            m_hLibrary = nullptr;
        }
    }
    if (!IsManagerLoaded())
        return FALSE;

    FillIdentity(m_idApp);
    // The identity must be filled before this call. A refused opening still returns TRUE, and a
    // later AttachManager returns early without trying again, so callers that need an open manager
    // test IsManagerOpen.
    m_bManagerOpen = DsmCall(&m_idApp, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_hParent);
    return TRUE;
}

void CTwainLink::DetachManager()
{
    if (!IsManagerLoaded())
        return;
    // The closing calls run code inside the module, so they must come before the unload.
    CloseManager();
    platform::dynlib::Unload(m_hLibrary);
    m_hLibrary = nullptr;
    m_pfnDsmEntry = nullptr;
}

void CTwainLink::CloseManager()
{
    if (!m_bManagerOpen)
        return;
    CloseDataSource();
    DsmCall(&m_idApp, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_hParent);
    m_bManagerOpen = FALSE;
}

void CTwainLink::CloseDataSource()
{
    if (!m_bOpened)
        return;
    DisableDataSource();
    // Opening and closing a source are requests to the manager, hence the null destination with
    // the source's identity as data. The answer is not looked at: the source counts as closed
    // either way.
    DsmCall(&m_idApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_idSource);
    m_bOpened = FALSE;
    // A closed source is no longer enabled, also when it refused to be disabled: the
    // flag would otherwise keep every later enable (and scan) refused, and keep
    // offering messages to a source that is gone.
    m_bEnabled = FALSE;
}

void CTwainLink::LoadDefaultSource()
{
    // A failed request clears the flag; both callers ask only while it is FALSE, so no earlier
    // choice is lost.
    m_bChosen = DsmCall(&m_idApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &m_idSource);
}

BOOL CTwainLink::ChooseSource()
{
    // The source identity is also the address of the open source: clearing it now
    // would send the later disable and close nowhere. The choice waits until the
    // source is closed.
    if (m_bOpened)
        return m_bChosen;
    std::memset(&m_idSource, 0, sizeof m_idSource);
    if (!m_bChosen)
        LoadDefaultSource();
    if (DsmCall(&m_idApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &m_idSource))
        m_bChosen = TRUE;
    return m_bChosen;
}

BOOL CTwainLink::OpenDataSource(const TW_IDENTITY* pSource)
{
    // An open source keeps its identity: it is the address every later call uses.
    if (IsSourceOpened())
        return TRUE;
    if (pSource != nullptr)
        std::memcpy(&m_idSource, pSource, sizeof m_idSource);
    if (IsManagerOpen())
    {
        if (!m_bChosen)
            LoadDefaultSource();
        // The manager writes the opened source's Id into the identity, so the member itself is
        // passed and not a copy.
        m_bOpened = DsmCall(&m_idApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_idSource);
    }
    return IsSourceOpened();
}

int CTwainLink::ChooseTransferAction(const TW_IMAGEINFO&)
{
    return kTransferImage;
}

BOOL CTwainLink::MayCloseSource()
{
    return TRUE;
}

void CTwainLink::OnScanFinished() {}

BOOL CTwainLink::EnableDataSource(BOOL bShowUI)
{
    // Enabling twice is refused instead of reported as success, so StartScan returns FALSE while
    // an earlier scan still has the source enabled.
    if (!IsSourceOpened() || m_bEnabled)
        return FALSE;
    // ModalUI stays 0: the source's window lets the person use the page meanwhile.
    TW_USERINTERFACE userInterface{};
    userInterface.ShowUI = bShowUI ? 1 : 0;
    userInterface.hParent = m_hParent;
    m_bEnabled = DsmCall(&m_idApp, &m_idSource, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS,
                         &userInterface);
    return m_bEnabled;
}

BOOL CTwainLink::DisableDataSource()
{
    if (!m_bEnabled)
        return FALSE;
    TW_USERINTERFACE userInterface{};
    // When the source refuses, the flag stays set, so FilterMessage goes on offering it messages.
    if (!DsmCall(&m_idApp, &m_idSource, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS,
                 &userInterface))
        return FALSE;
    m_bEnabled = FALSE;
    return TRUE;
}

BOOL CTwainLink::StartScan(int nImages)
{
    if (!IsSourceOpened())
    {
        OpenDataSource(nullptr);
        if (!IsSourceOpened())
            return FALSE;
    }
    // The count has to be agreed while the source is open but not yet enabled. It travels in 16
    // bits, so nImages must fit: 65537 would arrive as 1.
    if (!SetTransferCount(static_cast<TW_INT16>(nImages)))
        return FALSE;
    return EnableDataSource(TRUE);
}

BOOL CTwainLink::SetTransferCount(TW_INT16 nImages)
{
    // For -1 the cast gives 0xFFFF and the item becomes 0x0000FFFF; the type TWTY_INT16 makes the
    // source read the low 16 bits as -1 again.
    if (WriteCapabilityValue(CAP_XFERCOUNT, static_cast<TW_UINT16>(nImages), TRUE))
        return TRUE;
    if (m_nLastRc != TWRC_CHECKSTATUS)
        return FALSE;
    // The source took another count than the one asked for: agree to its own.
    TW_UINT32 reported = 0;
    // For example, 10 is asked for and the source settles on 1: the item read back is 1, and 1 is
    // written as the agreed count.
    return ReadCapabilityValue(CAP_XFERCOUNT, reported) &&
           WriteCapabilityValue(CAP_XFERCOUNT, static_cast<TW_UINT16>(reported & 0xFFFFu), FALSE);
}

BOOL CTwainLink::QueryCapability(TW_CAPABILITY& capability, TW_UINT16 cap, TW_UINT16 conType)
{
    if (!IsSourceOpened())
        return FALSE;
    capability.Cap = cap;
    capability.ConType = conType;
    // On MSG_GET the source allocates the container and puts its handle here.
    capability.hContainer = nullptr;
    return DsmCall(&m_idApp, &m_idSource, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability);
}

BOOL CTwainLink::ReadCapabilityValue(TW_UINT16 cap, TW_UINT32& value)
{
    TW_CAPABILITY capability{};
    if (!QueryCapability(capability, cap, TWON_DONTCARE16))
        return FALSE;
    // The guard frees the container on every return below, after the unlock where the lock
    // succeeded.
    HandleRelease release{capability.hContainer};
    const auto* container = static_cast<const unsigned char*>(GlobalLock(capability.hContainer));
    if (container == nullptr)
        return FALSE;
    // A container too short for a one-value record is read as no value at all.
    const bool whole = GlobalSize(capability.hContainer) >= sizeof(TW_ONEVALUE);
    // Copied bytewise, so the item's alignment inside the record does not matter; value stays
    // untouched when the container is too short.
    if (whole)
        std::memcpy(&value, container + offsetof(TW_ONEVALUE, Item), sizeof value);
    GlobalUnlock(capability.hContainer);
    return whole ? TRUE : FALSE;
}

BOOL CTwainLink::WriteCapabilityValue(TW_UINT16 cap, TW_UINT16 value, BOOL bSigned)
{
    if (!IsSourceOpened())
        return FALSE;
    HGLOBAL block = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    if (block == nullptr)
        return FALSE;
    // The block remains ours during MSG_SET and is freed only after WriteCapability has returned.
    HandleRelease release{block};
    void* container = GlobalLock(block);
    if (container == nullptr)
        return FALSE;
    TW_ONEVALUE one{};
    one.ItemType = bSigned ? TWTY_INT16 : TWTY_UINT16;
    one.Item = value;
    std::memcpy(container, &one, sizeof one);
    // Unlocked before the call, because the source locks the handle itself to read it.
    GlobalUnlock(block);

    TW_CAPABILITY capability{};
    capability.Cap = cap;
    capability.ConType = TWON_ONEVALUE;
    capability.hContainer = block;
    return WriteCapability(capability);
}

BOOL CTwainLink::WriteCapability(TW_CAPABILITY& capability)
{
    return DsmCall(&m_idApp, &m_idSource, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
}

BOOL CTwainLink::FilterMessage(MSG* pMsg)
{
    if (!m_bEnabled || !IsSourceOpened())
        return FALSE;
    TW_EVENT event{};
    event.pEvent = pMsg;
    event.TWMessage = MSG_NULL;
    // The code is kept in a local: handling the answer below may run a whole batch of transfers or
    // close the source, and each of those calls changes m_nLastRc.
    const TW_UINT16 rc =
        DsmCallRaw(&m_idApp, &m_idSource, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    OnSourceMessage(event);
    return rc == TWRC_DSEVENT;
}

void CTwainLink::OnSourceMessage(const TW_EVENT& event)
{
    switch (event.TWMessage)
    {
    case MSG_XFERREADY:
        RunTransfers();
        break;
    case MSG_CLOSEDSREQ:
        if (MayCloseSource())
            CloseDataSource();
        break;
    case MSG_SCANFINISHED:
        OnScanFinished();
        break;
    default:
        break;
    }
}

BOOL CTwainLink::QueryImageInfo(TW_IMAGEINFO& info)
{
    if (!m_bEnabled)
        return FALSE;
    return DsmCall(&m_idApp, &m_idSource, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
}

void CTwainLink::RunTransfers()
{
    // The source has announced at least one image, so the first pass needs no test. With three
    // pages, FinishTransfer sees counts of 2, 1 and 0, and the loop ends after the third.
    BOOL more = TRUE;
    while (more)
    {
        TW_IMAGEINFO info{};
        if (!QueryImageInfo(info))
        {
            // Asking again would get the same answer: give the pending images up, so
            // the source is back where a finished batch leaves it.
            DropPendingTransfers();
            return;
        }
        switch (ChooseTransferAction(info))
        {
        case kTransferImage:
            more = TransferOneImage(info);
            break;
        case kSkipImage:
            more = FinishTransfer();
            break;
        default:
            // Any answer other than transfer or skip, not just kStopTransfers, gives up the rest
            // of the batch.
            DropPendingTransfers();
            return;
        }
    }
}

BOOL CTwainLink::TransferOneImage(const TW_IMAGEINFO& info)
{
    TW_HANDLE bitmap = nullptr;
    DsmCall(&m_idApp, &m_idSource, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
    // A delivered image is reported as TWRC_XFERDONE, for which DsmCall returns FALSE, so the code
    // decides and not the result. It is copied before the hook runs, since the hook may make calls
    // of its own.
    const TW_UINT16 rc = m_nLastRc;
    if (rc == TWRC_XFERDONE)
        OnImageReceived(bitmap, info);
    // Whatever the source handed over is ours, also with a code that delivers no image.
    if (bitmap != nullptr)
        GlobalFree(bitmap);
    // Only a failure abandons the batch; after any other code, a cancelled image included, the
    // transfer is ended normally and the next one may follow.
    if (rc == TWRC_FAILURE)
    {
        DropPendingTransfers();
        return FALSE;
    }
    return FinishTransfer();
}

BOOL CTwainLink::FinishTransfer()
{
    TW_PENDINGXFERS pending{};
    // A source that does not know how many images follow reports 0xFFFF, which counts as more. A
    // failed call returns FALSE and so ends the loop in RunTransfers.
    return DsmCall(&m_idApp, &m_idSource, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) &&
           pending.Count != 0;
}

void CTwainLink::DropPendingTransfers()
{
    TW_PENDINGXFERS pending{};
    // Unlike MSG_ENDXFER, which ends one transfer, MSG_RESET discards all pending images; the
    // source stays enabled, so another scan can be started from its window.
    DsmCall(&m_idApp, &m_idSource, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}
