// The list of sources that MSG_USERSELECT shows (OK / Cancel). Object names:
// DsmTestDrive.h. User-interface thread; runs modally.
#pragma once

#include <string>
#include <vector>

namespace dsm
{

// Shows the names with `current` selected; returns the chosen row, or -1 for Cancel.
int ChooseFromList(const std::vector<std::string>& names, int current);

} // namespace dsm
