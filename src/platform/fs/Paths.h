// Where the program is, where it works and where its temporary files go.
#pragma once

#include <string>

namespace platform::fs
{

// The running executable's full path (/proc/self/exe); empty when it cannot be read.
// Any thread.
std::string ModulePath();

// The program folder: the executable's path up to its last separator, without the
// separator. Any thread.
std::string ProgramFolder();

// The user's private temporary folder, "$TMPDIR/ledgerly-UID/" (/tmp when TMPDIR is
// unset), with its trailing separator. Created with mode 0700 when missing. Returns
// an empty string when it cannot be created, or when it is a symbolic link, not a
// folder, or owned by another user. Any thread.
std::string TempPath();

// The process's working folder, without a trailing separator; empty on failure.
std::string CurrentDirectory();

// Changes the working folder; false on failure.
bool SetCurrentDirectory(const std::string& path);

} // namespace platform::fs
