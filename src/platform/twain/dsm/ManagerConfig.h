// The manager's own configuration file: which source was chosen last, and how long a
// page may go without data. It lives in $XDG_CONFIG_HOME/ledgerly/twain-dsm.conf
// ($HOME/.config when the variable is unset or not an absolute path), one "key=value"
// a line:
//   default-source=<key>         the last chosen source ("image-files", "device:NAME")
//   default-source-name=<name>   the name the list showed for it
//   page-stall-seconds=<number>  how long a page may get no data before it is given up
//                                (60 when missing or not a positive number)
// A save keeps the other lines. A missing or unreadable file means "no choice yet" and
// the defaults. User-interface thread.
#pragma once

#include <chrono>
#include <string>

namespace dsm
{

std::string ConfigPath();
// The key of the last chosen source; empty when none was saved.
std::string LoadDefaultSourceKey();
// The name shown for the last chosen source; empty when none was saved.
std::string LoadDefaultSourceName();
// Replaces the file as a whole (platform::fs::ReplaceFileContent), keeping its other
// lines; false when it could not be written or a value holds a line break, and nothing
// of the attempt is left beside it.
bool SaveDefaultSource(const std::string& key, const std::string& name);
bool SaveDefaultSourceKey(const std::string& key);

inline constexpr std::chrono::milliseconds kDefaultPageStallLimit{60000};
// How long a page may get no data before the scan ends with a fault.
std::chrono::milliseconds PageStallLimit();

} // namespace dsm
