// The manager's own configuration file: which source was chosen last. It lives in
// $XDG_CONFIG_HOME/ledgerly/twain-dsm.conf ($HOME/.config when the variable is unset
// or not an absolute path). One line "default-source=<key>"; unknown lines are kept
// out. A missing or unreadable file means "no choice yet". User-interface thread.
#pragma once

#include <string>

namespace dsm
{

std::string ConfigPath();
// The key of the last chosen source; empty when none was saved.
std::string LoadDefaultSourceKey();
// Replaces the file as a whole (platform::fs::ReplaceFileContent); false when it could not
// be written, and nothing of the attempt is left beside it.
bool SaveDefaultSourceKey(const std::string& key);

} // namespace dsm
