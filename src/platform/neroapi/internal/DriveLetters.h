// Drive letters of the optical drives: by the device's own number, so that a drive keeps
// its letter whatever the scan order. Header-only so that tests check the rule itself.
// Any thread.
#pragma once

#include <string_view>

namespace neroapi
{

// The virtual recorder's letter, which no optical drive gets.
inline constexpr char kVirtualRecorderLetter = 'V';

// /dev/sr0 is 'D', /dev/sr1 'E', ..., 'V' skipped; 0 when the address is no /dev/srN or
// its letter would run past 'Z'.
constexpr char DriveLetterFor(std::string_view address)
{
    constexpr std::string_view prefix = "/dev/sr";
    if (address.substr(0, prefix.size()) != prefix || address.size() == prefix.size() ||
        address.size() > prefix.size() + 2)
        return 0;
    int number = 0;
    for (const char c : address.substr(prefix.size()))
    {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    int letter = 'D' + number;
    if (letter >= kVirtualRecorderLetter)
        ++letter;
    return letter > 'Z' ? 0 : static_cast<char>(letter);
}

} // namespace neroapi
