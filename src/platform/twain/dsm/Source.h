// One open source of the manager: a SANE device or the Image Files source. It keeps
// the source's half of the protocol's states (4 open, 5 enabled, 6 transfers pending,
// 7 one image transferred), its window, its running batch and the pages waiting for
// transfer.
//
// User-interface thread only (the thread that calls DSM_Entry). The batch runs on a
// worker; its pages come back to this thread as queued calls.
#pragma once

#include "platform/twain/Twain.h"
#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/PackedDib.h"
#include "platform/twain/dsm/ScanBatch.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/ScanSettings.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace dsm
{

class SourceWindow;

// The window message a source posts to the program's parent window: wParam the
// enable session's cookie, lParam the source's message (MSG_XFERREADY, MSG_CLOSEDSREQ,
// MSG_SCANFINISHED).
inline constexpr UINT kSourceEventMessage = 0x8000 + 0x1D5;

struct SourceEntry
{
    TW_IDENTITY identity{};
    std::string deviceName; // empty for the Image Files source
};

// The scripted options of DsmTestDrive.h, shared by every batch started later.
std::vector<ScriptedOption>& ScriptedOptions();

class Source
{
public:
    // Opens the device (the Image Files source opens nothing); null with the condition
    // code when it cannot be opened.
    static std::unique_ptr<Source> Open(const SourceEntry& entry, TW_UINT16& condition);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const TW_IDENTITY& Identity() const { return m_entry.identity; }
    int State() const { return m_state; }

    // Each returns the protocol's return code and sets `condition` on failure. The
    // state checks are the caller's (Manager); these check their data.
    TW_UINT16 Enable(const TW_USERINTERFACE& request, TW_UINT16& condition);
    TW_UINT16 Disable();
    TW_UINT16 ProcessEvent(TW_EVENT& event);
    TW_UINT16 ImageInfo(TW_IMAGEINFO& info, TW_UINT16& condition);
    TW_UINT16 NativeTransfer(TW_HANDLE& handle, TW_UINT16& condition);
    TW_UINT16 EndTransfer(TW_PENDINGXFERS& pending);
    TW_UINT16 ResetTransfers(TW_PENDINGXFERS& pending);
    TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY& capability, TW_UINT16& condition);

private:
    explicit Source(SourceEntry entry);
    void StartBatch(BatchPlan plan);
    void PageArrived(PageImage&& page);
    void BatchFinished(const DeviceFault& fault, int pages);
    void CloseRequested();
    void Post(TW_UINT16 message);
    void DropPending();

    SourceEntry m_entry;
    std::shared_ptr<SaneDevice> m_device;
    DeviceOffer m_offer;
    int m_state = 4;
    TW_INT16 m_transferCount = -1;
    HWND m_parent = nullptr;
    WPARAM m_cookie = 0;
    bool m_readyPosted = false;
    bool m_closeAfterBatch = false;
    std::deque<PageImage> m_pending;
    // The receiver of the worker's queued calls; destroyed (with the calls still
    // queued) only after the batch is abandoned.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<ScanBatch> m_batch;
    QPointer<SourceWindow> m_window;
};

} // namespace dsm
