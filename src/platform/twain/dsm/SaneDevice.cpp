#include "platform/twain/dsm/SaneDevice.h"

#include <sane/sane.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace dsm
{

namespace
{

std::mutex g_libraryMutex;
std::condition_variable g_libraryIdle;

// See SaneDevice::Cancel.
constexpr std::chrono::milliseconds kReaderSettle{50};
// How long a cancel waits at most for a reader that has not started to send.
constexpr std::chrono::milliseconds kReaderStartLimit{2000};

std::int64_t Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
int g_libraryHolders = 0;

constexpr int kSanePort = 6566;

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

} // namespace

bool SaneLibrary::Acquire()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_libraryHolders == 0)
    {
        SANE_Int version = 0;
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
        {
            return false;
        }
    }
    ++g_libraryHolders;
    return true;
}

bool SaneLibrary::AcquireAfresh(std::chrono::milliseconds limit)
{
    {
        std::unique_lock lock(g_libraryMutex);
        g_libraryIdle.wait_for(lock, limit, [] { return g_libraryHolders == 0; });
    }
    return Acquire();
}

void SaneLibrary::Release()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_libraryHolders > 0 && --g_libraryHolders == 0)
    {
        sane_exit();
        g_libraryIdle.notify_all();
    }
}

std::vector<SaneDeviceInfo> SaneLibrary::Devices()
{
    std::vector<SaneDeviceInfo> devices;
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
    {
        return devices;
    }
    for (const SANE_Device** device = list; *device != nullptr; ++device)
    {
        devices.push_back({(*device)->name ? (*device)->name : "",
                           (*device)->vendor ? (*device)->vendor : "",
                           (*device)->model ? (*device)->model : ""});
    }
    return devices;
}

void SaneLibrary::KeepLoaded()
{
    static const bool kept = [] {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&SaneLibrary::KeepLoaded), &self) != 0 && self.dli_fname != nullptr)
        {
            dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
        }
        dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    static_cast<void>(kept);
}

std::shared_ptr<SaneDevice> SaneDevice::Open(const std::string& name, DeviceFault& fault)
{
    if (!SaneLibrary::Acquire())
    {
        fault = DeviceFault{FaultKind::DeviceGone, "sane_init failed"};
        return nullptr;
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.c_str(), &handle);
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

SaneDevice::SaneDevice(void* handle, const std::string& name) : m_handle(handle), m_serverAddresses(ServerAddresses(name))
{
}

SaneDevice::~SaneDevice()
{
    if (!ConnectionLost())
    {
        sane_close(Handle(m_handle));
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
        if (fd <= 2 || fd == dirfd(fds) || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        {
            continue;
        }
        int port = 0;
        const std::string address = AddressBytes(peer, port);
        if (port != kSanePort ||
            std::find(m_serverAddresses.begin(), m_serverAddresses.end(), address) == m_serverAddresses.end())
        {
            continue;
        }
        connected = true;
        pollfd state{fd, POLLIN | POLLRDHUP, 0};
        char byte = 0;
        if (poll(&state, 1, 0) > 0 &&
            ((state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0))
        {
            lost = true;
        }
    }
    closedir(fds);
    // No connection at all: the backend closed it after an error.
    return lost || !connected;
}

int SaneDevice::Find(const std::string& name) const
{
    for (SANE_Int i = 1;; ++i)
    {
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(Handle(m_handle), i);
        if (option == nullptr)
        {
            return -1;
        }
        if (option->name != nullptr && name == option->name)
        {
            return i;
        }
    }
}

std::optional<OptionInfo> SaneDevice::Option(const std::string& name) const
{
    const int index = Find(name);
    if (index < 0)
    {
        return std::nullopt;
    }
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(Handle(m_handle), index);
    OptionInfo info;
    switch (option->type)
    {
    case SANE_TYPE_BOOL: info.type = OptionType::Bool; break;
    case SANE_TYPE_INT: info.type = OptionType::Int; break;
    case SANE_TYPE_FIXED: info.type = OptionType::Fixed; break;
    case SANE_TYPE_STRING: info.type = OptionType::String; break;
    default: info.type = OptionType::Other; break;
    }
    info.millimetres = option->unit == SANE_UNIT_MM;
    info.active = SANE_OPTION_IS_ACTIVE(option->cap);
    info.settable = SANE_OPTION_IS_SETTABLE(option->cap);
    const bool fixed = option->type == SANE_TYPE_FIXED;
    auto number = [fixed](SANE_Word word) { return fixed ? SANE_UNFIX(word) : static_cast<double>(word); };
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
    const int index = Find(name);
    if (index < 0)
    {
        return std::nullopt;
    }
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(Handle(m_handle), index);
    if (option->size < static_cast<SANE_Int>(sizeof(SANE_Word)) ||
        (option->type != SANE_TYPE_INT && option->type != SANE_TYPE_FIXED && option->type != SANE_TYPE_BOOL))
    {
        return std::nullopt;
    }
    // Array options give their first value.
    std::vector<SANE_Word> words(static_cast<std::size_t>(option->size) / sizeof(SANE_Word) + 1);
    if (sane_control_option(Handle(m_handle), index, SANE_ACTION_GET_VALUE, words.data(), nullptr) !=
        SANE_STATUS_GOOD)
    {
        return std::nullopt;
    }
    return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : static_cast<double>(words[0]);
}

std::optional<std::string> SaneDevice::GetString(const std::string& name) const
{
    const int index = Find(name);
    if (index < 0)
    {
        return std::nullopt;
    }
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(Handle(m_handle), index);
    if (option->type != SANE_TYPE_STRING || option->size <= 0)
    {
        return std::nullopt;
    }
    std::vector<char> text(static_cast<std::size_t>(option->size) + 1, '\0');
    if (sane_control_option(Handle(m_handle), index, SANE_ACTION_GET_VALUE, text.data(), nullptr) !=
        SANE_STATUS_GOOD)
    {
        return std::nullopt;
    }
    return std::string(text.data());
}

DeviceFault SaneDevice::SetNumber(const std::string& name, double value)
{
    const int index = Find(name);
    if (index < 0)
    {
        return FaultFromSane(SANE_STATUS_UNSUPPORTED, "sane_control_option");
    }
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(Handle(m_handle), index);
    SANE_Word word = option->type == SANE_TYPE_FIXED ? SANE_FIX(value)
                                                      : static_cast<SANE_Word>(std::lround(value));
    SANE_Int info = 0;
    return FaultFromSane(sane_control_option(Handle(m_handle), index, SANE_ACTION_SET_VALUE, &word, &info),
                         "sane_control_option");
}

DeviceFault SaneDevice::SetString(const std::string& name, const std::string& value)
{
    const int index = Find(name);
    if (index < 0)
    {
        return FaultFromSane(SANE_STATUS_UNSUPPORTED, "sane_control_option");
    }
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(Handle(m_handle), index);
    std::vector<char> text(std::max<std::size_t>(static_cast<std::size_t>(option->size), value.size() + 1), '\0');
    std::memcpy(text.data(), value.data(), value.size());
    SANE_Int info = 0;
    return FaultFromSane(sane_control_option(Handle(m_handle), index, SANE_ACTION_SET_VALUE, text.data(), &info),
                         "sane_control_option");
}

DeviceFault SaneDevice::Start()
{
    m_readerBusySince = Now();
    m_selectFd = -1;
    if (ConnectionLost())
    {
        return DeviceFault{FaultKind::DeviceGone, "sane_start: the connection to the scanner's server was closed"};
    }
    const SANE_Status status = sane_start(Handle(m_handle));
    if (status == SANE_STATUS_GOOD)
    {
        // A read that waits inside the backend cannot be given up; where the backend
        // lets it, reads return at once and the worker waits on the descriptor.
        sane_set_io_mode(Handle(m_handle), SANE_TRUE);
        SANE_Int fd = -1;
        if (sane_get_select_fd(Handle(m_handle), &fd) == SANE_STATUS_GOOD && fd >= 0)
        {
            m_selectFd = fd;
        }
    }
    return FaultFromSane(status, "sane_start");
}

DeviceFault SaneDevice::GetParameters(FrameParameters& parameters) const
{
    SANE_Parameters p{};
    const SANE_Status status = sane_get_parameters(Handle(m_handle), &p);
    if (status == SANE_STATUS_GOOD)
    {
        parameters.format = p.format == SANE_FRAME_GRAY  ? FrameParameters::Format::Gray
                            : p.format == SANE_FRAME_RGB ? FrameParameters::Format::Rgb
                                                         : FrameParameters::Format::SeparateChannel;
        parameters.lastFrame = p.last_frame == SANE_TRUE;
        parameters.bytesPerLine = p.bytes_per_line;
        parameters.pixelsPerLine = p.pixels_per_line;
        parameters.lines = p.lines;
        parameters.depth = p.depth;
    }
    return FaultFromSane(status, "sane_get_parameters");
}

DeviceFault SaneDevice::Read(std::uint8_t* buffer, int capacity, int& got, bool& end)
{
    SANE_Int length = 0;
    const SANE_Status status = sane_read(Handle(m_handle), buffer, capacity, &length);
    got = status == SANE_STATUS_GOOD ? length : 0;
    end = status == SANE_STATUS_EOF;
    if (end)
    {
        m_readerBusySince = Now();
    }
    return FaultFromSane(status, "sane_read");
}

void SaneDevice::Cancel()
{
    std::lock_guard lock(m_cancelMutex);
    if (ConnectionLost())
    {
        return;
    }
    // Quirk of backends built on sanei_thread (the test backend among them): sane_cancel
    // kills the reader thread asynchronously, and a reader killed while it allocates its
    // buffer (just after sane_start) or frees it (just after the frame's end) leaves the
    // heap locked, so that a later thread hangs in free. Cancel only once the reader has
    // settled: blocked on its pipe, or gone. On a busy machine the reader may not even
    // have run yet when the settling time is over; where the backend offers its pipe, the
    // first data in it shows that the reader has left its start behind.
    SANE_Int pipe = -1;
    if (sane_get_select_fd(Handle(m_handle), &pipe) == SANE_STATUS_GOOD && pipe >= 0)
    {
        pollfd ready{pipe, POLLIN, 0};
        poll(&ready, 1, static_cast<int>(kReaderStartLimit.count()));
    }
    const auto since = std::chrono::steady_clock::duration(Now() - m_readerBusySince.load());
    if (since < kReaderSettle)
    {
        std::this_thread::sleep_for(kReaderSettle - since);
    }
    sane_cancel(Handle(m_handle));
}

} // namespace dsm
