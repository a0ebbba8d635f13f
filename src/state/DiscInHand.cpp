/*
 * Keeps one disc medium in the registry as three text values and works out the size a chart should
 * use for it. Reading takes the capacity as the sign that a medium is stored, while the type and
 * name may be missing. The chart size is computed from the medium passed in, without touching the
 * registry.
 */
#include "state/DiscInHand.h"

#include "platform/neroapi/NeroApi.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace
{

namespace registry = platform::registry;

constexpr std::string_view kKey = "SOFTWARE\\Ledgerly\\Disc In Hand";
constexpr std::string_view kName = "Medium";
constexpr std::string_view kCapacity = "Capacity";
constexpr std::string_view kMediaType = "Media Type";
constexpr std::uint32_t kCdMegabytes = 700;

// Accepts a value only when the whole text is a number that fits the type: "700 MB" stops at the
// space, before the end, and gives nothing.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view name)
{
    const auto text = registry::ReadString(registry::HKEY_LOCAL_MACHINE, kKey, name);
    if (!text)
        return std::nullopt;
    Number value{};
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<DiscMedium> ReadDiscInHand()
{
    const auto capacity = ReadNumber<std::uint64_t>(kCapacity);
    if (!capacity || *capacity == 0)
        return std::nullopt;
    DiscMedium medium;
    medium.capacityBytes = *capacity;
    // An unreadable type becomes 0, which has no CD bit, so the chart then uses the medium's own
    // capacity.
    medium.mediaType = ReadNumber<std::uint32_t>(kMediaType).value_or(0);
    medium.name = registry::ReadString(registry::HKEY_LOCAL_MACHINE, kKey, kName).value_or("");
    return medium;
}

bool WriteDiscInHand(const DiscMedium& medium)
{
    // The capacity last: a medium is read back only once its capacity is there.
    return registry::WriteString(registry::HKEY_LOCAL_MACHINE, kKey, kName, medium.name) &&
           registry::WriteString(registry::HKEY_LOCAL_MACHINE, kKey, kMediaType,
                                 std::to_string(medium.mediaType)) &&
           registry::WriteString(registry::HKEY_LOCAL_MACHINE, kKey, kCapacity,
                                 std::to_string(medium.capacityBytes));
}

std::uint32_t ChartMegabytes(const std::optional<DiscMedium>& medium)
{
    if (!medium)
        return kCdMegabytes;
    const std::uint64_t megabytes = medium->capacityBytes >> 20;
    // A CD of 703 megabytes is shown as 700, while one of 650 keeps its 650.
    if ((medium->mediaType & MEDIA_CD) != 0 && megabytes >= kCdMegabytes)
        return kCdMegabytes;
    // Clamped while still 64 bits wide, so the cast cannot wrap; a medium below one megabyte gives
    // 1.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(megabytes, 1, INT32_MAX));
}
