// Writing a file so that the target never holds a partial result, the durable way of
// platform/fs/DurableFile.h with the library's error texts: write to a temporary file
// beside the target, then CommitTempFile flushes it, renames it over the target and
// flushes the folder. Any thread; the functions touch only the files they are given.
#pragma once

#include <string>

namespace neroapi
{

// Creates a new, empty, uniquely named file in the target's folder, named
// ".<target name>.tmp-<pid>-<number>", with mode 0666 before the umask (0644 under umask 022),
// which the target keeps after the rename. Returns its path; empty when it cannot be created (the
// last error says why).
std::string CreateTempBeside(const std::string& target);

// Flushes `temp`, renames it to `target` (replacing it) and flushes the folder. True
// when the target now holds the temporary file's data for good; on failure the
// temporary file is removed, the target is untouched (or, when only the folder could
// not be flushed, already replaced) and the last error says why.
bool CommitTempFile(const std::string& temp, const std::string& target);

// Removes a temporary file of a failed or aborted write (no error when it is gone).
void DiscardTempFile(const std::string& temp);

} // namespace neroapi
