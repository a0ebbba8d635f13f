// The list of sources that MSG_USERSELECT shows (OK / Cancel). Object names:
// DsmTestDrive.h. User-interface thread; runs modally.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dsm
{

struct SourceChoices
{
    std::vector<std::string> names;
    int current = 0;        // the row to select
    bool searching = false; // still looking for scanners: the rows may grow
    std::string note;       // a word under the list (a remembered scanner not found)
};

// Shows the choices that `look` gives, and while they say that the search goes on,
// asks again every 50 ms and shows the new rows (keeping a row the person picked).
// Returns the chosen row of the last choices, or -1 for Cancel.
int ChooseFromList(const std::function<SourceChoices()>& look);

} // namespace dsm
