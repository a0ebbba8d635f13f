// Writing a file so that the target never holds a partial result: write to a temporary
// file beside the target, then CommitTempFile renames it over the target after one
// fsync. Any thread; the functions touch only the files they are given.
#pragma once

#include <string>

namespace neroapi
{

// Creates a new, empty, uniquely named file in the target's folder, named
// ".<target name>.XXXXXX.part", with mode 0666 before the umask (0644 under umask 022),
// which the target keeps after the rename. Returns its path; empty when it cannot be created (the
// last error says why).
std::string CreateTempBeside(const std::string& target);

// fsyncs `temp`, renames it to `target` (replacing it) and fsyncs the folder. True when
// the target now holds the temporary file's data; on failure the temporary file is
// removed, the target is untouched and the last error says why.
bool CommitTempFile(const std::string& temp, const std::string& target);

// Removes a temporary file of a failed or aborted write (no error when it is gone).
void DiscardTempFile(const std::string& temp);

} // namespace neroapi
