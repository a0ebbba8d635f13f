/*
 * Takes one source through an enable session, from settings to delivered images. Enable opens the
 * window or starts a batch directly. Callbacks from the batch are queued against m_context and run
 * here as PageArrived and BatchFinished, which fill m_pending and post messages to the parent
 * window. The program hands those messages back through ProcessEvent, which turns them into
 * protocol messages and moves state 5 to 6. NativeTransfer and EndTransfer then empty the queue
 * page by page. Disable undoes a session at any point, and its order of steps matters.
 */
#include "platform/twain/dsm/Source.h"

#include "platform/twain/dsm/ManagerConfig.h"
#include "platform/twain/dsm/SourceWindow.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QueuedCall.h"

#include <QApplication>

#include <atomic>
#include <cstring>

namespace dsm
{

namespace
{

// Each Enable takes the next value, so a message still queued from an earlier session no longer
// matches m_cookie and ProcessEvent can tell it apart.
std::atomic<WPARAM> g_nextCookie{0x5D50001};

// A page handed between threads: freed when it is never filed (a queued call dropped
// because its source went away).
struct PageParcel
{
    PageImage page;
    ~PageParcel() { FreePage(page); }
};

// Lets a method set the condition code and return the failure in one statement.
TW_UINT16 Fail(TW_UINT16& condition, TW_UINT16 code)
{
    condition = code;
    return TWRC_FAILURE;
}

} // namespace

// Built on the first call. The caller gets a reference, so a change made through it is seen by the
// next StartBatch.
std::vector<ScriptedOption>& ScriptedOptions()
{
    static std::vector<ScriptedOption> options;
    return options;
}

// A source without a device name skips the device part and keeps m_device null, which the other
// methods use to recognise the Image Files source. On failure the half-built source is destroyed
// on return, and its destructor runs Disable with no batch or window to end.
std::unique_ptr<Source> Source::Open(const SourceEntry& entry, TW_UINT16& condition)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<Source> source(new Source(entry));
    if (!entry.deviceName.empty())
    {
        DeviceFault fault;
        source->m_device = SaneDevice::Open(entry.deviceName, fault);
        if (!source->m_device)
        {
            condition = fault.kind == FaultKind::AccessDenied ? TWCC_DENIED
                        : fault.kind == FaultKind::Busy       ? TWCC_MAXCONNECTIONS
                                                              : TWCC_OPERATIONERROR;
            return nullptr;
        }
        source->m_offer = ReadOffer(*source->m_device);
    }
    return source;
}

Source::Source(SourceEntry entry) : m_entry(std::move(entry)), m_context(std::make_unique<QObject>())
{
}

// Disable leaves a fresh, empty context behind for a next session; here that one goes too.
Source::~Source()
{
    Disable();
    m_context.reset();
}

TW_UINT16 Source::Enable(const TW_USERINTERFACE& request, TW_UINT16& condition)
{
    const bool showUI = request.ShowUI != 0;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    {
        // Neither a window nor the queued calls of a batch can run without the
        // program's application object.
        return Fail(condition, TWCC_BUMMER);
    }
    if (!ui::IsWindow(request.hParent))
    {
        // The source's events would reach nobody.
        return Fail(condition, TWCC_BADVALUE);
    }
    if (!showUI && m_device == nullptr)
    {
        // The Image Files source has nothing to deliver unless the person chooses files.
        return Fail(condition, TWCC_OPERATIONERROR);
    }
    // Session fields change only after all the checks above, so a refused Enable leaves state,
    // parent and cookie as they were.
    m_parent = request.hParent;
    m_cookie = g_nextCookie++;
    m_readyPosted = false;
    m_closeAfterBatch = false;
    m_state = 5;
    if (showUI)
    {
        // Stays empty for the Image Files source, which is how the window knows to offer files
        // instead of device settings.
        std::optional<DeviceOffer> offer;
        if (m_device != nullptr)
        {
            offer = m_offer;
        }
        SourceWindow::Actions actions;
        // These actions capture this without owning it. That holds because Disable, which the
        // destructor also runs, deletes the window that keeps them.
        actions.scan = [this](const ScanSettings& settings) {
            BatchPlan plan;
            plan.device = m_device;
            plan.offer = m_offer;
            plan.settings = settings;
            StartBatch(std::move(plan));
        };
        actions.files = [this](const QStringList& files) {
            BatchPlan plan;
            for (const QString& file : files)
            {
                plan.files.push_back(file.toStdString());
            }
            StartBatch(std::move(plan));
        };
        actions.cancel = [this] {
            if (m_batch)
            {
                m_batch->Cancel();
            }
        };
        actions.close = [this] { CloseRequested(); };
        m_window = new SourceWindow(QString::fromUtf8(m_entry.identity.ProductName), offer, std::move(actions));
        m_window->show();
        m_window->raise();
    }
    else
    {
        BatchPlan plan;
        plan.device = m_device;
        plan.offer = m_offer;
        plan.settings = DefaultSettings(m_offer);
        StartBatch(std::move(plan));
    }
    return TWRC_SUCCESS;
}

// Also run by the destructor, so it must cope with a source that was never enabled: each step
// accepts a missing batch, window or page.
TW_UINT16 Source::Disable()
{
    // Stops the batch first: it reports nothing from now on, and a worker that waits
    // for a device that does not answer is left to end by itself.
    if (m_batch)
    {
        m_batch->Abandon();
        m_batch.reset();
    }
    // Replacing the context drops the calls still queued for it, and a dropped page call frees its
    // dib through PageParcel. The batch must be abandoned first, because its callbacks hold the
    // old context as a raw pointer.
    m_context = std::make_unique<QObject>();
    if (m_window)
    {
        m_window->hide();
        delete m_window.data();
    }
    // Pages already filed in m_pending belong to the source, so they are freed here or they would
    // leak.
    DropPending();
    m_readyPosted = false;
    m_state = 4;
    return TWRC_SUCCESS;
}

void Source::StartBatch(BatchPlan plan)
{
    // One batch at a time: a further request is ignored until BatchFinished or Disable has cleared
    // m_batch.
    if (m_batch)
    {
        return;
    }
    // The count set through CAP_XFERCOUNT; -1 is the protocol's value for no limit.
    plan.maxPages = m_transferCount;
    plan.script = ScriptedOptions();
    plan.stallLimit = PageStallLimit();
    QObject* context = m_context.get();
    ScanBatch::Callbacks callbacks;
    // Progress is coalesced: the worker keeps the latest value and queues a call only
    // when none is waiting, so a fast device cannot pile up calls that the user-interface
    // thread would then run (and repaint) in one long go.
    struct ProgressCell
    {
        std::atomic<int> page{0};
        std::atomic<int> percent{0};
        std::atomic<bool> queued{false};
    };
    auto cell = std::make_shared<ProgressCell>();
    callbacks.progress = [this, context, cell](int pageNumber, int percent) {
        cell->page = pageNumber;
        cell->percent = percent;
        if (cell->queued.exchange(true))
        {
            return;
        }
        ui::qt::QueueCall(context, [this, cell] {
            // Cleared before the values are read. A value stored after the read then finds the
            // flag down and queues a new call; clearing it afterwards could lose the last update.
            // If 40 is queued and 41 and 42 arrive before this runs, the bar goes straight to 42.
            cell->queued = false;
            if (m_window)
            {
                m_window->Progress(cell->page, cell->percent);
            }
        });
    };
    callbacks.page = [this, context](PageImage&& page) {
        // Shared, so that copying the queued call copies only the pointer. Copies of the parcel
        // itself would each free the same dib.
        auto parcel = std::make_shared<PageParcel>();
        parcel->page = std::move(page);
        ui::qt::QueueCall(context, [this, parcel] {
            // Ownership moves to the filed page; with its dib cleared, the parcel's destructor has
            // no image left to free.
            PageImage filed = parcel->page;
            parcel->page.dib = nullptr;
            PageArrived(std::move(filed));
        });
    };
    callbacks.finished = [this, context](const DeviceFault& fault, int pages) {
        ui::qt::QueueCall(context, [this, fault, pages] { BatchFinished(fault, pages); });
    };
    if (m_window)
    {
        m_window->BatchStarted();
    }
    m_batch = ScanBatch::Start(std::move(plan), std::move(callbacks));
}

void Source::PageArrived(PageImage&& page)
{
    if (m_window)
    {
        m_window->AddPage(page.thumbnail);
    }
    // Only the window needs the thumbnail, so it is not kept while the page waits for transfer.
    page.thumbnail = QImage();
    m_pending.push_back(std::move(page));
    // One announcement covers all pages waiting. In states 6 and 7 none is needed, because
    // EndTransfer reports the pages that have arrived meanwhile in its count.
    if (m_state == 5 && !m_readyPosted)
    {
        m_readyPosted = true;
        Post(MSG_XFERREADY);
    }
}

void Source::BatchFinished(const DeviceFault& fault, int pages)
{
    // The worker has reported its last (it may still be ending the batch at the device).
    m_batch.reset();
    if (m_window)
    {
        m_window->BatchFinished(QString::fromStdString(FaultText(fault, pages)), pages,
                                fault.kind == FaultKind::Cancelled);
    }
    // After the announcement of its last page, which was posted before.
    if (m_state >= 5)
    {
        Post(MSG_SCANFINISHED);
    }
    // Posted last, so the program hears of the pages and the end of the scan before it is asked to
    // close the source.
    if (m_closeAfterBatch)
    {
        m_closeAfterBatch = false;
        Post(MSG_CLOSEDSREQ);
    }
}

void Source::CloseRequested()
{
    if (m_batch)
    {
        // Close while scanning: stop, keep what was scanned, then ask to be closed.
        m_closeAfterBatch = true;
        m_batch->Cancel();
        return;
    }
    Post(MSG_CLOSEDSREQ);
}

void Source::Post(TW_UINT16 message)
{
    // The cookie travels in wParam and the protocol message in lParam, where ProcessEvent reads
    // them back.
    PostMessage(m_parent, kSourceEventMessage, m_cookie, static_cast<LPARAM>(message));
}

void Source::DropPending()
{
    for (PageImage& page : m_pending)
    {
        FreePage(page);
    }
    m_pending.clear();
}

// Answers TWRC_NOTDSEVENT for messages the program must handle itself and TWRC_DSEVENT for the
// source's own, even when those carry MSG_NULL.
TW_UINT16 Source::ProcessEvent(TW_EVENT& event)
{
    event.TWMessage = MSG_NULL;
    const auto* message = static_cast<const MSG*>(event.pEvent);
    if (message == nullptr || message->message != kSourceEventMessage)
    {
        return TWRC_NOTDSEVENT;
    }
    // Ours; one of an earlier session (or already answered) carries nothing now.
    if (message->wParam != m_cookie)
    {
        return TWRC_DSEVENT;
    }
    if (message->lParam == MSG_XFERREADY)
    {
        // Lowered even when nothing is announced, for instance after ResetTransfers emptied the
        // queue; otherwise PageArrived would never post again in this session.
        m_readyPosted = false;
        if (m_state == 5 && !m_pending.empty())
        {
            m_state = 6;
            event.TWMessage = MSG_XFERREADY;
        }
    }
    else if (message->lParam == MSG_CLOSEDSREQ || message->lParam == MSG_SCANFINISHED)
    {
        event.TWMessage = static_cast<TW_UINT16>(message->lParam);
    }
    return TWRC_DSEVENT;
}

TW_UINT16 Source::ImageInfo(TW_IMAGEINFO& info, TW_UINT16& condition)
{
    if (m_pending.empty())
    {
        return Fail(condition, TWCC_SEQERROR);
    }
    // Describes the front page without removing it, the same one that NativeTransfer hands out
    // next.
    const PageImage& page = m_pending.front();
    // Clears the fractions of the resolutions and the unused BitsPerSample entries, which are not
    // set below.
    std::memset(&info, 0, sizeof info);
    info.XResolution.Whole = static_cast<TW_INT16>(page.xDpi);
    info.YResolution.Whole = static_cast<TW_INT16>(page.yDpi);
    info.ImageWidth = page.width;
    info.ImageLength = page.height;
    info.Planar = 0;
    info.Compression = TWCP_NONE;
    switch (page.kind)
    {
    case PixelKind::LineArt:
        info.SamplesPerPixel = 1;
        info.BitsPerSample[0] = 1;
        info.BitsPerPixel = 1;
        info.PixelType = TWPT_BW;
        break;
    case PixelKind::Gray:
        info.SamplesPerPixel = 1;
        info.BitsPerSample[0] = 8;
        info.BitsPerPixel = 8;
        info.PixelType = TWPT_GRAY;
        break;
    case PixelKind::Colour:
        info.SamplesPerPixel = 3;
        info.BitsPerSample[0] = info.BitsPerSample[1] = info.BitsPerSample[2] = 8;
        info.BitsPerPixel = 24;
        info.PixelType = TWPT_RGB;
        break;
    }
    return TWRC_SUCCESS;
}

TW_UINT16 Source::NativeTransfer(TW_HANDLE& handle, TW_UINT16& condition)
{
    if (m_state != 6 || m_pending.empty())
    {
        return Fail(condition, TWCC_SEQERROR);
    }
    // The handle now belongs to the program: the page leaves the queue without FreePage. State 7
    // lasts until EndTransfer or ResetTransfers, so a second transfer in between is refused.
    handle = m_pending.front().dib;
    m_pending.pop_front();
    m_state = 7;
    return TWRC_XFERDONE;
}

// After a transfer the page has already left the queue, so only the rest is counted. With three
// pages waiting, one transfer and this call give Count 2 and state 6, and the program goes on
// without a new MSG_XFERREADY. With none left the state returns to 5, where the next page is
// announced again.
TW_UINT16 Source::EndTransfer(TW_PENDINGXFERS& pending)
{
    if (m_state == 6 && !m_pending.empty())
    {
        // Ended without a transfer: the image is skipped.
        FreePage(m_pending.front());
        m_pending.pop_front();
    }
    pending.Count = static_cast<TW_UINT16>(m_pending.size());
    pending.EOJ = 0;
    m_state = m_pending.empty() ? 5 : 6;
    return TWRC_SUCCESS;
}

// Discards the pages waiting but does not stop a running batch; pages that arrive later are
// announced from state 5 as usual.
TW_UINT16 Source::ResetTransfers(TW_PENDINGXFERS& pending)
{
    DropPending();
    pending.Count = 0;
    pending.EOJ = 0;
    m_state = 5;
    return TWRC_SUCCESS;
}

TW_UINT16 Source::Capability(TW_UINT16 msg, TW_CAPABILITY& capability, TW_UINT16& condition)
{
    if (capability.Cap != CAP_XFERCOUNT)
    {
        return Fail(condition, TWCC_CAPUNSUPPORTED);
    }
    switch (msg)
    {
    case MSG_SET:
    {
        if (m_state != 4)
        {
            return Fail(condition, TWCC_CAPSEQERROR);
        }
        // The size is checked before the copy below, which reads a whole TW_ONEVALUE from the
        // block.
        if (capability.ConType != TWON_ONEVALUE || GlobalSize(capability.hContainer) < sizeof(TW_ONEVALUE))
        {
            return Fail(condition, TWCC_BADVALUE);
        }
        TW_ONEVALUE value{};
        const void* block = GlobalLock(capability.hContainer);
        if (block == nullptr)
        {
            return Fail(condition, TWCC_BADVALUE);
        }
        std::memcpy(&value, block, sizeof value);
        GlobalUnlock(capability.hContainer);
        if (value.ItemType != TWTY_INT16 && value.ItemType != TWTY_UINT16)
        {
            return Fail(condition, TWCC_BADVALUE);
        }
        // Item is wider than the count, so the low 16 bits are taken and read as signed: 0xFFFF
        // becomes -1 and is accepted, while an unsigned 40000 becomes -25536 and is refused.
        const auto count = static_cast<TW_INT16>(static_cast<TW_UINT16>(value.Item & 0xFFFFu));
        if (count == 0 || count < -1)
        {
            return Fail(condition, TWCC_BADVALUE);
        }
        m_transferCount = count;
        return TWRC_SUCCESS;
    }
    case MSG_RESET:
        if (m_state != 4)
        {
            return Fail(condition, TWCC_CAPSEQERROR);
        }
        m_transferCount = -1;
        // A reset also answers with the value now in force, so it shares the container code of the
        // queries.
        [[fallthrough]];
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    {
        // The container is handed to the caller and not freed here.
        HGLOBAL container = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        if (container == nullptr)
        {
            return Fail(condition, TWCC_LOWMEMORY);
        }
        const TW_INT16 count = msg == MSG_GETDEFAULT ? TW_INT16{-1} : m_transferCount;
        const TW_ONEVALUE value{TWTY_INT16, static_cast<TW_UINT16>(count)};
        std::memcpy(GlobalLock(container), &value, sizeof value);
        GlobalUnlock(container);
        capability.ConType = TWON_ONEVALUE;
        capability.hContainer = container;
        return TWRC_SUCCESS;
    }
    default:
        return Fail(condition, TWCC_CAPBADOPERATION);
    }
}

} // namespace dsm
