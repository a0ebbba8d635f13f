/*
 * Puts SANE's C interface behind a counted library and a device object that owns one open handle.
 * The library must be acquired before devices are listed or opened. Options are addressed by name
 * and looked up again on each call, so a descriptor that an earlier setting changed is read anew.
 * A scan runs through Start, GetParameters and Read until the end flag; Start and Read also note
 * when the backend's reader was last busy, and Cancel uses that time to choose its moment.
 */
#include "platform/twain/dsm/SaneDevice.h"

#include <sane/sane.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace dsm
{

namespace
{

// Guards the holder count together with sane_init and sane_exit, so that one thread cannot shut
// the library down while another is starting it.
std::mutex g_libraryMutex;

// See SaneDevice::Cancel.
constexpr std::chrono::milliseconds kReaderSettle{50};
// How long a cancel waits at most for a reader that has not started to send.
constexpr std::chrono::milliseconds kReaderStartLimit{2000};

// Steady-clock ticks as a plain integer; Cancel turns them back into a duration. Changes to the
// system time do not disturb the difference.
std::int64_t Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
int g_libraryHolders = 0;

SANE_Handle Handle(void* handle)
{
    return static_cast<SANE_Handle>(handle);
}

} // namespace

// The first holder starts the library and later ones only count, so each success needs one
// Release. A failed start leaves the count at 0, and the next call tries again.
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

void SaneLibrary::Release()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_libraryHolders > 0 && --g_libraryHolders == 0)
    {
        sane_exit();
    }
}

std::vector<SaneDeviceInfo> SaneLibrary::Devices()
{
    std::vector<SaneDeviceInfo> devices;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE and may
    // change with the next search, hence the copies. A failed search looks the same as one that
    // found nothing.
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

std::unique_ptr<SaneDevice> SaneDevice::Open(const std::string& name, DeviceFault& fault)
{
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.c_str(), &handle);
    fault = FaultFromSane(status, "sane_open");
    if (status != SANE_STATUS_GOOD || handle == nullptr)
    {
        // A good status with a null handle would otherwise return null without naming a fault.
        if (!fault.IsFault())
        {
            fault.kind = FaultKind::DeviceGone;
        }
        return nullptr;
    }
    return std::unique_ptr<SaneDevice>(new SaneDevice(handle));
}

SaneDevice::SaneDevice(void* handle) : m_handle(handle)
{
}

SaneDevice::~SaneDevice()
{
    // Must run before the last SaneLibrary::Release, because sane_exit ends the life of all
    // handles.
    sane_close(Handle(m_handle));
}

int SaneDevice::Find(const std::string& name) const
{
    // Starts at 1 because option 0 holds the number of options; a null descriptor marks the end.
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
    // Fixed-point words carry 16 fraction bits: 13926400 / 65536 = 212.5. Other types are taken as
    // whole numbers.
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
        // Word 0 is the count, so {3, 75, 150, 300} yields 75, 150 and 300.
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
    // SANE writes the whole option, not just one word, so the buffer covers its full size: a table
    // of 1024 bytes gets 257 words, of which only the first is returned.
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
    // The extra zero byte ends the text even if the backend fills the whole option.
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
    // Whole-number options get the nearest integer, 299.6 becoming 300. The backend may still
    // adjust the value, and info is not passed on; GetNumber tells what was really set.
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
    // A backend may read as many bytes as the option's size, so a short value is padded with
    // zeros: "Gray" in an option of size 32 is sent as 32 bytes.
    std::vector<char> text(std::max<std::size_t>(static_cast<std::size_t>(option->size), value.size() + 1), '\0');
    std::memcpy(text.data(), value.data(), value.size());
    SANE_Int info = 0;
    return FaultFromSane(sane_control_option(Handle(m_handle), index, SANE_ACTION_SET_VALUE, text.data(), &info),
                         "sane_control_option");
}

DeviceFault SaneDevice::Start()
{
    // Noted before the call, so that a Cancel from another thread during sane_start measures from
    // this start and not from an earlier frame.
    m_readerBusySince = Now();
    return FaultFromSane(sane_start(Handle(m_handle)), "sane_start");
}

DeviceFault SaneDevice::GetParameters(FrameParameters& parameters) const
{
    SANE_Parameters p{};
    const SANE_Status status = sane_get_parameters(Handle(m_handle), &p);
    // On failure the caller's parameters stay as they were. The three single-colour frame types
    // all become SeparateChannel, and a line count of -1, meaning unknown, is passed on as it is.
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
    // A good status may still bring 0 bytes, so callers must go by end, not by got, to see that
    // the frame is over.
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
    // Held through the waits, so a second Cancel queues behind the first.
    std::lock_guard lock(m_cancelMutex);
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
        // Takes no data from the pipe and returns early on data or hang-up. The result is ignored:
        // after 2 seconds of silence the cancel goes ahead anyway.
        poll(&ready, 1, static_cast<int>(kReaderStartLimit.count()));
    }
    // Read after the poll, so time spent there counts towards settling: 20 ms after the last mark
    // leaves 30 ms to sleep, 400 ms leaves none.
    const auto since = std::chrono::steady_clock::duration(Now() - m_readerBusySince.load());
    if (since < kReaderSettle)
    {
        std::this_thread::sleep_for(kReaderSettle - since);
    }
    sane_cancel(Handle(m_handle));
}

} // namespace dsm
