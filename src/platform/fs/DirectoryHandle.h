// An open folder through which its entries are examined, opened and removed by name,
// so that a walk over a tree never follows a symbolic link and never leaves the file
// system it started on, even when the tree changes while it is walked: a folder
// swapped for a link between two steps is seen as a link and is not entered.
//
// A handle belongs to one thread at a time. Failures set the thread's error code of
// FileOps.h (GetLastError()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fs
{

class DirectoryHandle
{
public:
    // What an entry is, examined without following links.
    enum class Kind
    {
        Missing,    // no such entry (ENOENT, ENOTDIR)
        Unreadable, // it cannot be examined
        Folder,     // a real folder (never a link to one)
        Other,      // a file, a link, or anything else that is removed with unlink
    };

    DirectoryHandle() = default;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    ~DirectoryHandle();

    // Opens a folder by path; links in the path are followed, as the path was given by
    // the caller. Only what is reached from here through OpenChild is never a link.
    // Check IsOpen().
    static DirectoryHandle Open(const std::string& path);

    // Opens the entry `name` of this folder when it is a real folder on the same file
    // system (EXDEV otherwise, ENOTDIR or ELOOP for a file or a link).
    DirectoryHandle OpenChild(const std::string& name) const;

    bool IsOpen() const { return m_fd >= 0; }

    // The device number of the folder's file system.
    std::uint64_t Device() const { return m_device; }

    // The entries' names, without "." and "..", sorted by name. Empty on failure (check
    // GetLastError() against a previous value of 0 when that matters).
    std::vector<std::string> List() const;

    Kind Classify(const std::string& name) const;

    // True when the entry is a file whose owner has no write permission.
    bool IsReadOnly(const std::string& name) const;

    // Gives the owner write permission on a file entry; links are refused.
    bool MakeWritable(const std::string& name) const;

    // Removes a non-folder entry (a link itself, never its target).
    bool Unlink(const std::string& name) const;

    // Removes an empty folder entry.
    bool RemoveFolder(const std::string& name) const;

private:
    explicit DirectoryHandle(int fd);

    int m_fd = -1;
    std::uint64_t m_device = 0;
};

} // namespace platform::fs
