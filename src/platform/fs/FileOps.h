// Single file-system steps: delete a file or an empty folder, read and reset
// attributes, create a folder, and the system's text for an error code.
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

} // namespace platform::fs
