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

bool SetVirtualMedium(const VirtualMedium& medium)
{
    namespace registry = platform::registry;
    return registry::WriteString(registry::HKEY_LOCAL_MACHINE, kVirtualRecorderKey,
                                 kVirtualMediumValue, medium.key);
}

} // namespace neroapi
