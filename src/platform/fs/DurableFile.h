// The one way files are written so that a crash or a power cut never leaves part of
// one under its name: the content goes into a temporary file beside the target, which
// is flushed to the disk and then renamed over the target (or moved in without
// replacing anything); the folder is flushed after, so that the new name lasts too.
//
// Temporary files are named "<stem>.tmp-<pid>-<number>": the stem is normally the
// target's path (the conversion hides its document's as ".NAME"), the pid the writing
// process's. A file of that form whose process no longer runs is a leftover of a
// killed write and is removed by the sweeps below; one whose process runs is in the
// middle of a write and is left alone.
//
// Every function may be called from any thread. A function that fails sets errno and
// the thread's error code of FileOps.h (GetLastError()) and answers false (or -1).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::fs
{

// The folder of a path ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path);

// Creates a new, empty file "<stem>.tmp-<pid>-<number>" for writing (mode 0666 before
// the umask), never one that is there already; its name goes to `temporary`. Returns
// its descriptor, or -1.
int CreateTemporaryBeside(const std::string& stem, std::string& temporary);

// Flushes a file's data to the disk (fsync).
bool SyncFile(const std::string& path);

// Flushes a folder's entries to the disk, so that names made or renamed in it last. A
// file system that cannot flush a folder (EINVAL) counts as done.
bool SyncFolder(const std::string& folder);

// Puts a complete temporary file in place: flushes it, renames it over `target` and
// flushes the target's folder. When the flush of the file or the rename fails, the
// temporary file is removed and `target` is untouched. When only the folder's flush
// fails, `target` already holds the new file but its name may not last a power cut:
// the answer is false then too.
bool CommitTemporary(const std::string& temporary, const std::string& target);

// Moves `from` to `to` unless `to` exists (false with EEXIST then; `from` stays), and
// flushes the folders. A file system that cannot rename without replacing gets
// MoveByLink.
bool MoveWithoutReplacing(const std::string& from, const std::string& to);

// The move without replacing, for file systems without RENAME_NOREPLACE: a second name
// made with link (which fails on an existing name as well), then the first removed. A
// file system without hard links gets the name reserved by an exclusive create and the
// file renamed over the reservation. Not atomic against a crash (both names may be
// left, or, without hard links, an empty target), but never replaces another file.
bool MoveByLink(const std::string& from, const std::string& to);

// Writes `content` to a temporary file beside `path` and commits it over `path`, so
// that `path` holds either its old content or the whole new one, whatever happens
// during the write. When `path` is a regular file that is read-only (its owner has no
// write permission) or that this process may not write, nothing is written and the
// answer is false with EACCES, as an open for writing would refuse it. A replaced
// regular file's mode (and, where the system allows, its owner and group) pass to the
// new file; otherwise the new file gets mode 0666 before the umask. A symbolic link at
// `path` is replaced itself, never written through. False when anything fails; the
// temporary file is then removed.
bool ReplaceFileContent(const std::string& path, const std::string& content);

// The process that writes the temporary file `name` (a file name, or a path), or
// nothing when the name is no temporary name.
std::optional<pid_t> TemporaryWriter(std::string_view name);

// True when `name` is a temporary name whose process still runs (this one included).
bool IsLiveTemporary(std::string_view name);

// The sweep: removes from `folder` (and, with `below`, from every folder under it,
// without following links or leaving the file system) the regular files with a
// temporary name whose process no longer runs. Returns the removed files' paths.
// Failures are ignored.
std::vector<std::string> RemoveDeadTemporaries(const std::string& folder, bool below = false);

// The sweep for one stem: removes the leftovers "<stem>.tmp-<pid>-<number>" of
// processes that no longer run, beside `stem`.
void RemoveLeftoverTemporaries(const std::string& stem);

} // namespace platform::fs
