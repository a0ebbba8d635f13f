// The program's resources as the ui layer finds them: dialog templates, the string
// table and the names of the pictures. The executable installs its table once at
// start-up (tests install it in their set-up); without one, nothing is found.
#pragma once

#include "platform/ui/DialogTemplate.h"

#include <string>

namespace ui
{

struct ResourceTable
{
    // The template with this id, or nullptr. The pointer stays valid for ever.
    const DialogTemplate* (*findDialog)(UINT id) = nullptr;
    // The string with this id; empty when there is none.
    std::string (*loadString)(UINT id) = nullptr;
    // The file or Qt resource path of the bitmap or icon with this id; empty when
    // there is none.
    std::string (*imagePath)(UINT id) = nullptr;
};

// Installs the table; the previous one is forgotten. Call before windows are made.
void SetResourceTable(const ResourceTable& table);

// Look-ups in the installed table. Any thread once the table is installed.
const DialogTemplate* FindDialogTemplate(UINT id);
std::string LoadResourceString(UINT id);
std::string ResourceImagePath(UINT id);

} // namespace ui
