#include "platform/twain/dsm/ScanBatch.h"

#include "platform/twain/dsm/ImageFilesReader.h"
#include "platform/twain/dsm/PageLines.h"

#include <sys/eventfd.h>
#include <sys/socket.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace dsm
{

namespace
{

constexpr int kReadChunk = 256 * 1024;
// How long a cancelled worker may take to end the batch itself before the window is
// told that it stopped.
constexpr std::chrono::milliseconds kCancelGrace{150};
// The worker finds a page without data itself while it waits for data; the watch
// steps in this much later, when the worker is held inside a device call.
constexpr std::chrono::milliseconds kWatchSlack{1000};

// A feeder or duplex setting counts only if the offer lists it, because Apply sets no source it
// cannot find there. Otherwise the batch ends after one page.
bool IsFeeder(const BatchPlan& plan)
{
    if (plan.settings.source == PaperSource::Flatbed)
    {
        return false;
    }
    for (const SourceChoice& source : plan.offer.sources)
    {
        if (source.source == plan.settings.source)
        {
            return true;
        }
    }
    return false;
}

std::string Seconds(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000);
    return text;
}

// True when fd is a stream socket whose other end has closed it (nothing more will come).
bool PeerClosed(int fd)
{
    if (fd < 0)
    {
        return false;
    }
    char byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

} // namespace

std::shared_ptr<ScanBatch> ScanBatch::Start(BatchPlan plan, Callbacks callbacks)
{
    std::shared_ptr<ScanBatch> batch(new ScanBatch(std::move(plan), std::move(callbacks)));
    // The worker may outlive its owner (a device that does not answer), and the module
    // must not be unloaded under it.
    SaneLibrary::KeepLoaded();
    batch->Active();
    std::thread([batch] { batch->Run(); }).detach();
    if (batch->m_plan.device != nullptr)
    {
        std::thread([batch] { batch->Watch(); }).detach();
    }
    return batch;
}

ScanBatch::ScanBatch(BatchPlan plan, Callbacks callbacks)
    : m_plan(std::move(plan)), m_callbacks(std::move(callbacks)), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ScanBatch::~ScanBatch()
{
    if (m_wakeFd >= 0)
    {
        close(m_wakeFd);
    }
}

void ScanBatch::Active()
{
    m_lastActivity = std::chrono::steady_clock::now().time_since_epoch().count();
}

void ScanBatch::ReportFinished(const DeviceFault& fault, int pages)
{
    std::lock_guard lock(m_reportMutex);
    if (!m_abandoned && !m_reported)
    {
        m_callbacks.finished(fault, pages);
    }
    m_reported = true;
}

void ScanBatch::Watch()
{
    std::unique_lock lock(m_watchMutex);
    while (!m_workerDone)
    {
        if (m_cancel)
        {
            // A worker in the polling loop ends at once; one held inside a device call
            // is left there, and the window has its answer now.
            if (!m_watchWake.wait_for(lock, kCancelGrace, [this] { return m_workerDone; }))
            {
                ReportFinished(DeviceFault{FaultKind::Cancelled, {}}, m_pagesDone);
            }
            return;
        }
        const auto stallAt = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastActivity.load())) +
                             m_plan.stallLimit + kWatchSlack;
        if (std::chrono::steady_clock::now() >= stallAt)
        {
            ReportFinished(DeviceFault{FaultKind::Stalled, "the scanner has not answered for " + Seconds(m_plan.stallLimit)},
                           m_pagesDone);
            lock.unlock();
            Cancel();
            return;
        }
        m_watchWake.wait_until(lock, stallAt, [this] { return m_workerDone || m_cancel.load(); });
    }
}

void ScanBatch::Cancel()
{
    if (m_cancel.exchange(true))
    {
        return;
    }
    {
        std::lock_guard lock(m_watchMutex);
    }
    m_watchWake.notify_all();
    if (m_wakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    }
    if (m_plan.device != nullptr)
    {
        // A read inside the backend returns once the device is cancelled; the cancel
        // itself may wait for a device that does not answer, never on the caller.
        std::thread([device = m_plan.device] { device->Cancel(); }).detach();
    }
}

void ScanBatch::Abandon()
{
    Cancel();
    std::lock_guard lock(m_reportMutex);
    m_abandoned = true;
}

void ScanBatch::Wait(int fd, int milliseconds)
{
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
    poll(fds, fd >= 0 ? 2 : 1, std::max(milliseconds, 0));
}

bool ScanBatch::Pause(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = std::chrono::steady_clock::now(); !m_cancel && now < until; now = std::chrono::steady_clock::now())
    {
        Wait(-1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    }
    return !m_cancel;
}

void ScanBatch::Progress(int pageNumber, int percent)
{
    std::lock_guard lock(m_reportMutex);
    if (!m_abandoned && !m_reported)
    {
        m_callbacks.progress(pageNumber, percent);
    }
}

void ScanBatch::Deliver(PageImage&& page)
{
    std::lock_guard lock(m_reportMutex);
    if (m_abandoned || m_reported)
    {
        FreePage(page);
        return;
    }
    m_callbacks.page(std::move(page));
}

void ScanBatch::Run()
{
    int pages = 0;
    DeviceFault fault;
    // One batch at a time uses a device: a batch started while a former one still
    // ends (its device's cancel) waits here for it.
    std::unique_lock<std::mutex> use;
    if (m_plan.device != nullptr)
    {
        use = std::unique_lock(m_plan.device->Use());
    }
    try
    {
        fault = m_plan.device != nullptr ? RunDevice(pages) : RunFiles(pages);
    }
    catch (const std::bad_alloc&)
    {
        // A page bigger than the memory left (a device announcing absurd sizes, a huge
        // picture): the batch ends with the pages before it.
        fault = DeviceFault{FaultKind::NoMemory, "the page does not fit in memory"};
    }
    // Once the person has cancelled, what the device says next is the answer to that
    // cancel (some backends answer a read after it with SANE_STATUS_INVAL), not a fault.
    if (m_cancel)
    {
        fault = DeviceFault{FaultKind::Cancelled, {}};
    }
    ReportFinished(fault, pages);
    {
        std::lock_guard lock(m_watchMutex);
        m_workerDone = true;
    }
    m_watchWake.notify_all();
    // Ends the batch at the device (also after the last page of a feeder), once the
    // window knows how it ended: a device that does not answer keeps only this thread.
    if (m_plan.device != nullptr)
    {
        m_plan.device->Cancel();
    }
}

DeviceFault ScanBatch::RunFiles(int& pages)
{
    // A file that cannot be read is left out and named; the files after it are read
    // all the same, so that the person need not choose them again.
    DeviceFault leftOut;
    for (const std::string& path : m_plan.files)
    {
        const DeviceFault fault = ReadImageFile(
            path,
            [this, &pages](PageImage&& page)
            {
                if (m_cancel || (m_plan.maxPages >= 0 && pages >= m_plan.maxPages))
                {
                    FreePage(page);
                    return false;
                }
                Progress(pages, 100);
                Deliver(std::move(page));
                ++pages;
                return true;
            },
            m_cancel);
        if (fault.kind == FaultKind::UnreadableFile && !m_cancel)
        {
            leftOut.kind = FaultKind::UnreadableFile;
            leftOut.detail += (leftOut.detail.empty() ? "" : "\n") + fault.detail;
            continue;
        }
        if (fault.IsFault() || m_cancel)
        {
            return fault;
        }
    }
    return leftOut;
}

DeviceFault ScanBatch::RunDevice(int& pages)
{
    SaneDevice& device = *m_plan.device;
    if (device.ConnectionLost())
    {
        return DeviceFault{FaultKind::DeviceGone, "the connection to the scanner's server was closed"};
    }
    DeviceFault fault = Apply(device, m_plan.offer, m_plan.settings);
    if (fault.IsFault())
    {
        return fault;
    }
    const bool feeder = IsFeeder(m_plan);
    while (!m_cancel && (m_plan.maxPages < 0 || pages < m_plan.maxPages))
    {
        for (const ScriptedOption& scripted : m_plan.script)
        {
            if (scripted.beforePage == pages)
            {
                device.SetString(scripted.option, scripted.value);
            }
        }
        PageImage page;
        bool nothingRead = true;
        fault = StartPage();
        if (!fault.IsFault() && fault.kind != FaultKind::FeederEmpty &&
            fault.kind != FaultKind::Cancelled)
        {
            fault = ReadPage(pages, page, nothingRead);
            // A busy device that sent nothing yet is asked again like one busy at the start.
            for (int retry = 0, pause = kFirstBusyPauseMs;
                 fault.kind == FaultKind::Busy && nothingRead && retry < kBusyRetries;
                 ++retry, pause *= 2)
            {
                device.Cancel();
                if (!Pause(pause))
                {
                    fault = DeviceFault{FaultKind::Cancelled, {}};
                    break;
                }
                fault = StartPage();
                if (fault.IsFault() || fault.kind == FaultKind::FeederEmpty)
                {
                    break;
                }
                fault = ReadPage(pages, page, nothingRead);
            }
        }
        if (fault.kind == FaultKind::FeederEmpty)
        {
            // An empty feeder ends a batch normally, unless it was empty from the start.
            if (pages == 0)
            {
                fault.kind = FaultKind::NoDocuments;
            }
            else
            {
                fault = {};
            }
            break;
        }
        // A network scanner whose server went away in the middle of a call can answer
        // it with any status at all (the net backend reads a reply that never came);
        // what happened is that the scanner stopped sending.
        if (fault.IsFault() && fault.kind != FaultKind::Stalled &&
            fault.kind != FaultKind::DeviceGone && device.ConnectionLost())
        {
            fault = DeviceFault{FaultKind::Stalled,
                                "the connection to the scanner was closed (" + fault.detail + ")"};
        }
        if (fault.IsFault() || fault.kind == FaultKind::Cancelled)
        {
            break;
        }
        Deliver(std::move(page));
        m_pagesDone = ++pages;
        if (!feeder)
        {
            break;
        }
    }
    return fault;
}

DeviceFault ScanBatch::StartPage()
{
    Active();
    DeviceFault fault = m_plan.device->Start();
    Active();
    for (int retry = 0, pause = kFirstBusyPauseMs; fault.kind == FaultKind::Busy && retry < kBusyRetries;
         ++retry, pause *= 2)
    {
        if (!Pause(pause))
        {
            return DeviceFault{FaultKind::Cancelled, {}};
        }
        fault = m_plan.device->Start();
    }
    return fault;
}

void ScanBatch::WaitForData(int emptyReads, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int fd = m_plan.device->SelectFd();
    if (fd >= 0 && emptyReads == 1)
    {
        Wait(fd, static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000LL)));
        return;
    }
    // No descriptor, or one that is readable while the device gives nothing: a pause
    // that grows from 1 ms, so that a device that is merely slow costs no time and
    // one that gives nothing costs no processor.
    const int pause = std::min(kLongestReadPauseMs, 1 << std::min(emptyReads - 1, 10));
    Wait(-1, static_cast<int>(std::min<long long>(left, pause)));
}

DeviceFault ScanBatch::ReadPage(int pageNumber, PageImage& page, bool& nothingRead)
{
    SaneDevice& device = *m_plan.device;
    nothingRead = true;
    FrameParameters frame;
    DeviceFault fault = device.GetParameters(frame);
    if (fault.IsFault())
    {
        return fault;
    }
    const bool oneBit = frame.depth == 1;
    if (frame.format == FrameParameters::Format::SeparateChannel || !frame.lastFrame ||
        (frame.format == FrameParameters::Format::Rgb && oneBit) ||
        (frame.depth != 1 && frame.depth != 8 && frame.depth != 16))
    {
        return DeviceFault{FaultKind::Unsupported,
                           "frame format, depth " + std::to_string(frame.depth)};
    }
    if (frame.pixelsPerLine > kMaxDibSide)
    {
        return DeviceFault{FaultKind::NoMemory,
                           "sane_get_parameters: " + std::to_string(frame.pixelsPerLine) +
                               " pixels per line"};
    }
    // Always the numbers SANE gives for this frame: the lines may be padded beyond the
    // pixels (bytesPerLine), and the count of lines may be unknown (-1) or fall short.
    // The page grows with what arrives, never with what the frame announces.
    PageLines lines(frame);
    std::vector<std::uint8_t> chunk(kReadChunk);
    int lastPercent = -1;
    auto lastData = std::chrono::steady_clock::now();
    int emptyReads = 0;
    for (bool end = false; !end;)
    {
        int got = 0;
        fault = device.Read(chunk.data(), kReadChunk, got, end);
        if (got > 0)
        {
            nothingRead = false;
            lastData = std::chrono::steady_clock::now();
            emptyReads = 0;
            Active();
        }
        if (fault.kind != FaultKind::None)
        {
            return fault;
        }
        if (got == 0 && !end)
        {
            if (m_cancel)
            {
                return DeviceFault{FaultKind::Cancelled, {}};
            }
            const auto deadline = lastData + m_plan.stallLimit;
            if (std::chrono::steady_clock::now() >= deadline)
            {
                return DeviceFault{FaultKind::Stalled, "sane_read: no data for " + Seconds(m_plan.stallLimit)};
            }
            if (++emptyReads > 1 && PeerClosed(device.SelectFd()))
            {
                return DeviceFault{FaultKind::Stalled, "sane_read: the connection to the scanner was closed"};
            }
            WaitForData(emptyReads, deadline);
            continue;
        }
        fault = lines.Add(chunk.data(), static_cast<std::size_t>(got));
        if (fault.IsFault())
        {
            return fault;
        }
        if (frame.lines > 0)
        {
            // In steps of 5 %: every report is a queued call on the user-interface thread.
            const auto percent =
                static_cast<int>(static_cast<std::int64_t>(lines.Lines()) * 20 / frame.lines) * 5;
            if (percent != lastPercent)
            {
                lastPercent = percent;
                Progress(pageNumber, std::min(percent, 100));
            }
        }
    }
    if (m_cancel)
    {
        // Some backends end a cancelled frame with EOF instead of SANE_STATUS_CANCELLED.
        return DeviceFault{FaultKind::Cancelled, {}};
    }
    if (lines.Lines() == 0)
    {
        return DeviceFault{FaultKind::IoError, "sane_read: the page ended before its first line"};
    }
    const PixelKind kind = frame.format == FrameParameters::Format::Rgb ? PixelKind::Colour
                           : oneBit                                     ? PixelKind::LineArt
                                                                        : PixelKind::Gray;
    const int dpi = m_plan.settings.resolution;
    const auto resolution = device.GetNumber("resolution");
    const int actualDpi = resolution ? static_cast<int>(*resolution + 0.5) : dpi;
    DibWriter writer(kind, frame.pixelsPerLine, lines.Lines(), actualDpi, actualDpi);
    if (!writer.Ok())
    {
        return DeviceFault{FaultKind::NoMemory, "the page does not fit in memory"};
    }
    for (int y = 0; y < lines.Lines(); ++y)
    {
        writer.PutRow(y, lines.Row(y));
    }
    page.kind = kind;
    page.width = frame.pixelsPerLine;
    page.height = lines.Lines();
    page.xDpi = actualDpi;
    page.yDpi = actualDpi;
    page.dib = writer.Release();
    page.thumbnail = Thumbnail(page.dib, kThumbnailSide);
    return {};
}

} // namespace dsm
