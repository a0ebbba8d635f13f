/*
 * Plays a SANE backend: the static functions of Calls answer the frontend from a scripted
 * FakeScanner of options, frames and reads. The constructor builds the C descriptors, publishes
 * the object in g_fake and installs the entry points; the destructor takes both back. sane_start
 * moves to the next frame, and sane_read walks through that frame's scripted reads until a cancel
 * or the end. m_mutex guards the shared state and m_changed announces changes, so a test thread
 * can hold a start, wait for a blocked read and later ask which calls overlapped.
 */
#include "FakeSaneBackend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace testsupport
{

namespace
{

// The entry points are plain functions without a context of their own, so they find the fake here.
// Null while there is none.
FakeSaneBackend* g_fake = nullptr;

// A script may give an option an absurd size. The limit, 1,048,576 bytes, keeps ControlOption from
// allocating or copying that much.
constexpr SANE_Word kMaxFakeValueBytes = 1 << 20;

bool PlausibleSize(SANE_Int size)
{
    return size > 0 && size <= kMaxFakeValueBytes;
}

} // namespace

// The value is kept as the raw bytes of one SANE_Word, the form in which ControlOption copies it
// to and from the frontend.
FakeOption IntOption(const std::string& name, SANE_Word value, SANE_Range range)
{
    FakeOption option;
    option.name = name;
    option.constraintType = SANE_CONSTRAINT_RANGE;
    option.range = range;
    option.value.resize(sizeof value);
    std::memcpy(option.value.data(), &value, sizeof value);
    return option;
}

// SANE_FIX scales by 65536 and cuts the rest off: 215.9 becomes 14149222. The quantization of 0
// means that no step is imposed.
FakeOption FixedOption(const std::string& name, double value, double min, double max)
{
    FakeOption option =
        IntOption(name, SANE_FIX(value), SANE_Range{SANE_FIX(min), SANE_FIX(max), 0});
    option.type = SANE_TYPE_FIXED;
    option.unit = SANE_UNIT_MM;
    return option;
}

// The value fills a field of 32 bytes. At most 31 are copied, so the field always ends in a zero,
// and a longer text is cut.
FakeOption StringOption(const std::string& name, const std::string& value,
                        std::vector<std::string> list)
{
    FakeOption option;
    option.name = name;
    option.type = SANE_TYPE_STRING;
    option.size = 32;
    option.constraintType = SANE_CONSTRAINT_STRING_LIST;
    option.strings = std::move(list);
    option.value.assign(32, 0);
    std::memcpy(option.value.data(), value.data(), std::min<std::size_t>(value.size(), 31));
    return option;
}

// The order fixes the SANE indices, since option 0 is the count: mode is 1, resolution 2, br-y 6.
// Frames are left for the caller to add.
FakeScanner StandardScanner()
{
    FakeScanner scanner;
    scanner.options = {
        StringOption("mode", "Gray", {"Gray", "Color"}),
        IntOption("resolution", 300, SANE_Range{50, 600, 1}),
        FixedOption("tl-x", 0, 0, 215.9),
        FixedOption("tl-y", 0, 0, 297),
        FixedOption("br-x", 215.9, 0, 215.9),
        FixedOption("br-y", 297, 0, 297),
    };
    return scanner;
}

// Each line counts up from 0, and the bytes past the last pixel are 0xEE, so padding taken for
// pixels shows up. With 5 pixels in 8 bytes a line is 0 1 2 3 4 EE EE EE. Values wrap after 255.
// The whole frame is a single read.
FakeFrame GrayFrame(int pixels, int lines, int bytesPerLine)
{
    FakeFrame frame;
    frame.parameters = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, bytesPerLine, pixels, lines, 8};
    FakeRead read;
    for (int y = 0; y < lines; ++y)
    {
        for (int x = 0; x < bytesPerLine; ++x)
        {
            read.bytes.push_back(static_cast<std::uint8_t>(x < pixels ? x : 0xEE));
        }
    }
    frame.reads.push_back(std::move(read));
    return frame;
}

// The entry points, each on the one fake of the process.
struct FakeSaneBackend::Calls
{
    // Marks a call of the handle; an overlap when another one runs.
    class Scope
    {
    public:
        // The fake's mutex is held.
        Scope(FakeSaneBackend& fake, const char* call) : m_fake(fake)
        {
            // Calls take the mutex, so another one can be found running here only while it waits
            // on m_changed and has let the mutex go. The later call is noted but does not become
            // the owner, so its end leaves the mark of the first one in place.
            if (m_fake.m_inCall != nullptr)
            {
                m_fake.m_overlaps.push_back(std::string(call) + " beside " + m_fake.m_inCall);
            }
            else
            {
                m_fake.m_inCall = call;
                m_owner = true;
            }
        }
        ~Scope()
        {
            if (m_owner)
            {
                m_fake.m_inCall = nullptr;
            }
        }

    private:
        FakeSaneBackend& m_fake;
        bool m_owner = false;
    };

    static FakeSaneBackend& Fake() { return *g_fake; }

    // Whether a read has something to say now: data, a status, the frame's end, or the
    // answer to a cancel. The fake's mutex is held.
    static bool HasAnswer(const FakeSaneBackend& fake)
    {
        // After a cancel, or with no valid frame, a read returns an error at once, which counts as
        // an answer. So does the end of the frame, when all its reads are used up.
        if (fake.m_cancelled || fake.m_frame < 0 ||
            static_cast<std::size_t>(fake.m_frame) >= fake.m_scanner.frames.size())
        {
            return true;
        }
        const FakeFrame& frame = fake.m_scanner.frames[static_cast<std::size_t>(fake.m_frame)];
        return fake.m_read >= frame.reads.size() || !frame.reads[fake.m_read].waitForCancel;
    }

    // Keeps the select descriptor readable exactly while a read has an answer.
    static void SyncSelectFd(const FakeSaneBackend& fake)
    {
        if (fake.m_selectFd < 0)
        {
            return;
        }
        std::uint64_t count = 0;
        // Reading an eventfd sets its counter back to 0, and as it is non-blocking, an empty one
        // just fails. Draining before the write keeps the counter at 0 or 1, so one drain is
        // enough to make it unreadable again.
        [[maybe_unused]] const ssize_t drained = read(fake.m_selectFd, &count, sizeof count);
        if (HasAnswer(fake))
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(fake.m_selectFd, &one, sizeof one);
        }
    }

    // Starts the frame's reader (FakeScanner::readerBusy). The fake's mutex is held.
    static void StartReader(FakeSaneBackend& fake)
    {
        if (fake.m_scanner.readerBusy.count() <= 0)
        {
            return;
        }
        fake.m_readerBusy = true;
        fake.m_reader = std::thread(
            [&fake, busy = fake.m_scanner.readerBusy]
            {
                // A private mutex and a condition that never holds make the thread sleep for the
                // whole busy time. It must not take the fake's mutex, because StopReader joins it
                // with that mutex held.
                std::mutex lock;
                std::condition_variable never;
                std::unique_lock held(lock);
                never.wait_for(held, busy, [] { return false; });
                fake.m_readerBusy = false;
                // Waits without limit until StopReader writes. The write stays in the counter, so
                // a wake that comes during the busy time is not lost.
                pollfd wake{fake.m_readerWake, POLLIN, 0};
                poll(&wake, 1, -1);
            });
    }

    // Stops the frame's reader at once, as sanei_thread does. The fake's mutex is held.
    static void StopReader(FakeSaneBackend& fake, const char* call)
    {
        if (!fake.m_reader.joinable())
        {
            return;
        }
        if (fake.m_readerBusy)
        {
            fake.m_overlaps.push_back(std::string(call) +
                                      " stopped the frame's reader while it was busy");
        }
        // The thread looks at the descriptor only after its busy time, so the join can take as
        // long as what is left of that.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fake.m_readerWake, &one, sizeof one);
        fake.m_reader.join();
        // The poll does not consume the wake. Left in the counter, it would send the next frame's
        // reader home as soon as its busy time is over.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(fake.m_readerWake, &count, sizeof count);
        ++fake.m_readersStopped;
    }

    static SANE_Status Init(SANE_Int* version, SANE_Auth_Callback)
    {
        if (version != nullptr)
        {
            *version = SANE_VERSION_CODE(1, 0, 0);
        }
        return SANE_STATUS_GOOD;
    }
    static void Exit() {}
    static SANE_Status GetDevices(const SANE_Device*** list, SANE_Bool)
    {
        *list = Fake().m_deviceList;
        return SANE_STATUS_GOOD;
    }
    static SANE_Status Open(SANE_String_Const name, SANE_Handle* handle)
    {
        // An empty name is accepted besides the device's own, as SANE lets it stand for the first
        // device.
        if (name == nullptr || (std::strcmp(name, "fake:0") != 0 && name[0] != '\0'))
        {
            return SANE_STATUS_INVAL;
        }
        *handle = &Fake();
        return SANE_STATUS_GOOD;
    }
    static void Close(SANE_Handle) {}

    static const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Handle, SANE_Int option)
    {
        FakeSaneBackend& fake = Fake();
        // Declared before the scope and so destroyed after it: the mark of the running call is
        // removed while the mutex is still held. The other calls rely on the same order.
        std::unique_lock lock(fake.m_mutex);
        Scope scope(fake, "sane_get_option_descriptor");
        if (option == 0)
        {
            return &fake.m_countDescriptor;
        }
        if (option < 0 || static_cast<std::size_t>(option) > fake.m_descriptors.size())
        {
            return nullptr;
        }
        // Index 0 is the count, so option n is entry n - 1. The pointer stays good for the life of
        // the fake, as the vector is filled only in the constructor.
        return &fake.m_descriptors[static_cast<std::size_t>(option) - 1];
    }

    // Reads or writes a scripted option by its index. The frontend's buffer must hold the option's
    // full size in both directions. Setting the count, an index out of range, a button, a group
    // and an implausible size are refused as invalid.
    static SANE_Status ControlOption(SANE_Handle, SANE_Int index, SANE_Action action, void* value,
                                     SANE_Int* info)
    {
        FakeSaneBackend& fake = Fake();
        std::unique_lock lock(fake.m_mutex);
        Scope scope(fake, "sane_control_option");
        if (info != nullptr)
        {
            *info = 0;
        }
        if (index == 0 && action == SANE_ACTION_GET_VALUE)
        {
            // The count includes the count option itself: six scripted options give 7.
            const auto count = static_cast<SANE_Word>(fake.m_scanner.options.size() + 1);
            std::memcpy(value, &count, sizeof count);
            return SANE_STATUS_GOOD;
        }
        if (index <= 0 || static_cast<std::size_t>(index) > fake.m_scanner.options.size())
        {
            return SANE_STATUS_INVAL;
        }
        FakeOption& option = fake.m_scanner.options[static_cast<std::size_t>(index) - 1];
        if (!PlausibleSize(option.size) || option.type == SANE_TYPE_BUTTON ||
            option.type == SANE_TYPE_GROUP)
        {
            return SANE_STATUS_INVAL;
        }
        const auto size = static_cast<std::size_t>(option.size);
        // The script may give a value shorter or longer than the size it states; fitting it here
        // keeps the copy below inside the vector.
        option.value.resize(size);
        switch (action)
        {
        case SANE_ACTION_GET_VALUE:
            // The whole value, as the standard lets a backend write it.
            std::memcpy(value, option.value.data(), size);
            return SANE_STATUS_GOOD;
        case SANE_ACTION_SET_VALUE:
        {
            // The bytes are taken as they come, without a check against the constraint and without
            // rounding, and logged for ValuesSet.
            std::vector<std::uint8_t> bytes(size);
            std::memcpy(bytes.data(), value, size);
            option.value = bytes;
            fake.m_sets.emplace_back(option.name, std::move(bytes));
            return SANE_STATUS_GOOD;
        }
        default:
            return SANE_STATUS_UNSUPPORTED;
        }
    }

    static SANE_Status GetParameters(SANE_Handle, SANE_Parameters* parameters)
    {
        FakeSaneBackend& fake = Fake();
        std::unique_lock lock(fake.m_mutex);
        Scope scope(fake, "sane_get_parameters");
        // Before the first start the frame index is negative, and the first frame's parameters are
        // given.
        const auto frame = static_cast<std::size_t>(std::max(fake.m_frame, 0));
        if (frame >= fake.m_scanner.frames.size())
        {
            return SANE_STATUS_INVAL;
        }
        *parameters = fake.m_scanner.frames[frame].parameters;
        return SANE_STATUS_GOOD;
    }

    // Moves to the next frame and returns that frame's scripted status. The index advances even
    // when the start fails or no frame is left, so each start, good or bad, uses up one place.
    static SANE_Status Start(SANE_Handle)
    {
        FakeSaneBackend& fake = Fake();
        std::unique_lock lock(fake.m_mutex);
        Scope scope(fake, "sane_start");
        // While held, the call stays marked as running but the wait lets the mutex go, so other
        // calls can come in and be noted as overlaps. The flag is set before the mutex is
        // released, so WaitUntilStartWaits returns only once the start is really waiting.
        if (fake.m_holdStart)
        {
            fake.m_startWaits = true;
            fake.m_changed.notify_all();
            fake.m_changed.wait(lock, [&fake] { return !fake.m_holdStart; });
            fake.m_startWaits = false;
        }
        // The reader of the previous frame has to be gone before StartReader assigns a new thread,
        // since assigning to a joinable std::thread ends the program. The cancel flag is cleared
        // only after the hold, so a cancel during it does not carry into the new frame.
        StopReader(fake, "sane_start");
        fake.m_cancelled = false;
        ++fake.m_frame;
        fake.m_read = 0;
        fake.m_readOffset = 0;
        SyncSelectFd(fake);
        fake.m_changed.notify_all();
        if (static_cast<std::size_t>(fake.m_frame) >= fake.m_scanner.frames.size())
        {
            return SANE_STATUS_NO_DOCS;
        }
        const SANE_Status status =
            fake.m_scanner.frames[static_cast<std::size_t>(fake.m_frame)].start;
        // A frame whose start fails gets no reader.
        if (status == SANE_STATUS_GOOD)
        {
            StartReader(fake);
        }
        return status;
    }

    // Serves the current entry of the frame's script, in as many pieces as the buffer needs. The
    // order of the checks matters: a cancel wins over everything, then a missing frame, then the
    // end of the frame.
    static SANE_Status Read(SANE_Handle, SANE_Byte* buffer, SANE_Int capacity, SANE_Int* length)
    {
        FakeSaneBackend& fake = Fake();
        std::unique_lock lock(fake.m_mutex);
        Scope scope(fake, "sane_read");
        *length = 0;
        if (fake.m_cancelled)
        {
            return SANE_STATUS_CANCELLED;
        }
        if (fake.m_frame < 0 ||
            static_cast<std::size_t>(fake.m_frame) >= fake.m_scanner.frames.size())
        {
            return SANE_STATUS_INVAL;
        }
        FakeFrame& frame = fake.m_scanner.frames[static_cast<std::size_t>(fake.m_frame)];
        if (fake.m_read >= frame.reads.size())
        {
            return SANE_STATUS_EOF;
        }
        FakeRead& read = frame.reads[fake.m_read];
        if (read.waitForCancel && fake.m_selectFd >= 0)
        {
            // A reader of its own, as backends with a select descriptor have: a blocking
            // read now would wait beside it, where a cancel would pull the pipe away.
            fake.m_overlaps.push_back("sane_read before its select descriptor was readable");
            // Success with a length of 0, and the script does not move, so the same entry is met
            // again until a cancel.
            return SANE_STATUS_GOOD;
        }
        // Without a select descriptor the read blocks here and releases the mutex, which lets
        // Cancel in to set the flag and wake it.
        if (read.waitForCancel)
        {
            fake.m_readWaits = true;
            fake.m_changed.notify_all();
            fake.m_changed.wait(lock, [&fake] { return fake.m_cancelled; });
            fake.m_readWaits = false;
            return SANE_STATUS_CANCELLED;
        }
        // A scripted status is used up by returning it; the next read goes on with the entry
        // behind it.
        if (read.status != SANE_STATUS_GOOD)
        {
            ++fake.m_read;
            SyncSelectFd(fake);
            return read.status;
        }
        // An entry larger than the buffer is spread over several calls: 100 bytes at a capacity of
        // 40 come as 40, 40 and 20. A negative capacity counts as 0.
        const std::size_t left = read.bytes.size() - fake.m_readOffset;
        const std::size_t given = std::min(left, static_cast<std::size_t>(std::max(capacity, 0)));
        if (given > 0)
        {
            std::memcpy(buffer, read.bytes.data() + fake.m_readOffset, given);
        }
        // The offset follows the bytes really copied, whatever length the script claims. With 10
        // bytes copied into a buffer of 100, a claim of 50 adds 50 to the bytes sent, while a
        // claim of 500 cannot fit and adds 10.
        fake.m_readOffset += given;
        *length = read.claimed.value_or(static_cast<SANE_Int>(given));
        // What the device says it sent, where that fits the buffer: all a frontend can know.
        fake.m_bytesSent +=
            *length >= 0 && *length <= capacity ? static_cast<std::size_t>(*length) : given;
        // An entry without bytes passes this test at once, so it gives one successful read of
        // length 0 and is done.
        if (fake.m_readOffset >= read.bytes.size())
        {
            ++fake.m_read;
            fake.m_readOffset = 0;
            // The reader is stopped with the last bytes, one call before the frontend sees the end
            // of the frame. If it is still busy then, that is noted as an overlap.
            if (fake.m_read >= frame.reads.size())
            {
                StopReader(fake, "sane_read of the frame's last bytes");
            }
            SyncSelectFd(fake);
        }
        return SANE_STATUS_GOOD;
    }

    static void Cancel(SANE_Handle)
    {
        FakeSaneBackend& fake = Fake();
        std::unique_lock lock(fake.m_mutex);
        // The one call SANE lets run beside another: a cancel of a blocked read (of a
        // backend without a reader of its own, whose pipe the cancel would close).
        if (fake.m_inCall != nullptr &&
            (std::strcmp(fake.m_inCall, "sane_read") != 0 || fake.m_selectFd >= 0))
        {
            fake.m_overlaps.push_back(std::string("sane_cancel beside ") + fake.m_inCall);
        }
        ++fake.m_cancels;
        StopReader(fake, "sane_cancel");
        // The flag makes each later read return the cancelled status until the next start. Setting
        // it before the sync turns the select descriptor readable, so a frontend that polls it
        // wakes up, and the notification wakes a blocked read.
        fake.m_cancelled = true;
        SyncSelectFd(fake);
        fake.m_changed.notify_all();
    }

    static SANE_Status SetIoMode(SANE_Handle, SANE_Bool nonBlocking)
    {
        // Only blocking reads are offered; a frontend that must not block has the select
        // descriptor, where the script provides one.
        return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
    }
    static SANE_Status GetSelectFd(SANE_Handle, SANE_Int* fd)
    {
        FakeSaneBackend& fake = Fake();
        std::unique_lock lock(fake.m_mutex);
        Scope scope(fake, "sane_get_select_fd");
        if (fake.m_selectFd < 0)
        {
            return SANE_STATUS_UNSUPPORTED;
        }
        *fd = fake.m_selectFd;
        return SANE_STATUS_GOOD;
    }
};

// The entries are matched by position. Close and Cancel have the same signature, so the compiler
// would not notice if these two were exchanged.
const dsm::SaneEntryPoints FakeSaneBackend::kEntryPoints{
    Calls::Init,          Calls::Exit,          Calls::GetDevices,
    Calls::Open,          Calls::Close,         Calls::GetOptionDescriptor,
    Calls::ControlOption, Calls::GetParameters, Calls::Start,
    Calls::Read,          Calls::Cancel,        Calls::SetIoMode,
    Calls::GetSelectFd,
};

// Turns the script into the C structures SANE hands out. The descriptors point into
// m_scanner.options and m_stringLists, so neither may grow or move once this is done.
FakeSaneBackend::FakeSaneBackend(FakeScanner scanner) : m_scanner(std::move(scanner))
{
    if (g_fake != nullptr)
    {
        throw std::logic_error("one fake SANE backend at a time");
    }
    m_countDescriptor.name = "";
    m_countDescriptor.title = "Number of options";
    m_countDescriptor.desc = "";
    m_countDescriptor.type = SANE_TYPE_INT;
    m_countDescriptor.size = sizeof(SANE_Word);
    m_countDescriptor.cap = SANE_CAP_SOFT_DETECT;

    for (FakeOption& option : m_scanner.options)
    {
        // All lists share one vector, each ended by a null. In the standard scanner mode starts at
        // 0 with Gray, Color and null, resolution at 3 with only its null, and tl-x at 4.
        m_stringListStart.push_back(m_stringLists.size());
        for (const std::string& s : option.strings)
        {
            m_stringLists.push_back(s.c_str());
        }
        m_stringLists.push_back(nullptr);
        // The first word of a list states how many follow. A list that states 5 but holds fewer is
        // filled with zeros up to 6 words, so a frontend that believes the count stays inside the
        // vector. Negative or implausible counts are left as scripted.
        if (option.constraintType == SANE_CONSTRAINT_WORD_LIST && !option.words.empty() &&
            option.words[0] >= 0 && option.words[0] <= kPlausibleListLength &&
            option.words.size() < static_cast<std::size_t>(option.words[0]) + 1)
        {
            option.words.resize(static_cast<std::size_t>(option.words[0]) + 1);
        }
        if (option.constraintType == SANE_CONSTRAINT_WORD_LIST && option.words.empty())
        {
            // An empty list becomes a list with a count of 0, so its pointer has a word to point
            // at.
            option.words.push_back(0);
        }
    }
    // A second pass, because growing m_stringLists in the first one could move it and leave
    // pointers taken earlier dangling.
    for (std::size_t i = 0; i < m_scanner.options.size(); ++i)
    {
        const FakeOption& option = m_scanner.options[i];
        SANE_Option_Descriptor d{};
        d.name = option.name.c_str();
        d.title = option.name.c_str();
        d.desc = "";
        // Any int, as a C backend may write it.
        std::memcpy(&d.type, &option.type, sizeof d.type);
        std::memcpy(&d.unit, &option.unit, sizeof d.unit);
        std::memcpy(&d.constraint_type, &option.constraintType, sizeof d.constraint_type);
        d.size = option.size;
        d.cap = option.cap;
        switch (option.constraintType)
        {
        case SANE_CONSTRAINT_RANGE:
            d.constraint.range = &option.range;
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            d.constraint.word_list = option.words.data();
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            d.constraint.string_list = &m_stringLists[m_stringListStart[i]];
            break;
        default:
            d.constraint.range = &option.range;
            break;
        }
        // The constraint is a union of pointers, so clearing one member clears it whatever the
        // constraint type says.
        if (option.nullConstraint)
        {
            d.constraint.range = nullptr;
        }
        m_descriptors.push_back(d);
    }
    m_device = SANE_Device{"fake:0", "Ledgerly", "Fake scanner", "flatbed scanner"};
    m_deviceList[0] = &m_device;
    m_deviceList[1] = nullptr;
    if (m_scanner.selectFd)
    {
        // The counter starts at 0, so the descriptor is not readable until a start or a cancel
        // brings it up to date.
        m_selectFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    m_readerWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Published last, when the descriptors and eventfds are ready, since calls can arrive as soon
    // as the entry points are in use.
    g_fake = this;
    dsm::UseSaneEntryPoints(&kEntryPoints);
}

// The entry points are withdrawn before anything they use is torn down. The reader must be joined
// before the descriptors close, as it polls one of them and a joinable thread must not be
// destroyed.
FakeSaneBackend::~FakeSaneBackend()
{
    dsm::UseSaneEntryPoints(nullptr);
    g_fake = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the flag first keeps this last stop from being noted as an overlap.
        m_readerBusy = false;
        Calls::StopReader(*this, "sane_exit");
    }
    close(m_readerWake);
    if (m_selectFd >= 0)
    {
        close(m_selectFd);
    }
}

// Gives the raw bytes of each set of that option, in the order of the calls and with repeats kept.
std::vector<std::vector<std::uint8_t>> FakeSaneBackend::ValuesSet(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::vector<std::uint8_t>> values;
    for (const auto& [option, bytes] : m_sets)
    {
        if (option == name)
        {
            values.push_back(bytes);
        }
    }
    return values;
}

std::vector<std::string> FakeSaneBackend::Overlaps() const
{
    std::lock_guard lock(m_mutex);
    return m_overlaps;
}

int FakeSaneBackend::Cancels() const
{
    std::lock_guard lock(m_mutex);
    return m_cancels;
}

int FakeSaneBackend::ReadersStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_readersStopped;
}

std::size_t FakeSaneBackend::BytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_bytesSent;
}

// To be called before the start it should catch; a start already past the check is not held.
void FakeSaneBackend::HoldStart()
{
    std::lock_guard lock(m_mutex);
    m_holdStart = true;
}

// Like the other waits here it has no time limit: if no start is held, it does not return.
void FakeSaneBackend::WaitUntilStartWaits()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_startWaits; });
}

void FakeSaneBackend::ReleaseStart()
{
    std::lock_guard lock(m_mutex);
    m_holdStart = false;
    m_changed.notify_all();
}

void FakeSaneBackend::WaitUntilStarted(int frames)
{
    std::unique_lock lock(m_mutex);
    // The index of the current frame is one less than the number of starts, so WaitUntilStarted(2)
    // returns once the index is 1. Failed starts count too.
    m_changed.wait(lock, [this, frames] { return m_frame + 1 >= frames; });
}

// Returns once a read without a select descriptor is blocked, the moment at which a test can
// cancel it from another thread.
void FakeSaneBackend::WaitUntilReadWaits()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_readWaits; });
}

} // namespace testsupport
