/*
 * Walks the list as views into the caller's string, copying nothing, and compares names exactly
 * once trailing blanks are gone from both sides.
 */
#include "burnui/DriveListText.h"

#include <string_view>

char FindDriveLetter(const std::string& driveList, const std::string& recorder)
{
    std::string_view wanted = recorder;
    while (!wanted.empty() && wanted.back() == ' ')
        wanted.remove_suffix(1);
    if (wanted.empty())
        return 0;
    std::string_view rest = driveList;
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The shortest line accepted is a letter, a blank and one name character, as in "D X".
        if (line.size() < 3 || line[1] != ' ')
            continue;
        std::string_view name = line.substr(2);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name == wanted)
            return line[0];
    }
    return 0;
}
