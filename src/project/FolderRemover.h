// Removes a folder with everything in it, or a single file, asking before it deletes a
// read-only file.
//
// The walk never follows a symbolic link (a link is removed as an entry; what it points
// at is untouched), never enters a folder on another file system (it is left in place,
// as a kept entry), and opens every folder relative to its parent, so that a folder
// replaced by a link while the walk runs cannot lead it elsewhere. Entries of a folder
// are visited sorted by name.
//
// A file is read-only when its owner has no write permission. The question about it is
// asked through MessageBox (platform/ui/MessageBox.h), so it shows on the thread that
// the message-box presenter chooses, and tests answer it with the message-box hook.
//
// One remover is used by one thread at a time.
#pragma once

#include "platform/fs/DirectoryHandle.h"
#include "platform/ui/WinTypes.h"

#include <string>

class CFolderRemover
{
public:
    // The text and code of the error that ended the last removal ("No error" and 0
    // until one does; code 0 with the system's text for 0 after a Cancel).
    std::string m_strError = "No error";
    DWORD m_dwError = 0;
    // Ask before deleting a read-only file; when false such files are made writable and
    // deleted without a question.
    bool m_bAskReadOnly = true;
    // Something was left in place; once set it stays set for the remover's lifetime.
    bool m_bSkipped = false;

    // Removes the file or folder tree at `path`. True when the removal ran to its end
    // (entries the user chose to keep may remain) or was cancelled by the user (then
    // m_dwError is 0); false when an error stopped it, with its code and text in
    // m_dwError and m_strError. Never throws.
    bool Remove(const std::string& path);

    // Removes the file or folder tree at `path`; throws CFExeption* on the first error
    // (code 0 when the user cancelled). Entries deleted before the error stay deleted.
    // A path that does not exist throws ENOENT unless something was skipped earlier.
    void RemoveTree(const std::string& path);

    // 0 when the path does not exist, -1 when it cannot be examined for another reason,
    // 2 for a folder (a real one, not a link to one), 1 for anything else.
    int ClassifyPath(const std::string& path);

    // Appends the separator '/' unless the path already ends in one.
    static void EnsureTrailingSlash(std::string& path);

    // Makes a file deletable. False when its attributes cannot be read, or when the user
    // answers No to the read-only question (the file is to stay); true when it is not
    // read-only or was made writable. The question's text is the file's own name
    // followed by " is read olny. Do you want delete it?", caption "Warning", question
    // icon, Yes/No/Cancel. Cancel sets m_bSkipped and throws CFExeption* with code 0.
    bool PrepareForDelete(const std::string& file);

private:
    void RemoveEntry(const platform::fs::DirectoryHandle& parent, const std::string& name,
                     const std::string& path);
    bool PrepareForDeleteAt(const platform::fs::DirectoryHandle& parent, const std::string& name);
};
