#include "burn/FileSpecFinder.h"

#include <algorithm>
#include <cerrno>

namespace
{

bool IsDirectoryEntry(const platform::fs::FindData& entry)
{
    return (entry.attributes & platform::fs::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

} // namespace

CFileSpecFinder::CFileSpecFinder(const std::string& specification)
{
    const std::size_t slash = specification.rfind('/');
    std::string folder;
    if (slash == std::string::npos)
    {
        m_strWildcard = specification;
        folder = ".";
    }
    else
    {
        m_strWildcard = specification.substr(slash + 1);
        folder = specification.substr(0, slash);
        // "/name" lies in the root folder, whose own name is empty.
        if (folder.empty())
            folder = "/";
    }

    // The folder is read once: its files are the entries that match the wildcard, its
    // subfolders all of its folders. Without a wildcard both are the one named entry.
    const bool wildcard = HasWildcard(m_strWildcard);
    std::string pattern = specification;
    if (wildcard)
        pattern = folder == "/" ? "/*" : folder + "/*";
    const std::string filePattern = wildcard ? m_strWildcard : std::string("*");
    if (!wildcard)
        m_strWildcard = "*";

    std::vector<platform::fs::LeftOutLink> links;
    if (!platform::fs::FindAllFiles(pattern, m_entries, &links) && errno != ENOENT)
        m_nError = errno;
    const bool everyName = filePattern == "*";
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        if (IsDirectoryEntry(m_entries[i]))
            m_directories.push_back(i);
        else if (everyName || platform::fs::MatchesWildcard(filePattern, m_entries[i].name))
            m_files.push_back(i);
    }
    // Every subfolder is taken whatever the wildcard, so a link to a folder is left out
    // whatever its name; other links only when their names match.
    for (platform::fs::LeftOutLink& link : links)
        if (link.why == platform::fs::LinkLeftOut::ToFolder || everyName ||
            platform::fs::MatchesWildcard(filePattern, link.name))
            m_leftOutLinks.push_back(std::move(link));
    if (IsValid())
        m_nError = 0;
}

CFileSpecFinder::~CFileSpecFinder() = default;

void CFileSpecFinder::FindNext()
{
    if (m_nextFile < m_files.size())
        ++m_nextFile;
    else if (m_nextDirectory < m_directories.size())
        ++m_nextDirectory;
}
