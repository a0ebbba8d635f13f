// Registry values: a small key store in an INI-style text file.
//
// The file holds sections named after a key's full path and lines "Name=Value":
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ahead\Shared]
//   NeroAPI=/opt/ledgerly
//
// Key paths and value names are compared without regard to case, as the registry
// does; blanks around a name and before a value are not part of them. Lines that are neither a section, a value nor blank are kept but ignored, so a
// missing, empty or garbled file simply reads as holding no values.
//
// The store's file is the one the environment variable LEDGERLY_REGISTRY names when it
// is set and not empty, else "registry.ini" in the program folder. Any thread may call
// these functions; two processes writing at once each leave a whole file (the last
// rename wins).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::registry
{

// The root key's name as it stands in section names.
inline constexpr std::string_view HKEY_LOCAL_MACHINE = "HKEY_LOCAL_MACHINE";

// The path of the store's file (which need not exist).
std::string StorePath();

// The value `name` of the key `root`\`subKey` (subKey with '\\' between its parts),
// or nothing when the file, the key or the value is missing.
std::optional<std::string> ReadString(std::string_view root, std::string_view subKey,
                                      std::string_view name);

// Sets the value, creating the key when needed, and replaces the store's file as a
// whole (platform::fs::ReplaceFileContent: a temporary file beside it, flushed, then
// renamed over it; a read-only file is not replaced). False when the file cannot be
// written, or when the name or value cannot be stored in a line (a line break, a NUL
// or, in the name, '='; in a key, ']').
bool WriteString(std::string_view root, std::string_view subKey, std::string_view name,
                 std::string_view value);

} // namespace platform::registry
