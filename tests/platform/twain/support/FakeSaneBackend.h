// A SANE backend the tests and the fuzzer script: one device "fake:0" whose option
// descriptors, frame parameters and data are whatever the script says, right or wrong.
// While the object lives the manager's SANE calls go to it (dsm::UseSaneEntryPoints);
// one at a time. It hands out exactly the memory its descriptors claim, so that the
// address sanitizer catches a manager that reads or writes beyond them, and it records
// every call that ran beside another one of the same handle.
#pragma once

#include "platform/twain/dsm/SaneEntryPoints.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{

struct FakeOption
{
    std::string name;
    // Type, unit and constraint type as ints: a device may give any value.
    int type = SANE_TYPE_INT;
    int unit = SANE_UNIT_NONE;
    SANE_Int size = sizeof(SANE_Word);
    SANE_Int cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    int constraintType = SANE_CONSTRAINT_NONE;
    SANE_Range range{0, 0, 0};
    // A word list as handed out: words[0] is the count the device claims. When that
    // count is at most kPlausibleListLength the list is padded to hold it (memory a
    // frontend may rely on); a larger one is handed out as it is.
    std::vector<SANE_Word> words;
    std::vector<std::string> strings;
    bool nullConstraint = false; // the constraint's pointer is null
    // The current value: `size` bytes (a string, or the words of a number).
    std::vector<std::uint8_t> value;
};

inline constexpr SANE_Word kPlausibleListLength = 1 << 16;

struct FakeRead
{
    SANE_Status status = SANE_STATUS_GOOD;
    std::vector<std::uint8_t> bytes; // handed out over as many reads as the buffer needs
    std::optional<SANE_Int> claimed; // the length this read says it gave, when not the true one
    bool waitForCancel = false;      // blocks until sane_cancel, then SANE_STATUS_CANCELLED
};

struct FakeFrame
{
    SANE_Status start = SANE_STATUS_GOOD;
    SANE_Parameters parameters{SANE_FRAME_GRAY, SANE_TRUE, 0, 0, 0, 8};
    std::vector<FakeRead> reads; // then SANE_STATUS_EOF
};

struct FakeScanner
{
    std::vector<FakeOption> options; // options 1, 2, ... (option 0 is the fake's own)
    std::vector<FakeFrame> frames;   // one per sane_start; then SANE_STATUS_NO_DOCS
    // A select descriptor, readable while a read has an answer, as backends that read
    // on a thread of their own offer: a read without one, or a cancel beside a read,
    // is an overlap then.
    bool selectFd = false;
    // When above 0, a reader thread of the backend's own for each frame, started in
    // sane_start, as backends built on sanei_thread have: busy for this long (waiting
    // for a lock, as a thread inside the allocator may be), then asleep on its pipe.
    // Like those backends the fake stops it at once in sane_cancel and in the read that
    // takes the frame's last bytes; a stop while it is busy is an overlap (such a
    // reader, killed in the allocator, leaves the heap locked).
    std::chrono::milliseconds readerBusy{0};
};

// Options: a number (an Int with a range), a string with its list, a number vector.
FakeOption IntOption(const std::string& name, SANE_Word value, SANE_Range range);
FakeOption FixedOption(const std::string& name, double value, double min, double max);
FakeOption StringOption(const std::string& name, const std::string& value,
                        std::vector<std::string> list);
// A flatbed of 8-bit gray and colour up to 600 dpi with an A4 glass, and no frames.
FakeScanner StandardScanner();
// An 8-bit gray frame of `lines` lines, each `bytesPerLine` bytes (its pixels run
// 0, 1, 2, ...; its padding is 0xEE), sent in one read.
FakeFrame GrayFrame(int pixels, int lines, int bytesPerLine);

class FakeSaneBackend
{
public:
    explicit FakeSaneBackend(FakeScanner scanner);
    ~FakeSaneBackend();
    FakeSaneBackend(const FakeSaneBackend&) = delete;
    FakeSaneBackend& operator=(const FakeSaneBackend&) = delete;

    // The value bytes of every sane_control_option SET_VALUE of that option, in order.
    std::vector<std::vector<std::uint8_t>> ValuesSet(const std::string& name) const;
    // Every call that ran beside another call of the handle in a way SANE does not allow
    // (anything beside anything, except sane_cancel beside sane_read), in words.
    std::vector<std::string> Overlaps() const;
    int Cancels() const;
    // How many frames' reader threads have been stopped.
    int ReadersStopped() const;
    // The bytes the reads have handed out so far (as many as a read claimed, where the
    // claim fits its buffer).
    std::size_t BytesSent() const;

    // While held, sane_start waits (after telling WaitUntilStartWaits) until Release.
    void HoldStart();
    void WaitUntilStartWaits();
    void ReleaseStart();
    // Blocks until a read with waitForCancel is waiting.
    void WaitUntilReadWaits();
    // Blocks until sane_start has been called `frames` times.
    void WaitUntilStarted(int frames);

    static const dsm::SaneEntryPoints kEntryPoints;

private:
    struct Calls;
    friend struct Calls;

    FakeScanner m_scanner;
    std::vector<SANE_Option_Descriptor> m_descriptors;
    std::vector<const char*> m_stringLists; // every option's list, each ending in null
    std::vector<std::size_t> m_stringListStart;
    SANE_Device m_device{};
    const SANE_Device* m_deviceList[2]{};
    SANE_Option_Descriptor m_countDescriptor{};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_sets;
    std::vector<std::string> m_overlaps;
    const char* m_inCall = nullptr;
    int m_cancels = 0;
    bool m_cancelled = false;
    bool m_holdStart = false;
    bool m_startWaits = false;
    bool m_readWaits = false;
    int m_frame = -1;
    std::size_t m_read = 0;
    std::size_t m_readOffset = 0;
    std::size_t m_bytesSent = 0;
    int m_selectFd = -1; // an eventfd
    // The frame's reader (FakeScanner::readerBusy), and the eventfd it sleeps on.
    std::thread m_reader;
    std::atomic<bool> m_readerBusy{false};
    int m_readerWake = -1;
    int m_readersStopped = 0;
};

} // namespace testsupport
