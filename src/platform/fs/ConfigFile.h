// The program's settings files: $XDG_CONFIG_HOME/ledgerly/<name> ($HOME/.config when
// the variable is unset or not an absolute path), one "key=value" a line. A save keeps
// the file's other lines and replaces the file as a whole (platform/fs/DurableFile.h). A missing or unreadable file reads as
// holding no values. Any thread; two savers at once each leave a whole file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::fs
{

using ConfigValues = std::vector<std::pair<std::string, std::string>>;

// The path of the settings file `name` (which need not exist).
std::string ConfigFilePath(const std::string& name);

// The value of `key` in the file at `path`; empty when it is missing.
std::string ConfigValue(const std::string& path, const std::string& key);

// Sets each key to its value; false when the file could not be written or a value
// holds a line break (nothing is changed then).
bool SaveConfigValues(const std::string& path, const ConfigValues& values);

} // namespace platform::fs
