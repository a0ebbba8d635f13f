// The manager believes no device: frames and option descriptors that break SANE's
// rules, data beyond what a frame announced, and a cancel that comes while the worker
// is inside the device, against a scripted backend.
#include "FakeSaneBackend.h"
#include "pdf/AllocationLimit.h"
#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/ScanBatch.h"
#include "platform/twain/dsm/ScanSettings.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

using dsm::FaultKind;
using testsupport::FakeFrame;
using testsupport::FakeOption;
using testsupport::FakeRead;
using testsupport::FakeSaneBackend;
using testsupport::FakeScanner;

// Runs real scan batches against a scripted SANE backend and checks the pages that arrive, the
// fault that ends the batch and the calls the backend recorded. FakeDevice installs the script and
// opens the device, and Batch starts a scan on it and collects what the callbacks report. The
// callbacks and the test share the results under one mutex, and asking for the fault or the pages
// waits until the batch has finished. A Batch is declared after its FakeDevice, so it goes first
// and the device can then be let go. Tests that depend on timing first wait until the backend has
// reached a known point.
struct Page
{
    int width = 0;
    int height = 0;
    dsm::PixelKind kind = dsm::PixelKind::Gray;
};

// One batch of the fake's device, with the settings a window starts with.
class Batch
{
public:
    // The settings come from what this device offers, so the offer has to be read before the
    // defaults are made. The callbacks capture `this` and may run as soon as Start is called,
    // possibly before m_batch is assigned; they use only the other members.
    explicit Batch(const std::shared_ptr<dsm::SaneDevice>& device)
    {
        dsm::BatchPlan plan;
        plan.device = device;
        plan.offer = dsm::ReadOffer(*device);
        plan.settings = dsm::DefaultSettings(plan.offer);
        dsm::ScanBatch::Callbacks callbacks;
        callbacks.progress = [](int, int) {};
        callbacks.page = [this](dsm::PageImage&& page)
        {
            std::lock_guard lock(m_mutex);
            m_pages.push_back({page.width, page.height, page.kind});
            // Only the size and the kind are kept for the checks; the page was handed over to the
            // callback, which has to free it.
            dsm::FreePage(page);
        };
        callbacks.finished = [this](const dsm::DeviceFault& fault, int)
        {
            // The fault and the flag change under one lock, so whoever sees m_finished also sees
            // the fault that belongs to it.
            std::lock_guard lock(m_mutex);
            m_fault = fault;
            m_finished = true;
            // Notified with the lock still held: a waiter cannot return, and perhaps destroy this
            // object, before the notification is made.
            m_done.notify_all();
        };
        m_batch = dsm::ScanBatch::Start(std::move(plan), std::move(callbacks));
    }
    // The callbacks point at this object, so the batch is abandoned before the members they write
    // to are destroyed.
    ~Batch() { m_batch->Abandon(); }

    void Cancel() { m_batch->Cancel(); }

    const dsm::DeviceFault& Fault()
    {
        std::unique_lock lock(m_mutex);
        // The condition also covers a batch that finished before anyone waited. There is no time
        // limit, so a batch that never reports would hang the test here. The reference returned is
        // read without the lock, which relies on `finished` being reported once.
        m_done.wait(lock, [this] { return m_finished; });
        return m_fault;
    }
    const std::vector<Page>& Pages()
    {
        // Waits for the end first, since the vector is read without the lock afterwards; no page
        // may arrive once the batch has finished.
        Fault();
        return m_pages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    dsm::DeviceFault m_fault;
    std::vector<Page> m_pages;
    // Declared last and so destroyed first, while the mutex and the results still exist.
    std::shared_ptr<dsm::ScanBatch> m_batch;
};

// The fake as the library, with its one device open.
class FakeDevice
{
public:
    // The backend has to exist before the library is acquired and the device opened. The checks
    // are EXPECT because ASSERT returns from the function and cannot be used in a constructor, so
    // after a failed open m_device is null.
    explicit FakeDevice(FakeScanner scanner) : m_backend(std::move(scanner))
    {
        EXPECT_TRUE(dsm::SaneLibrary::Acquire());
        dsm::DeviceFault fault;
        m_device = dsm::SaneDevice::Open("fake:0", fault);
        EXPECT_NE(m_device, nullptr) << fault.detail;
    }
    ~FakeDevice()
    {
        // A batch's worker ends the batch at the device after it reported; it lets go of
        // the device when it has.
        for (int i = 0; i < 10000 && m_device.use_count() > 1; ++i)
        {
            // Waits at least ten seconds in all, then goes on even if somebody still holds the
            // device.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // This reference is dropped before the library is released, so that the device does not
        // outlive the library on its account.
        m_device.reset();
        dsm::SaneLibrary::Release();
        // Checked here, after the worker's last calls, so the rule covers each test that uses a
        // FakeDevice, also those that do not ask about overlaps.
        EXPECT_EQ(m_backend.Overlaps(), std::vector<std::string>{});
    }
    const std::shared_ptr<dsm::SaneDevice>& Device() { return m_device; }
    FakeSaneBackend& Backend() { return m_backend; }

private:
    // Declared before the device: built first and destroyed last.
    FakeSaneBackend m_backend;
    std::shared_ptr<dsm::SaneDevice> m_device;
};

// A scanner whose source is set to the feeder, so that one batch takes the frames one after
// another as pages.
FakeScanner FeederScanner(std::vector<FakeFrame> frames)
{
    FakeScanner scanner = testsupport::StandardScanner();
    scanner.options.push_back(testsupport::StringOption("source", "ADF", {"Flatbed", "ADF"}));
    scanner.frames = std::move(frames);
    return scanner;
}

// Nothing here makes the announced numbers agree with `bytes`, which is how the tests announce one
// thing and send another. SANE_Parameters has the bytes per line before the pixels, the reverse of
// the arguments here. SANE_TRUE marks the frame as the last of its page.
FakeFrame Frame(SANE_Frame format, int depth, int pixels, int lines, int bytesPerLine,
                std::size_t bytes)
{
    FakeFrame frame;
    frame.parameters = SANE_Parameters{format, SANE_TRUE, bytesPerLine, pixels, lines, depth};
    // All the data comes in one scripted read, with no length claimed that differs from it.
    frame.reads.push_back(
        FakeRead{SANE_STATUS_GOOD, std::vector<std::uint8_t>(bytes, 0x5A), std::nullopt, false});
    return frame;
}

// The broken frame is the third of four. The two before it must survive, and the good one after it
// would show up as a third page if the batch went on.
TEST(UntrustedFrame, AFrameThatBreaksTheRulesEndsThePageAndKeepsThePagesBefore)
{
    struct Case
    {
        const char* what;
        FakeFrame frame;
        const char* detail;
    };
    // The frame itself is sound; only the length its first read reports is replaced.
    auto claiming = [](SANE_Int claimed)
    {
        FakeFrame frame = testsupport::GrayFrame(16, 4, 16);
        frame.reads[0].claimed = claimed;
        return frame;
    };
    // In the short-line cases 100 pixels need 100 bytes in 8-bit gray, 300 in colour, 200 in
    // 16-bit gray and 13 as line art, where 12 bytes hold only 96. Their data matches the
    // announced lines (50 x 10 = 500), so the line length is the one thing wrong. The last case
    // sends 8 lines of 16 bytes after announcing 4.
    const Case cases[] = {
        {"gray lines shorter than their pixels", Frame(SANE_FRAME_GRAY, 8, 100, 10, 50, 500),
         "50 bytes per line"},
        {"colour lines shorter than three samples a pixel",
         Frame(SANE_FRAME_RGB, 8, 100, 10, 200, 2000), "200 bytes per line"},
        {"16-bit lines shorter than two bytes a sample",
         Frame(SANE_FRAME_GRAY, 16, 100, 10, 150, 1500), "150 bytes per line"},
        {"line art one bit short", Frame(SANE_FRAME_GRAY, 1, 100, 10, 12, 120),
         "12 bytes per line"},
        {"a million pixels in one byte a line, 140 KB of data",
         Frame(SANE_FRAME_GRAY, 8, 1'000'000, -1, 1, 140'000), "1 bytes per line"},
        {"no pixels", Frame(SANE_FRAME_GRAY, 8, 0, 10, 16, 160), "0 pixels per line"},
        {"negative pixels", Frame(SANE_FRAME_GRAY, 8, -16, 10, 16, 160), "-16 pixels per line"},
        {"lines below -1", Frame(SANE_FRAME_GRAY, 8, 16, -2, 16, 160), "-2 lines"},
        {"no depth", Frame(SANE_FRAME_GRAY, 0, 16, 10, 16, 160), "depth of 0"},
        {"negative depth", Frame(SANE_FRAME_GRAY, -8, 16, 10, 16, 160), "depth of -8"},
        {"no bytes per line", Frame(SANE_FRAME_GRAY, 8, 16, 10, 0, 160), "0 bytes per line"},
        {"negative bytes per line", Frame(SANE_FRAME_GRAY, 8, 16, 10, -16, 160),
         "-16 bytes per line"},
        {"a read that claims more than the buffer", claiming(1 << 30), "1073741824 bytes read"},
        {"a read that claims a negative length", claiming(-5), "-5 bytes read"},
        {"more lines than the frame announced", Frame(SANE_FRAME_GRAY, 8, 16, 4, 16, 16 * 8),
         "more than the 4 lines"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeDevice fake(
            FeederScanner({testsupport::GrayFrame(16, 4, 16), testsupport::GrayFrame(16, 4, 20),
                           c.frame, testsupport::GrayFrame(16, 4, 16)}));
        Batch batch(fake.Device());
        const dsm::DeviceFault& fault = batch.Fault();
        EXPECT_EQ(fault.kind, FaultKind::Malformed) << fault.detail;
        // The detail has to carry the offending number, so a frame refused for some other reason
        // does not pass.
        EXPECT_NE(fault.detail.find(c.detail), std::string::npos) << fault.detail;
        // The page count goes in as an argument, and the sentence about the 2 pages kept has to
        // reflect it.
        const std::string text = dsm::FaultText(fault, static_cast<int>(batch.Pages().size()));
        EXPECT_NE(text.find("makes no sense"), std::string::npos) << text;
        EXPECT_NE(text.find("The 2 pages scanned before it are kept."), std::string::npos) << text;
        // Must stop the test when it fails, because the next lines index the second page.
        ASSERT_EQ(batch.Pages().size(), 2u);
        EXPECT_EQ(batch.Pages()[1].width, 16);
        EXPECT_EQ(batch.Pages()[1].height, 4);
    }
}

// A frame may announce far more than it sends (a hand scanner's -1, a page cut short):
// the page holds what came, and no allocation is sized by what was announced.
TEST(UntrustedFrame, APageGrowsWithWhatArrivesNotWithWhatWasAnnounced)
{
    struct Case
    {
        const char* what;
        FakeFrame frame;
        int width;
        int height;
        dsm::PixelKind kind;
    };
    // The height expected is the number of complete lines sent: 40,000 bytes at 4000 a line are
    // 10. In the gigabyte case 1000 bytes do not fill one line, hence 0. For 16-bit colour 500
    // pixels x 3 samples x 2 bytes are 3000 a line, so 21,000 bytes make 7. The line art needs 13
    // of its 16 bytes a line, the rest being padding.
    const Case cases[] = {
        {"a million lines announced, ten sent",
         Frame(SANE_FRAME_GRAY, 8, 4000, 1'000'000, 4000, 4000 * 10), 4000, 10,
         dsm::PixelKind::Gray},
        {"lines padded to a gigabyte each, announced",
         Frame(SANE_FRAME_GRAY, 8, 100, 1000, 1 << 30, 1000), 100, 0, dsm::PixelKind::Gray},
        {"16-bit colour of unknown length", Frame(SANE_FRAME_RGB, 16, 500, -1, 3000, 3000 * 7), 500,
         7, dsm::PixelKind::Colour},
        {"padded line art", Frame(SANE_FRAME_GRAY, 1, 100, 3, 16, 16 * 3), 100, 3,
         dsm::PixelKind::LineArt},
    };
    // 16,777,216 bytes, in force for all the cases. The first announces 4,000,000,000 bytes and
    // the second 1,073,741,824 for a single line, so a buffer sized by either announcement would
    // go far beyond it.
    testsupport::AllocationLimit limit(16 << 20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeScanner scanner = testsupport::StandardScanner();
        scanner.frames = {c.frame};
        FakeDevice fake(std::move(scanner));
        Batch batch(fake.Device());
        const dsm::DeviceFault& fault = batch.Fault();
        if (c.height == 0)
        {
            // Not one line came: the page ends without a page, as a page cut short does.
            EXPECT_EQ(fault.kind, FaultKind::IoError) << fault.detail;
            EXPECT_TRUE(batch.Pages().empty());
            continue;
        }
        EXPECT_FALSE(fault.IsFault()) << fault.detail;
        ASSERT_EQ(batch.Pages().size(), 1u);
        EXPECT_EQ(batch.Pages()[0].width, c.width);
        EXPECT_EQ(batch.Pages()[0].height, c.height);
        EXPECT_EQ(batch.Pages()[0].kind, c.kind);
    }
}

// Descriptors that break the standard's rules: the option is treated as broken, never
// read beyond, offered or set.
TEST(UntrustedOption, ADescriptorThatBreaksTheRulesIsNeitherOfferedNorSet)
{
    struct Case
    {
        const char* what;
        const char* option;
        // Changes one option of an otherwise standard scanner in place, before the device is
        // opened.
        std::function<void(FakeOption&)> spoil;
        const char* detail;
    };
    auto words = [](std::vector<SANE_Word> list)
    {
        // The list is captured by value, because the argument of `words` is gone by the time the
        // case runs.
        return [list](FakeOption& o)
        {
            o.constraintType = SANE_CONSTRAINT_WORD_LIST;
            o.words = list;
        };
    };
    // A SANE word list starts with its own count, so {-1, 300} and {1 << 30, 150, 300} misstate
    // what follows, while {1, 8} is well formed and wrong only because it sits on a string. A word
    // has 4 bytes, which makes 6 bytes one and a half. SANE's value types end at 5 and its
    // constraint types at 3, so 9 and 7 are unknown.
    const Case cases[] = {
        {"a word list of a negative count", "resolution", words({-1, 300}),
         "word list of -1 words"},
        {"a word list whose count is far beyond its words", "resolution",
         words({1 << 30, 150, 300}), "word list of 1073741824 words"},
        {"an inverted range", "resolution",
         [](FakeOption& o) {
             o.range = SANE_Range{600, 50, 1};
         },
         "range from 600 to 50"},
        {"a range of negative steps", "resolution",
         [](FakeOption& o) {
             o.range = SANE_Range{50, 600, -25};
         },
         "steps of -25"},
        {"a range without its range", "resolution", [](FakeOption& o) { o.nullConstraint = true; },
         "a range constraint without its range"},
        {"a number of no bytes", "resolution", [](FakeOption& o) { o.size = 0; },
         "a number of 0 bytes"},
        {"a number of one and a half words", "resolution", [](FakeOption& o) { o.size = 6; },
         "a number of 6 bytes"},
        {"a number of negative size", "resolution", [](FakeOption& o) { o.size = -4; },
         "a number of -4 bytes"},
        {"a boolean of two words", "resolution",
         [](FakeOption& o)
         {
             // The constraint is removed along with the type change, so that the size is the only
             // thing left to object to.
             o.type = SANE_TYPE_BOOL;
             o.size = 8;
             o.constraintType = SANE_CONSTRAINT_NONE;
         },
         "a boolean of 8 bytes"},
        {"an unknown type", "resolution", [](FakeOption& o) { o.type = 9; }, "unknown type 9"},
        {"an unknown constraint", "resolution", [](FakeOption& o) { o.constraintType = 7; },
         "unknown type 7"},
        {"a string list on a number", "resolution",
         [](FakeOption& o)
         {
             o.constraintType = SANE_CONSTRAINT_STRING_LIST;
             o.strings = {"300"};
         },
         "string list on an option that is no string"},
        {"a range on a string", "mode",
         [](FakeOption& o)
         {
             o.constraintType = SANE_CONSTRAINT_RANGE;
             o.range = SANE_Range{0, 10, 1};
         },
         "a range on an option that is no number"},
        {"a word list on a string", "mode", words({1, 8}),
         "a word list on an option that is no number"},
        {"a string of no bytes", "mode", [](FakeOption& o) { o.size = 0; }, "a string of 0 bytes"},
        {"a string list without its list", "mode", [](FakeOption& o) { o.nullConstraint = true; },
         "a string list constraint without its list"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeScanner scanner = testsupport::StandardScanner();
        for (FakeOption& option : scanner.options)
        {
            // Were no option to match, nothing would be spoiled, and the check below that the
            // option is absent would fail.
            if (option.name == c.option)
            {
                c.spoil(option);
            }
        }
        scanner.frames = {testsupport::GrayFrame(16, 4, 16)};
        FakeDevice fake(std::move(scanner));
        dsm::SaneDevice& device = *fake.Device();
        EXPECT_FALSE(device.Option(c.option).has_value());
        const dsm::DeviceOffer offer = dsm::ReadOffer(device);
        // The cases spoil either the mode or the resolution, so the list belonging to the spoiled
        // one has to be empty.
        EXPECT_TRUE(std::string(c.option) == "mode" ? offer.modes.empty()
                                                    : offer.resolutions.empty());
        // 300 is an ordinary resolution, accepted from a sound descriptor in the next test; the
        // refusal has to come from the descriptor and not from the value.
        const dsm::DeviceFault set = std::string(c.option) == "mode"
                                         ? device.SetString(c.option, "Gray")
                                         : device.SetNumber(c.option, 300);
        EXPECT_EQ(set.kind, FaultKind::Malformed);
        EXPECT_NE(set.detail.find(std::string("option ") + c.option), std::string::npos)
            << set.detail;
        EXPECT_NE(set.detail.find(c.detail), std::string::npos) << set.detail;
        EXPECT_FALSE(device.GetNumber(c.option).has_value());
        // The page is still scanned, with what the device does describe well.
        Batch batch(fake.Device());
        EXPECT_FALSE(batch.Fault().IsFault()) << batch.Fault().detail;
        EXPECT_EQ(batch.Pages().size(), 1u);
        // Covers both ways a value could have got there: the direct set above and the settings the
        // batch applies when it starts.
        EXPECT_TRUE(fake.Backend().ValuesSet(c.option).empty());
    }
}

// Copied rather than cast, since the backend records plain bytes. A remainder shorter than a word
// is dropped: 10 bytes give 2 words.
std::vector<SANE_Word> Words(const std::vector<std::uint8_t>& bytes)
{
    std::vector<SANE_Word> words(bytes.size() / sizeof(SANE_Word));
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(SANE_Word));
    return words;
}

// A number option is an array of words of the option's size; a string fits its size.
TEST(UntrustedOption, ValuesAreHandedOverInTheOptionsOwnSize)
{
    FakeScanner scanner = testsupport::StandardScanner();
    // Options are addressed by position: the standard scanner has the mode at 0 and the resolution
    // at 1. The stored value is resized with the option, here to 8 bytes for 2 words.
    scanner.options[1].size = 2 * sizeof(SANE_Word); // resolution: x and y
    scanner.options[1].value = {0, 0, 0, 0, 0, 0, 0, 0};
    FakeOption offset = testsupport::FixedOption("brightness", 0, -100, 100);
    offset.size = 3 * sizeof(SANE_Word);
    offset.unit = SANE_UNIT_PERCENT;
    scanner.options.push_back(offset);
    FakeOption shortMode = testsupport::StringOption("mode", "Gray", {"Gray", "Color"});
    // Six bytes hold "Color" and its terminating zero exactly; "Colour" would need seven.
    shortMode.size = 6;
    shortMode.value.resize(6);
    scanner.options[0] = shortMode;
    FakeDevice fake(std::move(scanner));
    dsm::SaneDevice& device = *fake.Device();

    EXPECT_FALSE(device.SetNumber("resolution", 300).IsFault());
    ASSERT_EQ(fake.Backend().ValuesSet("resolution").size(), 1u);
    // One number is repeated in each word of the option, so x and y both become 300.
    EXPECT_EQ(Words(fake.Backend().ValuesSet("resolution")[0]), (std::vector<SANE_Word>{300, 300}));
    EXPECT_EQ(device.GetNumber("resolution"), 300.0);

    EXPECT_FALSE(device.SetNumber("brightness", -12.5).IsFault());
    ASSERT_EQ(fake.Backend().ValuesSet("brightness").size(), 1u);
    // SANE_Fixed has 16 fraction bits: -12.5 x 65536 = -819200, in all three words.
    EXPECT_EQ(Words(fake.Backend().ValuesSet("brightness")[0]),
              (std::vector<SANE_Word>(3, SANE_FIX(-12.5))));
    // Beyond what SANE_Fixed holds: refused, not converted.
    EXPECT_EQ(device.SetNumber("brightness", 40000).kind, FaultKind::Unsupported);
    // An integer option is a 32-bit word, which ends at 2,147,483,647.
    EXPECT_EQ(device.SetNumber("resolution", 1e12).kind, FaultKind::Unsupported);

    EXPECT_FALSE(device.SetString("mode", "Color").IsFault());
    ASSERT_EQ(fake.Backend().ValuesSet("mode").size(), 1u);
    EXPECT_EQ(fake.Backend().ValuesSet("mode")[0],
              (std::vector<std::uint8_t>{'C', 'o', 'l', 'o', 'r', 0}));
    EXPECT_EQ(device.GetString("mode"), "Color");
    EXPECT_EQ(device.SetString("mode", "Colour").kind, FaultKind::Unsupported);
    // Still one value: the string that does not fit was refused before the backend was asked to
    // set it.
    EXPECT_EQ(fake.Backend().ValuesSet("mode").size(), 1u);
}

// SANE lets sane_cancel run beside a blocked sane_read, and beside nothing else: a
// cancel that comes while the worker is in sane_start is made once sane_start is back.
TEST(DeviceCancel, ACancelDuringTheStartWaitsUntilTheStartHasReturned)
{
    FakeScanner scanner =
        FeederScanner({testsupport::GrayFrame(16, 4, 16), testsupport::GrayFrame(16, 4, 16)});
    FakeDevice fake(std::move(scanner));
    // Has to come before the batch, whose worker may reach sane_start as soon as it is started.
    fake.Backend().HoldStart();
    Batch batch(fake.Device());
    // Only from here on is the worker known to be inside sane_start, so the cancel cannot come too
    // early.
    fake.Backend().WaitUntilStartWaits();
    batch.Cancel();
    // The start is still held here, so a cancel that Cancel() made at the device itself would
    // already be counted.
    EXPECT_EQ(fake.Backend().Cancels(), 0);
    fake.Backend().ReleaseStart();
    EXPECT_EQ(batch.Fault().kind, FaultKind::Cancelled);
    EXPECT_TRUE(batch.Pages().empty());
    // The window hears of the cancel first; the device's cancel follows on the worker.
    for (int i = 0; i < 5000 && fake.Backend().Cancels() == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // At least one, as the loop above ends at the first cancel it sees and a further one may
    // follow.
    EXPECT_GE(fake.Backend().Cancels(), 1);
    EXPECT_EQ(fake.Backend().Overlaps(), std::vector<std::string>{});
}

TEST(DeviceCancel, ACancelEndsABlockedReadAndKeepsThePagesBefore)
{
    FakeFrame waiting = testsupport::GrayFrame(16, 4, 16);
    // An empty read that blocks is put before the frame's data, so the second page stops with
    // nothing received.
    waiting.reads.insert(waiting.reads.begin(), FakeRead{SANE_STATUS_GOOD, {}, std::nullopt, true});
    FakeDevice fake(FeederScanner(
        {testsupport::GrayFrame(16, 4, 16), waiting, testsupport::GrayFrame(16, 4, 16)}));
    Batch batch(fake.Device());
    // The worker blocks in the second frame, so by now the first page is complete and has to be
    // the one that is kept.
    fake.Backend().WaitUntilReadWaits();
    batch.Cancel();
    EXPECT_EQ(batch.Fault().kind, FaultKind::Cancelled);
    EXPECT_EQ(batch.Pages().size(), 1u);
    EXPECT_EQ(fake.Backend().Overlaps(), std::vector<std::string>{});
}

} // namespace

namespace
{

// A backend with a reader of its own (a select descriptor): sane_read is called only
// once the descriptor is readable, so that a cancel never runs beside it.
TEST(DeviceCancel, ACancelWhileADeviceWithASelectDescriptorHasNoDataRunsBesideNoRead)
{
    FakeFrame waiting = testsupport::GrayFrame(16, 4, 16);
    waiting.reads.insert(waiting.reads.begin(), FakeRead{SANE_STATUS_GOOD, {}, std::nullopt, true});
    FakeScanner scanner = FeederScanner(
        {testsupport::GrayFrame(16, 4, 16), waiting, testsupport::GrayFrame(16, 4, 16)});
    // With a select descriptor the worker stays out of sane_read while there is no data, so the
    // test cannot wait for a blocked read as the one above does.
    scanner.selectFd = true;
    FakeDevice fake(std::move(scanner));
    Batch batch(fake.Device());
    // The second start shows that the first page is done and that the frame without data is the
    // current one.
    fake.Backend().WaitUntilStarted(2);
    batch.Cancel();
    EXPECT_EQ(batch.Fault().kind, FaultKind::Cancelled);
    EXPECT_EQ(batch.Pages().size(), 1u);
    EXPECT_EQ(fake.Backend().Overlaps(), std::vector<std::string>{});
}

} // namespace

namespace
{

// Quirk of backends built on sanei_thread (SANE's test backend among them): they stop the
// frame's reader thread asynchronously, in sane_cancel and in the read that takes the
// frame's last bytes, and a reader stopped inside the allocator leaves the heap locked for
// good (the cancel hangs, and so does every thread that frees memory of that arena, the
// window's too). The reader here is busy well beyond any settling time: the manager calls
// neither before the reader is at rest, also when its select descriptor was given up
// after a fault.
TEST(DeviceCancel, AFramesReaderIsStoppedOnlyOnceItIsAtRest)
{
    FakeFrame jammed = testsupport::GrayFrame(16, 4, 16);
    // Replaces the frame's reads altogether: the first one reports the jam, and no data comes
    // before or after it.
    jammed.reads = {FakeRead{SANE_STATUS_JAMMED, {}, std::nullopt, false}};
    FakeFrame waiting = testsupport::GrayFrame(16, 4, 16);
    waiting.reads.insert(waiting.reads.begin(), FakeRead{SANE_STATUS_GOOD, {}, std::nullopt, true});
    struct Case
    {
        const char* what;
        FakeFrame frame;
        bool personCancels;
        FaultKind fault;
        std::size_t pages;
    };
    // Three ways for a frame to end: by a fault, by its last bytes and by a cancel. Only the
    // second yields a page, since the scanner has a single frame and the other two end before any
    // of its data has come.
    const Case cases[] = {
        {"a fault in the frame's first read", jammed, false, FaultKind::Jammed, 0},
        {"the read of the frame's last bytes", testsupport::GrayFrame(16, 4, 16), false,
         FaultKind::None, 1},
        {"the person's cancel while the frame waits for data", waiting, true, FaultKind::Cancelled,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeScanner scanner = testsupport::StandardScanner();
        scanner.frames = {c.frame};
        scanner.selectFd = true;
        // Keeps the reader busy for 400 ms, long enough that a manager which merely paused briefly
        // would still stop it at work.
        scanner.readerBusy = std::chrono::milliseconds(400);
        FakeDevice fake(std::move(scanner));
        {
            // The inner scope abandons the batch before the wait below, while the fake lives on to
            // record what the worker still does at the device.
            Batch batch(fake.Device());
            if (c.personCancels)
            {
                // A cancel before the start would find no reader running, and the case would show
                // nothing.
                fake.Backend().WaitUntilStarted(1);
                batch.Cancel();
            }
            EXPECT_EQ(batch.Fault().kind, c.fault);
            EXPECT_EQ(batch.Pages().size(), c.pages);
        }
        // The batch's worker ends the frame at the device after it has reported.
        for (int i = 0; i < 5000 && fake.Backend().ReadersStopped() == 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Exactly one: the single frame has one reader, and 0 would mean that the wait ran out
        // before it was stopped.
        EXPECT_EQ(fake.Backend().ReadersStopped(), 1);
        EXPECT_EQ(fake.Backend().Overlaps(), std::vector<std::string>{});
    }
}

} // namespace
