/*
 * Forwards each look-up to a function pointer in one process-wide table, and gives nullptr or an
 * empty string while that pointer is null.
 */
#include "platform/ui/Resources.h"

namespace ui
{
namespace
{

ResourceTable& Installed()
{
    static ResourceTable table;
    return table;
}

} // namespace

void SetResourceTable(const ResourceTable& table)
{
    // The assignment takes no lock, so no look-up may run during it.
    Installed() = table;
}

const DialogTemplate* FindDialogTemplate(UINT id)
{
    const auto find = Installed().findDialog;
    return find ? find(id) : nullptr;
}

std::string LoadResourceString(UINT id)
{
    const auto load = Installed().loadString;
    return load ? load(id) : std::string();
}

std::string ResourceImagePath(UINT id)
{
    const auto path = Installed().imagePath;
    return path ? path(id) : std::string();
}

} // namespace ui
