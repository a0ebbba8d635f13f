/*
 * Turns registry text into entries of the media table and back: a stored key is looked up in the
 * table on each call, and unknown text falls back to the default medium, so callers get a
 * reference into the static table that never dangles.
 */
#include "platform/media/VirtualMedia.h"

#include "platform/registry/Registry.h"

#include <strings.h>
#include <string>

namespace neroapi
{

const VirtualMedium* FindVirtualMedium(std::string_view key)
{
    for (const VirtualMedium& medium : kVirtualMedia)
    {
        const std::string_view name(medium.key);
        // Sizes are compared first, so "DVD" cannot match "DVD DL" as a mere prefix, and
        // strncasecmp stays within both texts.
        if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0)
            return &medium;
    }
    return nullptr;
}

const VirtualMedium& CurrentVirtualMedium()
{
    namespace registry = platform::registry;
    const auto value =
        registry::ReadString(registry::HKEY_LOCAL_MACHINE, kVirtualRecorderKey, kVirtualMediumValue);
    if (!value)
        return kDefaultVirtualMedium;
    const VirtualMedium* medium = FindVirtualMedium(*value);
    return medium ? *medium : kDefaultVirtualMedium;
}

std::optional<std::uint32_t> SetDiscBlocksLimit()
{
    namespace registry = platform::registry;
    const auto value = registry::ReadString(registry::HKEY_LOCAL_MACHINE, kVirtualRecorderKey,
                                            kSetDiscBlocksValue);
    // Ten characters reach at most 9,999,999,999, so the 64-bit sum below cannot overflow; leading
    // zeros count towards the ten.
    if (!value || value->empty() || value->size() > 10)
        return std::nullopt;
    std::uint64_t blocks = 0;
    for (const char c : *value)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        blocks = blocks * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still exceed the limit: "2147483648" is refused here.
    if (blocks == 0 || blocks > INT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(blocks);
}

bool SetVirtualMedium(const VirtualMedium& medium)
{
    namespace registry = platform::registry;
    return registry::WriteString(registry::HKEY_LOCAL_MACHINE, kVirtualRecorderKey,
                                 kVirtualMediumValue, medium.key);
}

} // namespace neroapi
