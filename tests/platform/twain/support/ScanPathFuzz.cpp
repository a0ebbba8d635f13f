/*
 * Turns fuzz bytes into a scripted scanner and runs one whole batch against it, from opening the
 * library to the last page, reporting in words what went wrong. ScannerFromBytes reads the bytes
 * through one cursor in a fixed order, so adding or moving a read changes the meaning of the bytes
 * after it. DriveScanPath puts the fake in place before SaneLibrary::Acquire and keeps it until
 * after Release. The batch's callbacks check each page and share their findings with the waiting
 * thread under a mutex.
 */
#include "ScanPathFuzz.h"

#include "platform/image/BitmapInfo.h"
#include "platform/twain/dsm/ScanBatch.h"
#include "platform/twain/dsm/ScanSettings.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace testsupport
{

namespace
{

// Reads the fuzz bytes front to back; zeros once they are used up.
class Bytes
{
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t Byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    std::int32_t Word()
    {
        // Lowest byte first: 01 02 00 00 gives 513. It is built unsigned so that the top byte can
        // be shifted into the sign bit.
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
        {
            word |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        }
        return static_cast<std::int32_t>(word);
    }
    std::vector<std::uint8_t> Run(std::size_t length)
    {
        std::vector<std::uint8_t> run(length);
        for (std::uint8_t& b : run)
        {
            b = Byte();
        }
        return run;
    }
    std::string Text(std::size_t maxLength)
    {
        // The length byte alone decides how much input is used: with maxLength 40, a byte of 100
        // takes 100 % 41 = 18 bytes, even if a zero among them then cuts the text short.
        const std::vector<std::uint8_t> run = Run(Byte() % (maxLength + 1));
        std::string text(run.begin(), run.end());
        text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
        return text;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

// The names the manager looks for, and one it does not know.
constexpr const char* kNames[] = {"mode", "resolution", "source", "depth",  "tl-x",
                                  "tl-y", "br-x",       "br-y",   "preview"};
constexpr const char* kModes[] = {"Gray",   "Color",   "Lineart", "Halftone",
                                  "Binary", "Flatbed", "ADF",     "ADF Duplex"};

FakeOption OptionFromBytes(Bytes& bytes)
{
    FakeOption option;
    option.name = kNames[bytes.Byte() % std::size(kNames)];
    // SANE defines the types 0 to 5, so 6 is one that no frontend knows.
    option.type = bytes.Byte() % 7;
    // Mostly the standard's own sizes, sometimes any word at all.
    const std::uint8_t sizeChoice = bytes.Byte();
    // Below 200 the size is 0, 4, 8, 12 or 16, plus 1 when the choice divides by 7, which breaks
    // the word alignment: 8 gives 12, 21 gives 5. From 200 on it may be huge or negative.
    option.size = sizeChoice < 200
                      ? static_cast<SANE_Int>(sizeChoice % 5) * 4 + (sizeChoice % 7 == 0 ? 1 : 0)
                      : bytes.Word();
    // Strings get 1 to 40 bytes instead, from the same choice: 45 gives 6.
    if (option.type == SANE_TYPE_STRING && sizeChoice < 200)
    {
        option.size = 1 + sizeChoice % 40;
    }
    option.cap = bytes.Byte() < 220 ? SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT : bytes.Word();
    option.unit = bytes.Byte() % 9;
    // As with the unit above, the range goes past what SANE defines: constraint types end at 3,
    // units at 6.
    option.constraintType = bytes.Byte() % 5;
    // Braces fix the order of the three reads. Nothing sorts them, so the minimum may lie above
    // the maximum.
    option.range = SANE_Range{bytes.Word(), bytes.Word(), bytes.Word()};
    const std::size_t words = bytes.Byte() % 24;
    // The claimed count is the true one for a byte below 200, otherwise any word, so a list may
    // claim more or fewer entries than follow.
    option.words.push_back(bytes.Byte() < 200 ? static_cast<SANE_Word>(words) : bytes.Word());
    for (std::size_t i = 0; i < words; ++i)
    {
        option.words.push_back(bytes.Word());
    }
    const std::size_t strings = bytes.Byte() % 6;
    for (std::size_t i = 0; i < strings; ++i)
    {
        const std::uint8_t choice = bytes.Byte();
        option.strings.push_back(choice < 200 ? kModes[choice % std::size(kModes)]
                                              : bytes.Text(40));
    }
    option.nullConstraint = bytes.Byte() > 250;
    // Up to 15 bytes, chosen independently of option.size, so the two may disagree.
    option.value = bytes.Run(bytes.Byte() % 16);
    return option;
}

FakeFrame FrameFromBytes(Bytes& bytes)
{
    FakeFrame frame;
    const std::uint8_t startChoice = bytes.Byte();
    // From 230 on the remainder picks the status: 230 gives 9, an I/O error, and 234 gives 0,
    // which is good again.
    frame.start = startChoice < 230 ? SANE_STATUS_GOOD : static_cast<SANE_Status>(startChoice % 13);
    frame.parameters.format = static_cast<SANE_Frame>(bytes.Byte() % 6);
    frame.parameters.last_frame = bytes.Byte() < 240 ? SANE_TRUE : SANE_FALSE;
    // Small numbers mostly, so that pages come; any word sometimes.
    auto number = [&bytes](int small)
    {
        // With small = 64, a choice of 100 gives 36. Only a choice of 200 or more uses up four
        // further bytes.
        const std::uint8_t choice = bytes.Byte();
        return choice < 200 ? static_cast<SANE_Int>(choice % small) : bytes.Word();
    };
    frame.parameters.pixels_per_line = number(64);
    frame.parameters.bytes_per_line = number(200);
    frame.parameters.lines = number(32) - 1;
    const std::uint8_t depth = bytes.Byte();
    // Below 240 the depths 1, 8 and 16 are equally likely: 7 % 3 = 1 gives 8.
    frame.parameters.depth = depth < 240 ? (depth % 3 == 0   ? 1
                                            : depth % 3 == 1 ? 8
                                                             : 16)
                                         : bytes.Word();
    const std::size_t reads = bytes.Byte() % 6;
    for (std::size_t i = 0; i < reads; ++i)
    {
        FakeRead read;
        const std::uint8_t status = bytes.Byte();
        read.status = status < 230 ? SANE_STATUS_GOOD : static_cast<SANE_Status>(status % 13);
        // Lengths up to 160 KB: enough for a page far wider than its data allows.
        const std::size_t length = static_cast<std::size_t>(bytes.Byte()) << (bytes.Byte() % 11);
        // 255 << 10 would be 261120, hence the limit. Run fills up with zeros when the input ends,
        // so a few fuzz bytes can still make a large read.
        read.bytes = bytes.Run(std::min<std::size_t>(length, 160'000));
        if (bytes.Byte() > 245)
        {
            // Ten byte values in 256 make the read report a length that need not match its bytes.
            read.claimed = bytes.Word();
        }
        frame.reads.push_back(std::move(read));
    }
    return frame;
}

// Where the sum of a page's bytes goes, so that the reading of them stays.
volatile unsigned g_sink = 0;

std::size_t Stride(const BITMAPINFOHEADER& header)
{
    // Bitmap rows fill whole 32-bit words: 10 pixels of 1 bit take 4 bytes, 3 pixels of 24 bits
    // take 12. The width is widened first so that the product is not computed in 32 bits.
    return ((static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
}

} // namespace

FakeScanner ScannerFromBytes(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    FakeScanner scanner;
    const std::size_t options = bytes.Byte() % 10;
    for (std::size_t i = 0; i < options; ++i)
    {
        scanner.options.push_back(OptionFromBytes(bytes));
    }
    const std::size_t frames = bytes.Byte() % 5;
    for (std::size_t i = 0; i < frames; ++i)
    {
        scanner.frames.push_back(FrameFromBytes(bytes));
    }
    scanner.selectFd = (bytes.Byte() & 1) != 0;
    return scanner;
}

ScanPathRun DriveScanPath(const std::uint8_t* data, std::size_t size)
{
    FakeSaneBackend fake(ScannerFromBytes(data, size));
    // The settings the person chooses: the last bytes, so that they survive the
    // scanner's description growing or shrinking.
    Bytes choice(size >= 4 ? data + size - 4 : data, std::min<std::size_t>(size, 4));
    if (!dsm::SaneLibrary::Acquire())
    {
        return {"sane_init failed", 0};
    }
    std::string broken;
    int pages = 0;
    {
        dsm::SaneLibrary::Devices();
        dsm::DeviceFault fault;
        std::shared_ptr<dsm::SaneDevice> device = dsm::SaneDevice::Open("fake:0", fault);
        if (device == nullptr)
        {
            // This early return has to balance the Acquire above itself.
            dsm::SaneLibrary::Release();
            return {"sane_open failed", 0};
        }
        dsm::BatchPlan plan;
        plan.device = device;
        plan.offer = dsm::ReadOffer(*device);
        plan.settings = dsm::DefaultSettings(plan.offer);
        // An empty list keeps the default setting; a remainder by its size of zero would be
        // undefined.
        if (!plan.offer.modes.empty())
        {
            plan.settings.mode = plan.offer.modes[choice.Byte() % plan.offer.modes.size()].mode;
        }
        if (!plan.offer.resolutions.empty())
        {
            plan.settings.resolution =
                plan.offer.resolutions[choice.Byte() % plan.offer.resolutions.size()];
        }
        if (!plan.offer.sources.empty())
        {
            plan.settings.source =
                plan.offer.sources[choice.Byte() % plan.offer.sources.size()].source;
        }
        if (!plan.offer.areas.empty())
        {
            plan.settings.area = plan.offer.areas[choice.Byte() % plan.offer.areas.size()];
        }
        // As many pages as ScannerFromBytes can script frames, which also bounds the run.
        plan.maxPages = 4;

        // The callbacks hold references to these locals, so the function must not leave this block
        // while the worker may still call them.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::size_t bitmapBytes = 0;
        dsm::ScanBatch::Callbacks callbacks;
        callbacks.progress = [&](int, int percent)
        {
            if (percent < 0 || percent > 100)
            {
                std::lock_guard lock(mutex);
                broken = "progress of " + std::to_string(percent) + " %";
            }
        };
        callbacks.page = [&](dsm::PageImage&& page)
        {
            const auto* block = static_cast<const std::uint8_t*>(GlobalLock(page.dib));
            BITMAPINFOHEADER header{};
            std::memcpy(&header, block, sizeof header);
            const std::size_t image = Stride(header) * static_cast<std::size_t>(header.biHeight);
            // Header, palette and rows: 10 by 2 pixels of 8 bits with 256 colours make 40 + 1024 +
            // 24 = 1088 bytes. The block may be larger than that, but not smaller.
            const std::size_t total = sizeof header + header.biClrUsed * sizeof(RGBQUAD) + image;
            std::lock_guard lock(mutex);
            if (header.biWidth != page.width || header.biHeight != page.height ||
                GlobalSize(page.dib) < total)
            {
                broken = "a bitmap whose header does not match its page";
            }
            // Every byte of the page is read, so that the sanitizer sees any that is not
            // the page's own.
            unsigned sum = 0;
            for (std::size_t i = 0; i < total; ++i)
            {
                sum += block[i];
            }
            g_sink = sum;
            GlobalUnlock(page.dib);
            // Only the rows count towards the limit checked at the end; header and palette do not
            // come from the device.
            bitmapBytes += image;
            ++pages;
            // The callback has to free the page, after the unlock and once its bytes have been
            // read.
            dsm::FreePage(page);
        };
        callbacks.finished = [&](const dsm::DeviceFault& end, int)
        {
            std::lock_guard lock(mutex);
            if (end.IsFault() && dsm::FaultText(end, 0).empty())
            {
                broken = "a fault without words";
            }
            finished = true;
            done.notify_all();
        };
        {
            const std::shared_ptr<dsm::ScanBatch> batch =
                dsm::ScanBatch::Start(std::move(plan), std::move(callbacks));
            std::unique_lock lock(mutex);
            // The predicate also covers a batch that finished before this wait began.
            done.wait(lock, [&finished] { return finished; });
        }
        // The worker ends the batch at the device after it reported, and then lets go
        // of the device.
        while (device.use_count() > 1)
        {
            // Nothing signals that the worker has let go, so the count is polled until only the
            // reference held here is left. BytesSent is read after that, when no read can still
            // add to it.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // A page's bitmap holds at most its lines as sent, each rounded up to whole
        // words of the bitmap: never more than five times what the device sent.
        if (broken.empty() && bitmapBytes > 5 * fake.BytesSent() + 64)
        {
            broken = std::to_string(bitmapBytes) + " bytes of bitmap from " +
                     std::to_string(fake.BytesSent()) + " bytes sent";
        }
        // Drops the last reference, so that the device is gone before the library is released.
        device.reset();
    }
    dsm::SaneLibrary::Release();
    // Read after Release, so that calls made while closing are covered too. Overlaps are added to
    // an earlier finding, not put in its place.
    for (const std::string& overlap : fake.Overlaps())
    {
        broken += (broken.empty() ? "" : "; ") + overlap;
    }
    return {broken, pages};
}

} // namespace testsupport
