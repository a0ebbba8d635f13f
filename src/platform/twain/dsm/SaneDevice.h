// The one small wrapper through which the module calls SANE. Every status it gets back
// becomes a DeviceFault through FaultFromSane; nothing above this file includes a SANE
// header.
//
// A device is believed nothing: every option descriptor and every frame's parameters
// are checked against the SANE standard's rules before they are used, and a device
// that breaks them gives a Malformed fault (its detail says what was wrong).
//
// Threads: SaneLibrary and SaneDevice::Open on the user-interface thread; a device's
// options, Start, GetParameters and Read on one thread at a time (the scan worker
// while a batch runs, holding Use()); Cancel from any thread. A device is shared: the
// last holder closes it, on whichever thread that is (a scan worker left waiting on a
// device that does not answer closes it when it ends).
#pragma once

#include "platform/twain/dsm/DeviceFault.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dsm
{

struct SaneDeviceInfo
{
    std::string name; // the name to open ("test:0", "genesys:libusb:001:004")
    std::string vendor;
    std::string model;
};

// sane_init / sane_exit, counted: the library is initialised while any holder lives.
class SaneLibrary
{
public:
    // True when SANE is initialised (now or before).
    static bool Acquire();
    // As Acquire, but first waits up to `limit` for every other holder to let go, so
    // that SANE reads its configuration afresh (a device still held by a worker that
    // ends a batch keeps the old one). Not on the user-interface thread.
    static bool AcquireAfresh(std::chrono::milliseconds limit);
    static void Release();
    // Every device SANE finds, local ones and network ones. May take a while (it asks
    // every backend). Needs Acquire.
    static std::vector<SaneDeviceInfo> Devices();
    // Keeps this module and SANE loaded for good. Call it before leaving a thread that
    // may still be inside SANE to end on its own.
    static void KeepLoaded();
};

enum class OptionType
{
    Bool,
    Int,
    Fixed,
    String,
    Other,
};

// Always valid when it comes from a device: a range has min <= max and quant >= 0.
struct OptionConstraint
{
    enum class Kind
    {
        None,
        Range,
        WordList,
        StringList,
    };
    Kind kind = Kind::None;
    double min = 0;
    double max = 0;
    double quant = 0; // 0: any value in the range
    std::vector<double> words;
    std::vector<std::string> strings;
};

struct OptionInfo
{
    OptionType type = OptionType::Other;
    bool millimetres = false; // unit of a geometry option (else pixels)
    bool active = false;
    bool settable = false;
    OptionConstraint constraint;
};

// The frame the device sends after Start; always use these numbers, never the size that
// was asked for (backends round resolution and area, and pad lines). GetParameters
// gives only frames that keep the standard's rules: pixelsPerLine > 0, lines > 0 or
// -1, a depth above 0, and bytesPerLine at least the line's samples
// (SampleBytesPerLine).
struct FrameParameters
{
    enum class Format
    {
        Gray,
        Rgb,
        SeparateChannel, // one colour per frame (three-pass scanners)
    };
    Format format = Format::Gray;
    bool lastFrame = true;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = -1; // -1: not known before the end (hand scanners)
    int depth = 8;
};

// The bytes one line's samples take: pixels x channels x depth bits, rounded up to
// whole bytes (0 for a format of separate channels counts one channel).
std::int64_t SampleBytesPerLine(const FrameParameters& frame);

class SaneDevice
{
public:
    // Opens the device; null with the fault when SANE refuses. The device holds the
    // library (SaneLibrary::Acquire) until it is closed.
    static std::shared_ptr<SaneDevice> Open(const std::string& name, DeviceFault& fault);
    ~SaneDevice();
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    // The option of that name as the device describes it now; nothing when it lacks it.
    std::optional<OptionInfo> Option(const std::string& name) const;
    std::optional<double> GetNumber(const std::string& name) const;
    std::optional<std::string> GetString(const std::string& name) const;
    // Set an Int or Fixed option (the value is rounded for Int; every element of an
    // array option gets it), a String option (the value must fit the option's size), or
    // a Bool option (SetNumber with 0 or 1). The device may adjust the value.
    DeviceFault SetNumber(const std::string& name, double value);
    DeviceFault SetString(const std::string& name, const std::string& value);

    // Starts a frame and asks for non-blocking reads where the backend offers them. The
    // calling thread carries the name "sane-reader" while it is in sane_start (its own
    // name comes back after): the threads the backend starts there inherit it, which is
    // how the device knows the frame's readers (see Cancel).
    DeviceFault Start();
    // The descriptor that becomes readable when the frame has data (after Start), or -1
    // when the backend offers none. Only for poll; never read from it.
    int SelectFd() const;
    DeviceFault GetParameters(FrameParameters& parameters) const;
    // Reads up to `capacity` bytes. `got` bytes arrived; `end` tells that the frame is
    // complete (SANE's EOF). A fault ends the frame. 0 bytes without the end means that
    // nothing has arrived yet: with non-blocking reads, and with blocking ones of a
    // device that offers a select descriptor while its frame's announced data is not
    // all there (sane_read is called only once the descriptor is readable; wait on
    // SelectFd for more).
    DeviceFault Read(std::uint8_t* buffer, int capacity, int& got, bool& end);
    // Ends the current frame or batch; makes a running Read return soon. Any thread.
    // SANE lets a cancel run beside a blocked sane_read only, and backends that read on
    // a thread of their own close its pipe in sane_cancel: so a cancel runs beside no
    // call of this device but a read that may wait inside the backend (a blocking read
    // without a select descriptor to wait on first, see Read). While another call runs,
    // the cancel is made by that call's thread as soon as the call has returned. The
    // cancel, and a read that may end the frame, first wait (on the calling thread) until
    // the frame's reader threads are at rest, at most a few seconds.
    void Cancel();
    // True when the device is one of a network server (SANE's net backend) whose
    // connection the server has closed: no call may reach the backend any more, which
    // misreads a broken connection (the device is only forgotten, not closed).
    bool ConnectionLost() const;
    // Held by the worker that uses the device for the whole of its batch, so that a
    // batch started while a former one still ends waits for it.
    std::mutex& Use() { return m_useMutex; }

private:
    // What a thread is doing in the device now; see Cancel.
    enum class Call
    {
        None,
        Read,
        Other,
    };
    class CallScope;

    SaneDevice(void* handle, const std::string& name);
    // The option's index and its descriptor when it keeps the rules; -1 else (with the
    // reason in `fault` when the device has such an option but describes it wrongly).
    int Find(const std::string& name, const void*& descriptor, DeviceFault* fault = nullptr) const;
    // sane_cancel with the settling of Cancel; m_callMutex is held.
    void CancelNow() const;
    // Waits up to `limit` until every reader thread of the frame is at rest, safe to be
    // stopped (see CancelNow); false when one is not. Forgets those that have ended.
    static bool WaitForReaders(std::vector<int>& readers, std::chrono::milliseconds limit);
    // Before a sane_read: false when it must not be called yet (see the .cpp); sets
    // m_readMayWait.
    bool BeginRead();

    void* m_handle;
    // The server's addresses (sockaddr bytes, port 0) of a net device; empty otherwise.
    std::vector<std::string> m_serverAddresses;
    std::mutex m_useMutex;
    mutable std::mutex m_callMutex;
    mutable Call m_call = Call::None;
    mutable bool m_cancelDeferred = false;
    // The frame's select descriptor (from Start), -1 when it has none or the frame ended.
    mutable int m_selectFd = -1;
    // Whether the last frame came with a select descriptor (a reader of its own), and
    // that descriptor until the frame ends or is cancelled (m_selectFd is given up at a
    // fault, the reader may still be starting then).
    bool m_frameHasReader = false;
    mutable int m_readerFd = -1;
    // The threads the backend started for the frame in sane_start (its readers), when
    // the system lets them be watched (m_readersWatched); see CancelNow.
    bool m_readersWatched = false;
    mutable std::vector<int> m_readers;
    // The frame's reads: non-blocking ones (sane_set_io_mode), the bytes the frame
    // announced (-1 when not known) and those read so far.
    bool m_nonBlocking = false;
    mutable std::int64_t m_frameBytes = -1;
    std::int64_t m_frameBytesRead = 0;
    // Whether the running sane_read may wait inside the backend; only such a read is
    // cancelled beside.
    bool m_readMayWait = false;
    // When the device's reader last started (Start) or finished a frame (Read's end), in
    // steady-clock nanoseconds; see Cancel.
    std::atomic<std::int64_t> m_readerBusySince{0};
};

} // namespace dsm
