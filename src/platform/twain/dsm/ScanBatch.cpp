#include "platform/twain/dsm/ScanBatch.h"

#include "platform/twain/dsm/ImageFilesReader.h"

#include <chrono>
#include <cstring>
#include <new>

namespace dsm
{

namespace
{

constexpr int kReadChunk = 256 * 1024;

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

} // namespace

ScanBatch::ScanBatch(BatchPlan plan, Callbacks callbacks)
    : m_plan(std::move(plan)), m_callbacks(std::move(callbacks)), m_thread([this] { Run(); })
{
}

ScanBatch::~ScanBatch()
{
    Cancel();
    m_thread.join();
}

void ScanBatch::Cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_plan.device != nullptr)
    {
        m_plan.device->Cancel();
    }
}

bool ScanBatch::Pause(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_cancel.load(); });
}

void ScanBatch::Run()
{
    int pages = 0;
    DeviceFault fault;
    try
    {
        fault = m_plan.device != nullptr ? RunDevice(pages) : RunFiles(pages);
    }
    catch (const std::bad_alloc&)
    {
        // A page bigger than the memory left (a device announcing absurd sizes, a huge
        // picture): the batch ends with the pages before it.
        if (m_plan.device != nullptr)
        {
            m_plan.device->Cancel();
        }
        fault = DeviceFault{FaultKind::NoMemory, "the page does not fit in memory"};
    }
    // Once the person has cancelled, what the device says next is the answer to that
    // cancel (some backends answer a read after it with SANE_STATUS_INVAL), not a fault.
    if (m_cancel)
    {
        fault = DeviceFault{FaultKind::Cancelled, {}};
    }
    m_callbacks.finished(fault, pages);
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
            [this, &pages](PageImage&& page) {
                if (m_cancel || (m_plan.maxPages >= 0 && pages >= m_plan.maxPages))
                {
                    FreePage(page);
                    return false;
                }
                m_callbacks.progress(pages, 100);
                m_callbacks.page(std::move(page));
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
        if (!fault.IsFault() && fault.kind != FaultKind::FeederEmpty && fault.kind != FaultKind::Cancelled)
        {
            fault = ReadPage(pages, page, nothingRead);
            // A busy device that sent nothing yet is asked again like one busy at the start.
            for (int retry = 0, pause = kFirstBusyPauseMs;
                 fault.kind == FaultKind::Busy && nothingRead && retry < kBusyRetries; ++retry, pause *= 2)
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
        if (fault.IsFault() || fault.kind == FaultKind::Cancelled)
        {
            break;
        }
        m_callbacks.page(std::move(page));
        ++pages;
        if (!feeder)
        {
            break;
        }
    }
    // Ends the batch at the device (also after the last page of a feeder).
    device.Cancel();
    return fault;
}

DeviceFault ScanBatch::StartPage()
{
    DeviceFault fault = m_plan.device->Start();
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
        (frame.depth != 1 && frame.depth != 8 && frame.depth != 16) || frame.bytesPerLine <= 0 ||
        frame.pixelsPerLine <= 0)
    {
        return DeviceFault{FaultKind::Unsupported, "frame format, depth " + std::to_string(frame.depth)};
    }
    // Always the numbers SANE gives for this frame: the lines may be padded beyond the
    // pixels (bytesPerLine), and the count of lines may be unknown (-1) or fall short.
    const auto bytesPerLine = static_cast<std::size_t>(frame.bytesPerLine);
    std::vector<std::uint8_t> raw;
    if (frame.lines > 0)
    {
        raw.reserve(bytesPerLine * static_cast<std::size_t>(frame.lines));
    }
    int lastPercent = -1;
    for (bool end = false; !end;)
    {
        const std::size_t had = raw.size();
        raw.resize(had + kReadChunk);
        int got = 0;
        fault = device.Read(raw.data() + had, kReadChunk, got, end);
        raw.resize(had + static_cast<std::size_t>(got));
        if (got > 0)
        {
            nothingRead = false;
        }
        if (fault.kind != FaultKind::None)
        {
            return fault;
        }
        if (frame.lines > 0)
        {
            // In steps of 5 %: every report is a queued call on the user-interface thread.
            const auto percent = static_cast<int>(raw.size() * 20 / (bytesPerLine * static_cast<std::size_t>(frame.lines))) * 5;
            if (percent != lastPercent)
            {
                lastPercent = percent;
                m_callbacks.progress(pageNumber, std::min(percent, 100));
            }
        }
    }
    if (m_cancel)
    {
        // Some backends end a cancelled frame with EOF instead of SANE_STATUS_CANCELLED.
        return DeviceFault{FaultKind::Cancelled, {}};
    }
    const int lines = static_cast<int>(raw.size() / bytesPerLine);
    if (lines == 0)
    {
        return DeviceFault{FaultKind::IoError, "sane_read: the page ended before its first line"};
    }
    const PixelKind kind = frame.format == FrameParameters::Format::Rgb ? PixelKind::Colour
                           : oneBit                                     ? PixelKind::LineArt
                                                                        : PixelKind::Gray;
    const int dpi = m_plan.settings.resolution;
    const auto resolution = device.GetNumber("resolution");
    const int actualDpi = resolution ? static_cast<int>(*resolution + 0.5) : dpi;
    DibWriter writer(kind, frame.pixelsPerLine, lines, actualDpi, actualDpi);
    if (!writer.Ok())
    {
        return DeviceFault{FaultKind::NoMemory, "the page does not fit in memory"};
    }
    const std::size_t samples =
        static_cast<std::size_t>(frame.pixelsPerLine) * (kind == PixelKind::Colour ? 3 : 1);
    std::vector<std::uint8_t> narrowed(frame.depth == 16 ? samples : 0);
    for (int y = 0; y < lines; ++y)
    {
        const std::uint8_t* line = raw.data() + bytesPerLine * static_cast<std::size_t>(y);
        if (frame.depth == 16)
        {
            // 16-bit samples come in the machine's byte order; keep the high byte.
            for (std::size_t i = 0; i < samples; ++i)
            {
                std::uint16_t sample = 0;
                std::memcpy(&sample, line + 2 * i, 2);
                narrowed[i] = static_cast<std::uint8_t>(sample >> 8);
            }
            line = narrowed.data();
        }
        writer.PutRow(y, line);
    }
    page.kind = kind;
    page.width = frame.pixelsPerLine;
    page.height = lines;
    page.xDpi = actualDpi;
    page.yDpi = actualDpi;
    page.dib = writer.Release();
    page.thumbnail = Thumbnail(page.dib, kThumbnailSide);
    return {};
}

} // namespace dsm
