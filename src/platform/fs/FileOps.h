// Single file-system steps: delete a file or an empty folder, read and reset
// attributes, create a folder, replace a file, and the system's text for an error code.
//
// Every function may be called from any thread. A function that fails leaves the
// platform's error code (errno) for the calling thread in GetLastError(); a function
// that succeeds leaves it unchanged.
#pragma once

#include "platform/fs/FileSearch.h"

#include <cstdint>
#include <string>

namespace platform::fs
{

// GetFileAttributes' answer when the path cannot be examined.
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The error code of this thread's last failed step (an errno value; 0 if none failed).
std::uint32_t GetLastError();

// Sets this thread's error code (for adapters that fail with an errno of their own).
void SetLastError(std::uint32_t code);

// The system's message text for an error code (strerror), e.g. "Permission denied";
// "Success" for 0.
std::string ErrorText(std::uint32_t code);

// Deletes a file (or a symbolic link itself, never its target). Not a folder.
bool DeleteFile(const std::string& path);

// Removes an empty folder.
bool RemoveDirectory(const std::string& path);

// Creates a folder with mode 0777 before the umask. False when it exists already
// (error EEXIST) or cannot be made.
bool CreateDirectory(const std::string& path);

// The FILE_ATTRIBUTE_* bits of FileSearch.h for the path itself (a symbolic link is
// examined as the link, and is never a directory), or INVALID_FILE_ATTRIBUTES with
// GetLastError() set (ENOENT or ENOTDIR when the path does not exist).
std::uint32_t GetFileAttributes(const std::string& path);

// Makes a file "normal": gives its owner write permission back. Symbolic links are
// refused (ELOOP) rather than followed.
bool SetFileAttributesNormal(const std::string& path);

// Renames `from` to `to` unless `to` exists, so that nothing there is ever replaced:
// false with errno set (EEXIST when `to` exists; `from` stays). On a file system without
// an exclusive rename, a second name is made and the first one removed.
bool MoveWithoutReplacing(const std::string& from, const std::string& to);

// Creates a new, empty file "<path>.tmp-<pid>-<number>" for writing (mode 0666 before
// the umask), never one that is there already; its name goes to `temporary`. Returns
// its descriptor, or -1 with errno set. RemoveLeftoverTemporaries(path) takes such
// files away once their process has ended.
int CreateTemporaryBeside(const std::string& path, std::string& temporary);

// Writes `content` to a new file "<path>.tmp-<pid>-<number>" beside `path` and renames
// it over `path`, so that `path` holds either its old content or the whole new one,
// whatever happens during the write. The data is flushed to the disk before the rename.
// When `path` is a regular file that is read-only (its owner has no write permission)
// or that this process may not write, nothing is written and the answer is false with
// EACCES, as an open for writing would refuse it. A replaced regular file's mode (and,
// where the system allows, its owner and group) pass to the new file; otherwise the new
// file gets mode 0666 before the umask. A symbolic link at `path` is replaced itself,
// never written through. False when anything fails; the temporary file is then removed.
bool ReplaceFileContent(const std::string& path, const std::string& content);

// Removes the temporary files that CreateTemporaryBeside(path) (ReplaceFileContent
// among others) left behind when their process was killed during the write: regular
// files "<path>.tmp-<pid>-<number>" whose process no longer runs. Those of a running
// process (this one included), which may be in the middle of a write, are kept.
// Failures are ignored.
void RemoveLeftoverTemporaries(const std::string& path);

} // namespace platform::fs
