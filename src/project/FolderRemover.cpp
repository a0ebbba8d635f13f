/*
 * Deletes a tree depth first through open directory handles. Remove calls RemoveTree and turns a
 * thrown CFExeption into the stored text and code; RemoveTree opens the parent folder and hands
 * over to RemoveEntry, which empties a folder before removing it. All of them share m_bSkipped:
 * once an entry has been left in place, a folder that cannot be removed no longer counts as an
 * error.
 */
#include "project/FolderRemover.h"

#include "platform/fs/FileOps.h"
#include "platform/ui/MessageBox.h"
#include "project/FExeption.h"

#include <cerrno>
#include <string_view>

using platform::fs::DirectoryHandle;

namespace
{

// The path's last component and the folder before it ("." when it has none).
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    // Trailing slashes go first, but a lone "/" is kept: "/a/b//" gives "/a" and "b", "x" gives
    // "." and "x", and "/" gives "/" with an empty name, which callers must check for.
    std::string_view rest(path);
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    const auto slash = rest.find_last_of('/');
    if (slash == std::string_view::npos)
    {
        folder = ".";
        name.assign(rest.begin(), rest.end());
        return;
    }
    folder = slash == 0 ? std::string("/") : std::string(rest.substr(0, slash));
    name = std::string(rest.substr(slash + 1));
}

} // namespace

bool CFolderRemover::Remove(const std::string& path)
{
    try
    {
        RemoveTree(path);
        return true;
    }
    catch (CFExeption* e)
    {
        // The exception was thrown as a pointer, so its fields are copied out before it is deleted
        // here.
        m_strError = e->m_strMessage;
        m_dwError = e->m_dwError;
        delete e;
        return m_dwError == 0;
    }
}

void CFolderRemover::RemoveTree(const std::string& path)
{
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    // An empty path names nothing; "/" has no parent to remove it from.
    if (name.empty())
    {
        if (m_bSkipped)
            return;
        throw new CFExeption(path.empty() ? ENOENT : EBUSY);
    }
    const DirectoryHandle parent = DirectoryHandle::Open(folder);
    if (!parent.IsOpen())
    {
        // Nothing can be enumerated or removed below a folder that cannot be opened.
        if (m_bSkipped)
            return;
        throw new CFExeption(platform::fs::GetLastError());
    }
    RemoveEntry(parent, name, path);
}

void CFolderRemover::RemoveEntry(const DirectoryHandle& parent, const std::string& name,
                                 const std::string& path)
{
    // Missing and unreadable entries match neither branch below and reach RemoveFolder, whose
    // failure supplies the error code to throw.
    const DirectoryHandle::Kind kind = parent.Classify(name);
    if (kind == DirectoryHandle::Kind::Other)
    {
        // Any false result, not only the user's No, counts as a kept entry, and the walk goes on
        // with the next one.
        if (!PrepareForDeleteAt(parent, name))
        {
            m_bSkipped = true;
            return;
        }
        if (!parent.Unlink(name))
            throw new CFExeption(platform::fs::GetLastError());
        return;
    }

    if (kind == DirectoryHandle::Kind::Folder)
    {
        const DirectoryHandle folder = parent.OpenChild(name);
        if (!folder.IsOpen() && platform::fs::GetLastError() == EXDEV)
        {
            // Another file system mounted here is not part of the tree: leave it.
            m_bSkipped = true;
            return;
        }
        // A folder that cannot be opened (or was replaced by a link since it was
        // examined) has nothing to enumerate; removing it below reports why.
        if (folder.IsOpen())
        {
            std::string prefix = path;
            EnsureTrailingSlash(prefix);
            for (const std::string& entry : folder.List())
                RemoveEntry(folder, entry, prefix + entry);
        }
    }

    if (parent.RemoveFolder(name))
        return;
    // A kept entry leaves the folders above it non-empty, so their removal is bound to fail:
    // keeping a/b/c also leaves b and a, without an error.
    if (m_bSkipped)
        return;
    throw new CFExeption(platform::fs::GetLastError());
}

int CFolderRemover::ClassifyPath(const std::string& path)
{
    const std::uint32_t attributes = platform::fs::GetFileAttributes(path);
    if (attributes == platform::fs::INVALID_FILE_ATTRIBUTES)
    {
        // ENOTDIR means that a component before the last is not a folder, so nothing can exist at
        // the path. Other errors, such as a denied search permission, leave the question open and
        // give -1.
        const auto error = platform::fs::GetLastError();
        return error == ENOENT || error == ENOTDIR ? 0 : -1;
    }
    return (attributes & platform::fs::FILE_ATTRIBUTE_DIRECTORY) != 0 ? 2 : 1;
}

void CFolderRemover::EnsureTrailingSlash(std::string& path)
{
    // An empty path becomes "/", the root, so callers that append a name must rule out an empty
    // path first.
    if (path.empty() || path.back() != '/')
        path += '/';
}

bool CFolderRemover::PrepareForDelete(const std::string& file)
{
    std::string folder;
    std::string name;
    SplitPath(file, folder, name);
    const DirectoryHandle parent = DirectoryHandle::Open(folder);
    if (!parent.IsOpen() || name.empty())
        return false;
    // From here a single file takes the same read-only check and question as a file met in the
    // tree walk.
    return PrepareForDeleteAt(parent, name);
}

bool CFolderRemover::PrepareForDeleteAt(const DirectoryHandle& parent, const std::string& name)
{
    const DirectoryHandle::Kind kind = parent.Classify(name);
    if (kind == DirectoryHandle::Kind::Missing || kind == DirectoryHandle::Kind::Unreadable)
        return false;
    if (!parent.IsReadOnly(name))
        return true;
    if (!m_bAskReadOnly)
        return parent.MakeWritable(name);

    const int answer = MessageBox(nullptr, name + " is read olny. Do you want delete it?",
                                  "Warning", MB_ICONQUESTION | MB_YESNOCANCEL);
    if (answer == IDYES)
        return parent.MakeWritable(name);
    if (answer == IDNO)
        return false;
    // Any answer but Yes or No ends here. The throw leaves every RemoveEntry level at once, and
    // Remove recognises code 0 as a cancel.
    m_bSkipped = true;
    throw new CFExeption(0);
}
