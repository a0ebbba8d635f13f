/*
 * Creates a uniquely named folder on construction and deletes it on destruction; the helpers in
 * between resolve names against its stored path. Failing to create or write throws, while a failed
 * removal is reported as a test failure, since a destructor must not throw.
 */
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testsupport
{
namespace
{

// Gives the owner every right on the folders below `root`, so that what a test made
// read-only (or unsearchable) can be removed.
void OpenForRemoval(const fs::path& root)
{
    std::error_code ignored;
    // The root comes first, as the iterator cannot list an unreadable folder.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
    {
        // Runs before increment descends, so the subfolder can be entered. Links are skipped
        // because permissions would change their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

} // namespace

TempFolder::TempFolder(const std::string& tag, Access access)
{
    const fs::path base = access == Access::Everyone ? fs::path("/tmp") : fs::temp_directory_path();
    std::string pattern = (base / ("ledgerly-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so the string then holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder below " + base.string());
    m_path = pattern;
    // mkdtemp gives the owner alone access; chmod ignores the umask.
    if (access == Access::Everyone)
        chmod(m_path.c_str(), 0777);
}

TempFolder::~TempFolder()
{
    OpenForRemoval(m_path);
    std::error_code error;
    fs::remove_all(m_path, error);
    if (error || fs::exists(fs::symlink_status(m_path)))
        ADD_FAILURE() << "could not remove " << m_path << ": " << error.message();
}

std::string TempFolder::operator/(const std::string& relative) const
{
    return (fs::path(m_path) / relative).string();
}

std::string TempFolder::Write(const std::string& relative, const std::string& content) const
{
    const fs::path path = fs::path(m_path) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Closing flushes, so late write errors show in the check below.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

std::string TempFolder::MakeFolder(const std::string& relative) const
{
    const fs::path path = fs::path(m_path) / relative;
    fs::create_directories(path);
    return path.string();
}

} // namespace testsupport
