#include "platform/twain/dsm/SaneDevice.h"

#include "platform/twain/dsm/SaneEntryPoints.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>

namespace dsm
{

namespace
{

// Who holds SANE. A scan left to finish on its own thread (a stuck backend) may let go
// of it while the process exits, so the lock and the condition are never destroyed.
struct LibraryHolders
{
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

LibraryHolders& Holders()
{
    static auto* const holders = new LibraryHolders;
    return *holders;
}

// See SaneDevice::Cancel.
constexpr std::chrono::milliseconds kReaderSettle{50};
// How long a cancel waits at most for a reader that has not started to send.
constexpr std::chrono::milliseconds kReaderStartLimit{2000};
// How long a cancel waits at most for the frame's reader threads to come to rest, and a
// read that may end the frame (the backend stops its reader in it) for the same; a
// reader that does not come to rest in time is waited for no more in its frame.
constexpr std::chrono::milliseconds kReaderRestLimit{5000};
constexpr std::chrono::milliseconds kReaderEndLimit{2000};
// The name a thread has while it is in sane_start; the threads the backend starts in it
// inherit it, which tells them from every other thread of the program.
constexpr char kReaderThreadName[] = "sane-reader";

// Far beyond any real device, small enough that a wrong number cannot make the module
// walk through memory: the options of one device, the entries of one constraint list,
// the bytes of one option's value.
constexpr SANE_Int kMaxOptions = 4096;
constexpr SANE_Int kMaxListEntries = 4096;
constexpr SANE_Int kMaxValueBytes = 1 << 20;

constexpr SaneEntryPoints kLibSane{
    sane_init,           sane_exit,           sane_get_devices,
    sane_open,           sane_close,          sane_get_option_descriptor,
    sane_control_option, sane_get_parameters, sane_start,
    sane_read,           sane_cancel,         sane_set_io_mode,
    sane_get_select_fd,
};

std::atomic<const SaneEntryPoints*> g_entryPoints{&kLibSane};

const SaneEntryPoints& Sane()
{
    return *g_entryPoints.load();
}

std::int64_t Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

constexpr int kSanePort = 6566;

// The start of a small file of /proc (up to 511 bytes); empty when it cannot be read.
std::string ProcText(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return {};
    }
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The ids of this program's threads, sorted; false when the system does not list them.
bool ListThreads(std::vector<int>& threads)
{
    threads.clear();
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
    {
        return false;
    }
    while (const dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
        {
            threads.push_back(std::atoi(entry->d_name));
        }
    }
    closedir(tasks);
    std::sort(threads.begin(), threads.end());
    return !threads.empty();
}

// Whether the system tells, of each thread, the system call it waits in (Linux's
// /proc/<thread>/syscall, which some systems keep from a program).
bool ThreadsWatchable()
{
    static const bool watchable = !ProcText("/proc/thread-self/syscall").empty() &&
                                  !ProcText("/proc/thread-self/stat").empty();
    return watchable;
}

std::string ThreadName(int thread)
{
    std::string name = ProcText("/proc/self/task/" + std::to_string(thread) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
    {
        name.pop_back();
    }
    return name;
}

enum class ReaderState
{
    Gone,
    Waiting, // asleep in a system call that waits for data, a device or time
    Busy,    // anything else: running, ready to run, waiting for a lock, or in a call
             // that the allocator makes while it holds its lock (mmap, mprotect, ...)
};

// The system calls in which a reader waits for its pipe, its device or the time, and
// which no allocator makes: a reader asleep in one holds no lock of the heap.
bool IsRestingCall(long number)
{
    static constexpr long kResting[] = {
        SYS_read,      SYS_write,           SYS_readv,         SYS_writev,
        SYS_pread64,   SYS_pwrite64,        SYS_poll,          SYS_ppoll,
        SYS_select,    SYS_pselect6,        SYS_epoll_wait,    SYS_epoll_pwait,
        SYS_nanosleep, SYS_clock_nanosleep, SYS_pause,         SYS_recvfrom,
        SYS_sendto,    SYS_recvmsg,         SYS_sendmsg,       SYS_connect,
        SYS_accept,    SYS_accept4,         SYS_ioctl,         SYS_wait4,
        SYS_waitid,    SYS_rt_sigtimedwait, SYS_rt_sigsuspend,
    };
    return std::find(std::begin(kResting), std::end(kResting), number) != std::end(kResting);
}

ReaderState StateOf(int thread)
{
    const std::string folder = "/proc/self/task/" + std::to_string(thread);
    const std::string stat = ProcText(folder + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())
    {
        return ReaderState::Gone;
    }
    const char state = stat[nameEnd + 2];
    if (state == 'Z' || state == 'X' || state == 'x')
    {
        return ReaderState::Gone;
    }
    // "running", or the number of the call the thread is asleep in (-1: none).
    const std::string call = ProcText(folder + "/syscall");
    char* end = nullptr;
    const long number = std::strtol(call.c_str(), &end, 10);
    return end != call.c_str() && IsRestingCall(number) ? ReaderState::Waiting : ReaderState::Busy;
}

// The address bytes of a socket address with its port cleared, and its port.
std::string AddressBytes(const sockaddr_storage& address, int& port)
{
    if (address.ss_family == AF_INET)
    {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        port = ntohs(in.sin_port);
        return std::string(reinterpret_cast<const char*>(&in.sin_addr), sizeof in.sin_addr);
    }
    if (address.ss_family == AF_INET6)
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = ntohs(in6.sin6_port);
        return std::string(reinterpret_cast<const char*>(&in6.sin6_addr), sizeof in6.sin6_addr);
    }
    port = -1;
    return {};
}

// The addresses of the server of a net device name ("net:HOST:device", HOST may be
// "[v6]"); empty for other devices.
std::vector<std::string> ServerAddresses(const std::string& name)
{
    std::vector<std::string> addresses;
    if (name.rfind("net:", 0) != 0)
    {
        return addresses;
    }
    std::string host = name.substr(4);
    if (!host.empty() && host[0] == '[')
    {
        host = host.substr(1, host.find(']') - 1);
    }
    else
    {
        host = host.substr(0, host.find(':'));
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    {
        return addresses;
    }
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next)
    {
        sockaddr_storage address{};
        std::memcpy(&address, at->ai_addr, std::min<std::size_t>(at->ai_addrlen, sizeof address));
        int port = 0;
        addresses.push_back(AddressBytes(address, port));
    }
    freeaddrinfo(found);
    return addresses;
}

SANE_Handle Handle(void* handle)
{
    return static_cast<SANE_Handle>(handle);
}

DeviceFault Malformed(const std::string& call, const std::string& what)
{
    return DeviceFault{FaultKind::Malformed, call + ": " + what};
}

// An enumeration field as the backend wrote it: any int, also one that is none of the
// enumeration's values (which C++ must not load as the enumeration).
template <class Enum> int Raw(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

bool IsNumber(int type)
{
    return type == SANE_TYPE_INT || type == SANE_TYPE_FIXED;
}

// What is wrong with the descriptor by the standard's rules; empty when nothing.
std::string DescriptorFault(const SANE_Option_Descriptor& option)
{
    const auto word = static_cast<SANE_Int>(sizeof(SANE_Word));
    const int type = Raw(option.type);
    switch (type)
    {
    case SANE_TYPE_BOOL:
        if (option.size != word)
        {
            return "a boolean of " + std::to_string(option.size) + " bytes";
        }
        break;
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED:
        // A number is an array of words: its size is a positive multiple of a word.
        if (option.size <= 0 || option.size % word != 0 || option.size > kMaxValueBytes)
        {
            return "a number of " + std::to_string(option.size) + " bytes";
        }
        break;
    case SANE_TYPE_STRING:
        // The size counts the terminating NUL.
        if (option.size <= 0 || option.size > kMaxValueBytes)
        {
            return "a string of " + std::to_string(option.size) + " bytes";
        }
        break;
    case SANE_TYPE_BUTTON:
    case SANE_TYPE_GROUP:
        break;
    default:
        return "an option of unknown type " + std::to_string(type);
    }
    const int constraint = Raw(option.constraint_type);
    switch (constraint)
    {
    case SANE_CONSTRAINT_NONE:
        break;
    case SANE_CONSTRAINT_RANGE:
    {
        if (!IsNumber(type))
        {
            return "a range on an option that is no number";
        }
        if (option.constraint.range == nullptr)
        {
            return "a range constraint without its range";
        }
        const SANE_Range& range = *option.constraint.range;
        if (range.min > range.max || range.quant < 0)
        {
            return "a range from " + std::to_string(range.min) + " to " +
                   std::to_string(range.max) + " in steps of " + std::to_string(range.quant);
        }
        break;
    }
    case SANE_CONSTRAINT_WORD_LIST:
        if (!IsNumber(type))
        {
            return "a word list on an option that is no number";
        }
        if (option.constraint.word_list == nullptr)
        {
            return "a word list constraint without its list";
        }
        // The first word is the number of words that follow.
        if (option.constraint.word_list[0] < 0 || option.constraint.word_list[0] > kMaxListEntries)
        {
            return "a word list of " + std::to_string(option.constraint.word_list[0]) + " words";
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
    {
        if (type != SANE_TYPE_STRING)
        {
            return "a string list on an option that is no string";
        }
        if (option.constraint.string_list == nullptr)
        {
            return "a string list constraint without its list";
        }
        SANE_Int entries = 0;
        while (option.constraint.string_list[entries] != nullptr)
        {
            if (++entries > kMaxListEntries)
            {
                return "a string list of more than " + std::to_string(kMaxListEntries) + " strings";
            }
        }
        break;
    }
    default:
        return "a constraint of unknown type " + std::to_string(constraint);
    }
    return {};
}

// What is wrong with the frame by the standard's rules; empty when nothing.
std::string FrameFault(const SANE_Parameters& p)
{
    if (p.pixels_per_line <= 0)
    {
        return std::to_string(p.pixels_per_line) + " pixels per line";
    }
    if (p.lines < -1)
    {
        return std::to_string(p.lines) + " lines";
    }
    if (p.depth <= 0)
    {
        return "a depth of " + std::to_string(p.depth) + " bits";
    }
    if (p.bytes_per_line <= 0)
    {
        return std::to_string(p.bytes_per_line) + " bytes per line";
    }
    return {};
}

} // namespace

const SaneEntryPoints& LibSane()
{
    return kLibSane;
}

void UseSaneEntryPoints(const SaneEntryPoints* entryPoints)
{
    g_entryPoints = entryPoints != nullptr ? entryPoints : &kLibSane;
}

std::int64_t SampleBytesPerLine(const FrameParameters& frame)
{
    const std::int64_t channels = frame.format == FrameParameters::Format::Rgb ? 3 : 1;
    return (static_cast<std::int64_t>(frame.pixelsPerLine) * channels * frame.depth + 7) / 8;
}

bool SaneLibrary::Acquire()
{
    LibraryHolders& holders = Holders();
    std::lock_guard lock(holders.mutex);
    if (holders.count == 0)
    {
        SANE_Int version = 0;
        if (Sane().init(&version, nullptr) != SANE_STATUS_GOOD)
        {
            return false;
        }
    }
    ++holders.count;
    return true;
}

bool SaneLibrary::AcquireAfresh(std::chrono::milliseconds limit)
{
    {
        LibraryHolders& holders = Holders();
        std::unique_lock lock(holders.mutex);
        holders.idle.wait_for(lock, limit, [&holders] { return holders.count == 0; });
    }
    return Acquire();
}

void SaneLibrary::Release()
{
    LibraryHolders& holders = Holders();
    std::lock_guard lock(holders.mutex);
    if (holders.count > 0 && --holders.count == 0)
    {
        Sane().exit();
        holders.idle.notify_all();
    }
}

void SaneLibrary::KeepLoaded()
{
    static const bool kept = []
    {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&SaneLibrary::KeepLoaded), &self) != 0 &&
            self.dli_fname != nullptr)
        {
            dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
        }
        dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    static_cast<void>(kept);
}

std::vector<SaneDeviceInfo> SaneLibrary::Devices()
{
    std::vector<SaneDeviceInfo> devices;
    const SANE_Device** list = nullptr;
    if (Sane().getDevices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
    {
        return devices;
    }
    for (const SANE_Device** device = list; *device != nullptr && devices.size() < kMaxListEntries;
         ++device)
    {
        devices.push_back({(*device)->name ? (*device)->name : "",
                           (*device)->vendor ? (*device)->vendor : "",
                           (*device)->model ? (*device)->model : ""});
    }
    return devices;
}

// Marks a call of the worker's in the device, and makes a cancel that came in meanwhile
// once the call has returned.
class SaneDevice::CallScope
{
public:
    CallScope(const SaneDevice& device, Call call) : m_device(device)
    {
        std::lock_guard lock(m_device.m_callMutex);
        m_device.m_call = call;
    }
    ~CallScope()
    {
        std::lock_guard lock(m_device.m_callMutex);
        m_device.m_call = Call::None;
        if (m_device.m_cancelDeferred)
        {
            m_device.m_cancelDeferred = false;
            m_device.CancelNow();
        }
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    const SaneDevice& m_device;
};

std::shared_ptr<SaneDevice> SaneDevice::Open(const std::string& name, DeviceFault& fault)
{
    if (!SaneLibrary::Acquire())
    {
        fault = DeviceFault{FaultKind::DeviceGone, "sane_init failed"};
        return nullptr;
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = Sane().open(name.c_str(), &handle);
    fault = FaultFromSane(status, "sane_open");
    if (status != SANE_STATUS_GOOD || handle == nullptr)
    {
        if (!fault.IsFault())
        {
            fault.kind = FaultKind::DeviceGone;
        }
        SaneLibrary::Release();
        return nullptr;
    }
    return std::shared_ptr<SaneDevice>(new SaneDevice(handle, name));
}

SaneDevice::SaneDevice(void* handle, const std::string& name)
    : m_handle(handle), m_serverAddresses(ServerAddresses(name))
{
}

SaneDevice::~SaneDevice()
{
    if (!ConnectionLost())
    {
        Sane().close(Handle(m_handle));
    }
    SaneLibrary::Release();
}

bool SaneDevice::ConnectionLost() const
{
    if (m_serverAddresses.empty())
    {
        return false;
    }
    // The backend's control connection is the socket of this process connected to the
    // server's port; a server that ended has closed it (readable with nothing to read,
    // or hung up).
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
    {
        return false;
    }
    bool connected = false;
    bool lost = false;
    while (const dirent* entry = readdir(fds))
    {
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (fd <= 2 || fd == dirfd(fds) ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        {
            continue;
        }
        int port = 0;
        const std::string address = AddressBytes(peer, port);
        if (port != kSanePort || std::find(m_serverAddresses.begin(), m_serverAddresses.end(),
                                           address) == m_serverAddresses.end())
        {
            continue;
        }
        connected = true;
        pollfd state{fd, POLLIN | POLLRDHUP, 0};
        char byte = 0;
        if (poll(&state, 1, 0) > 0 && ((state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ||
                                       recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0))
        {
            lost = true;
        }
    }
    closedir(fds);
    // No connection at all: the backend closed it after an error.
    return lost || !connected;
}

int SaneDevice::Find(const std::string& name, const void*& found, DeviceFault* fault) const
{
    found = nullptr;
    // Option 0 is always there: a single Int, the number of options (itself included).
    const SANE_Option_Descriptor* first = Sane().getOptionDescriptor(Handle(m_handle), 0);
    if (first == nullptr || Raw(first->type) != SANE_TYPE_INT ||
        first->size != static_cast<SANE_Int>(sizeof(SANE_Word)))
    {
        return -1;
    }
    SANE_Word count = 0;
    if (Sane().controlOption(Handle(m_handle), 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
        SANE_STATUS_GOOD)
    {
        return -1;
    }
    for (SANE_Int i = 1; i < std::min(count, kMaxOptions); ++i)
    {
        const SANE_Option_Descriptor* option = Sane().getOptionDescriptor(Handle(m_handle), i);
        if (option == nullptr || option->name == nullptr || name != option->name)
        {
            continue;
        }
        if (const std::string wrong = DescriptorFault(*option); !wrong.empty())
        {
            if (fault != nullptr)
            {
                *fault = Malformed("sane_get_option_descriptor", "option " + name + " is " + wrong);
            }
            return -1;
        }
        found = option;
        return i;
    }
    return -1;
}

std::optional<OptionInfo> SaneDevice::Option(const std::string& name) const
{
    CallScope scope(*this, Call::Other);
    const void* found = nullptr;
    if (Find(name, found) < 0)
    {
        return std::nullopt;
    }
    const auto* option = static_cast<const SANE_Option_Descriptor*>(found);
    OptionInfo info;
    switch (option->type)
    {
    case SANE_TYPE_BOOL:
        info.type = OptionType::Bool;
        break;
    case SANE_TYPE_INT:
        info.type = OptionType::Int;
        break;
    case SANE_TYPE_FIXED:
        info.type = OptionType::Fixed;
        break;
    case SANE_TYPE_STRING:
        info.type = OptionType::String;
        break;
    default:
        info.type = OptionType::Other;
        break;
    }
    info.millimetres = Raw(option->unit) == SANE_UNIT_MM;
    info.active = SANE_OPTION_IS_ACTIVE(option->cap);
    info.settable = SANE_OPTION_IS_SETTABLE(option->cap);
    const bool fixed = option->type == SANE_TYPE_FIXED;
    auto number = [fixed](SANE_Word word)
    { return fixed ? SANE_UNFIX(word) : static_cast<double>(word); };
    switch (option->constraint_type)
    {
    case SANE_CONSTRAINT_RANGE:
        info.constraint.kind = OptionConstraint::Kind::Range;
        info.constraint.min = number(option->constraint.range->min);
        info.constraint.max = number(option->constraint.range->max);
        info.constraint.quant = number(option->constraint.range->quant);
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        info.constraint.kind = OptionConstraint::Kind::WordList;
        for (SANE_Int i = 1; i <= option->constraint.word_list[0]; ++i)
        {
            info.constraint.words.push_back(number(option->constraint.word_list[i]));
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        info.constraint.kind = OptionConstraint::Kind::StringList;
        for (const SANE_String_Const* s = option->constraint.string_list; *s != nullptr; ++s)
        {
            info.constraint.strings.emplace_back(*s);
        }
        break;
    default:
        break;
    }
    return info;
}

std::optional<double> SaneDevice::GetNumber(const std::string& name) const
{
    CallScope scope(*this, Call::Other);
    const void* found = nullptr;
    const int index = Find(name, found);
    if (index < 0)
    {
        return std::nullopt;
    }
    const auto* option = static_cast<const SANE_Option_Descriptor*>(found);
    if (option->type != SANE_TYPE_INT && option->type != SANE_TYPE_FIXED &&
        option->type != SANE_TYPE_BOOL)
    {
        return std::nullopt;
    }
    // Array options give their first value.
    std::vector<SANE_Word> words(static_cast<std::size_t>(option->size) / sizeof(SANE_Word));
    if (Sane().controlOption(Handle(m_handle), index, SANE_ACTION_GET_VALUE, words.data(),
                             nullptr) != SANE_STATUS_GOOD)
    {
        return std::nullopt;
    }
    return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : static_cast<double>(words[0]);
}

std::optional<std::string> SaneDevice::GetString(const std::string& name) const
{
    CallScope scope(*this, Call::Other);
    const void* found = nullptr;
    const int index = Find(name, found);
    if (index < 0)
    {
        return std::nullopt;
    }
    const auto* option = static_cast<const SANE_Option_Descriptor*>(found);
    if (option->type != SANE_TYPE_STRING)
    {
        return std::nullopt;
    }
    // One byte more than the option's size: the value ends there even when the device
    // fills every byte.
    std::vector<char> text(static_cast<std::size_t>(option->size) + 1, '\0');
    if (Sane().controlOption(Handle(m_handle), index, SANE_ACTION_GET_VALUE, text.data(),
                             nullptr) != SANE_STATUS_GOOD)
    {
        return std::nullopt;
    }
    text.back() = '\0';
    return std::string(text.data());
}

DeviceFault SaneDevice::SetNumber(const std::string& name, double value)
{
    CallScope scope(*this, Call::Other);
    const void* found = nullptr;
    DeviceFault fault = FaultFromSane(SANE_STATUS_UNSUPPORTED, "sane_control_option");
    const int index = Find(name, found, &fault);
    if (index < 0)
    {
        return fault;
    }
    const auto* option = static_cast<const SANE_Option_Descriptor*>(found);
    SANE_Word word = 0;
    switch (option->type)
    {
    case SANE_TYPE_FIXED:
        // SANE_Fixed holds -32768 to 32767.9999.
        if (!(value >= -32768.0 && value < 32768.0))
        {
            return DeviceFault{FaultKind::Unsupported, "sane_control_option: " + name +
                                                           " cannot hold " + std::to_string(value)};
        }
        word = SANE_FIX(value);
        break;
    case SANE_TYPE_INT:
    case SANE_TYPE_BOOL:
        if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<SANE_Word>::max())) ||
            (option->type == SANE_TYPE_BOOL && value != 0 && value != 1))
        {
            return DeviceFault{FaultKind::Unsupported, "sane_control_option: " + name +
                                                           " cannot hold " + std::to_string(value)};
        }
        word = static_cast<SANE_Word>(std::lround(value));
        break;
    default:
        return FaultFromSane(SANE_STATUS_INVAL, "sane_control_option");
    }
    // The value is the whole array of the option's size; every element gets the number.
    std::vector<SANE_Word> words(static_cast<std::size_t>(option->size) / sizeof(SANE_Word), word);
    SANE_Int info = 0;
    return FaultFromSane(
        Sane().controlOption(Handle(m_handle), index, SANE_ACTION_SET_VALUE, words.data(), &info),
        "sane_control_option");
}

DeviceFault SaneDevice::SetString(const std::string& name, const std::string& value)
{
    CallScope scope(*this, Call::Other);
    const void* found = nullptr;
    DeviceFault fault = FaultFromSane(SANE_STATUS_UNSUPPORTED, "sane_control_option");
    const int index = Find(name, found, &fault);
    if (index < 0)
    {
        return fault;
    }
    const auto* option = static_cast<const SANE_Option_Descriptor*>(found);
    if (option->type != SANE_TYPE_STRING)
    {
        return FaultFromSane(SANE_STATUS_INVAL, "sane_control_option");
    }
    if (value.size() + 1 > static_cast<std::size_t>(option->size) ||
        value.find('\0') != std::string::npos)
    {
        return DeviceFault{FaultKind::Unsupported,
                           "sane_control_option: " + name + " cannot hold \"" + value + "\""};
    }
    std::vector<char> text(static_cast<std::size_t>(option->size), '\0');
    std::memcpy(text.data(), value.data(), value.size());
    SANE_Int info = 0;
    return FaultFromSane(
        Sane().controlOption(Handle(m_handle), index, SANE_ACTION_SET_VALUE, text.data(), &info),
        "sane_control_option");
}

int SaneDevice::SelectFd() const
{
    std::lock_guard lock(m_callMutex);
    return m_selectFd;
}

DeviceFault SaneDevice::Start()
{
    if (ConnectionLost())
    {
        return DeviceFault{FaultKind::DeviceGone,
                           "sane_start: the connection to the scanner's server was closed"};
    }
    CallScope scope(*this, Call::Other);
    m_readerBusySince = Now();
    // The threads that appear while this thread, under a name of its own, is in
    // sane_start are the backend's readers of the frame (they inherit the name).
    std::vector<int> before;
    bool watched = ThreadsWatchable() && ListThreads(before);
    char ownName[16] = {};
    watched = watched && pthread_getname_np(pthread_self(), ownName, sizeof ownName) == 0 &&
              pthread_setname_np(pthread_self(), kReaderThreadName) == 0;
    const SANE_Status status = Sane().start(Handle(m_handle));
    std::vector<int> readers;
    if (watched)
    {
        pthread_setname_np(pthread_self(), ownName);
        std::vector<int> after;
        watched = ListThreads(after);
        std::vector<int> started;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(started));
        for (const int thread : started)
        {
            if (ThreadName(thread) == kReaderThreadName)
            {
                readers.push_back(thread);
            }
        }
    }
    // A read that waits inside the backend cannot be given up; where the backend
    // lets it, reads return at once and the worker waits on the descriptor.
    const bool nonBlocking = status == SANE_STATUS_GOOD &&
                             Sane().setIoMode(Handle(m_handle), SANE_TRUE) == SANE_STATUS_GOOD;
    SANE_Int pipe = -1;
    if (status != SANE_STATUS_GOOD ||
        Sane().getSelectFd(Handle(m_handle), &pipe) != SANE_STATUS_GOOD)
    {
        pipe = -1;
    }
    {
        std::lock_guard lock(m_callMutex);
        m_selectFd = pipe;
        m_frameHasReader = pipe >= 0;
        m_readerFd = pipe;
        m_readersWatched = watched;
        m_readers = std::move(readers);
        m_nonBlocking = nonBlocking;
        m_frameBytes = -1;
        m_frameBytesRead = 0;
    }
    return FaultFromSane(status, "sane_start");
}

DeviceFault SaneDevice::GetParameters(FrameParameters& parameters) const
{
    CallScope scope(*this, Call::Other);
    SANE_Parameters p{};
    const SANE_Status status = Sane().getParameters(Handle(m_handle), &p);
    if (status != SANE_STATUS_GOOD)
    {
        return FaultFromSane(status, "sane_get_parameters");
    }
    switch (Raw(p.format))
    {
    case SANE_FRAME_GRAY:
        parameters.format = FrameParameters::Format::Gray;
        break;
    case SANE_FRAME_RGB:
        parameters.format = FrameParameters::Format::Rgb;
        break;
    case SANE_FRAME_RED:
    case SANE_FRAME_GREEN:
    case SANE_FRAME_BLUE:
        parameters.format = FrameParameters::Format::SeparateChannel;
        break;
    default:
        return DeviceFault{FaultKind::Unsupported, "sane_get_parameters: frame format " +
                                                       std::to_string(static_cast<int>(p.format))};
    }
    if (const std::string wrong = FrameFault(p); !wrong.empty())
    {
        return Malformed("sane_get_parameters", "a frame of " + wrong);
    }
    parameters.lastFrame = p.last_frame == SANE_TRUE;
    parameters.bytesPerLine = p.bytes_per_line;
    parameters.pixelsPerLine = p.pixels_per_line;
    parameters.lines = p.lines;
    parameters.depth = p.depth;
    // Lines may be padded beyond their samples, never shorter.
    const std::int64_t samples = SampleBytesPerLine(parameters);
    if (p.bytes_per_line < samples)
    {
        return Malformed("sane_get_parameters",
                         std::to_string(p.bytes_per_line) + " bytes per line cannot hold " +
                             std::to_string(p.pixels_per_line) + " pixels of " +
                             (parameters.format == FrameParameters::Format::Rgb ? "3 x " : "") +
                             std::to_string(p.depth) + " bits");
    }
    {
        std::lock_guard lock(m_callMutex);
        m_frameBytes = p.lines > 0 ? static_cast<std::int64_t>(p.bytes_per_line) * p.lines : -1;
    }
    return {};
}

DeviceFault SaneDevice::Read(std::uint8_t* buffer, int capacity, int& got, bool& end)
{
    SANE_Int length = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    {
        CallScope scope(*this, Call::Read);
        if (!BeginRead())
        {
            got = 0;
            end = false;
            return {};
        }
        // A backend may stop its reader inside the read that takes the frame's last
        // bytes (SANE's test backend does): first let the reader come to rest.
        std::vector<int> readers;
        {
            std::lock_guard lock(m_callMutex);
            if (m_readersWatched &&
                (m_frameBytes < 0 || m_frameBytes - m_frameBytesRead <= capacity))
            {
                readers = m_readers;
            }
        }
        if (!readers.empty() && !WaitForReaders(readers, kReaderEndLimit))
        {
            std::lock_guard lock(m_callMutex);
            m_readers.clear();
        }
        status = Sane().read(Handle(m_handle), buffer, capacity, &length);
    }
    got = status == SANE_STATUS_GOOD ? length : 0;
    end = status == SANE_STATUS_EOF;
    const bool overrun = status == SANE_STATUS_GOOD && (length < 0 || length > capacity);
    if (status == SANE_STATUS_GOOD && !overrun)
    {
        std::lock_guard lock(m_callMutex);
        m_frameBytesRead += length;
    }
    if (status != SANE_STATUS_GOOD || overrun)
    {
        std::lock_guard lock(m_callMutex);
        m_selectFd = -1;
        if (end || overrun)
        {
            // The descriptor is the backend's no more.
            m_readerFd = -1;
        }
        if (end)
        {
            m_readerBusySince = Now();
        }
    }
    if (overrun)
    {
        got = 0;
        return Malformed("sane_read", std::to_string(length) + " bytes read into a buffer of " +
                                          std::to_string(capacity));
    }
    return FaultFromSane(status, "sane_read");
}

bool SaneDevice::BeginRead()
{
    std::lock_guard lock(m_callMutex);
    m_readMayWait = false;
    if (m_nonBlocking)
    {
        return true;
    }
    // A blocking read of a frame whose size is known, with data still to come from a
    // reader that signals it on the select descriptor: sane_read only once there is
    // some. Elsewhere (the frame's end, an unknown size, no descriptor) the read may
    // wait inside the backend, and a cancel has to run beside it.
    if (m_selectFd >= 0 && m_frameBytes >= 0 && m_frameBytesRead < m_frameBytes)
    {
        pollfd ready{m_selectFd, POLLIN, 0};
        return poll(&ready, 1, 0) != 0;
    }
    m_readMayWait = true;
    return true;
}

void SaneDevice::Cancel()
{
    if (ConnectionLost())
    {
        return;
    }
    std::lock_guard lock(m_callMutex);
    if (m_call == Call::Other || (m_call == Call::Read && !m_readMayWait))
    {
        // Not beside the call: its own thread cancels as soon as it has returned (a
        // read that does not wait inside the backend returns at once).
        m_cancelDeferred = true;
        return;
    }
    CancelNow();
}

bool SaneDevice::WaitForReaders(std::vector<int>& readers, std::chrono::milliseconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        bool busy = false;
        for (auto at = readers.begin(); at != readers.end();)
        {
            const ReaderState state = StateOf(*at);
            busy = busy || state == ReaderState::Busy;
            at = state == ReaderState::Gone ? readers.erase(at) : at + 1;
        }
        if (!busy)
        {
            return true;
        }
        if (std::chrono::steady_clock::now() >= giveUp)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SaneDevice::CancelNow() const
{
    // Quirk of backends built on sanei_thread (the test backend among them): sane_cancel
    // kills the reader thread asynchronously (pthread_cancel of a thread that allows
    // asynchronous cancellation), and a reader killed inside the allocator (as it takes
    // its buffer just after sane_start, or frees it at the frame's end) leaves that heap
    // arena locked for good: the reader itself hangs as it ends, sane_cancel with it (it
    // joins the reader), and so does every later thread that frees memory of that arena,
    // the user-interface thread too. Cancel only once every reader is at rest: asleep in
    // a system call (blocked on its full pipe, in a pause) or gone. A reader that is not
    // at rest after kReaderRestLimit runs on its own and is cancelled all the same.
    //
    // Where the system does not show threads, the reader's pipe (its select descriptor;
    // a backend that gives none reads in sane_read itself) tells as much as it can: its
    // first data shows that the reader has left its start behind, and a settling time
    // passes after the start and the frame's end.
    if (m_readersWatched)
    {
        if (!WaitForReaders(m_readers, kReaderRestLimit))
        {
            m_readers.clear();
        }
    }
    else if (m_frameHasReader)
    {
        if (m_readerFd >= 0)
        {
            pollfd ready{m_readerFd, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(kReaderStartLimit.count()));
        }
        const auto since = std::chrono::steady_clock::duration(Now() - m_readerBusySince.load());
        if (since < kReaderSettle)
        {
            std::this_thread::sleep_for(kReaderSettle - since);
        }
    }
    m_selectFd = -1;
    m_readerFd = -1;
    Sane().cancel(Handle(m_handle));
}

} // namespace dsm
