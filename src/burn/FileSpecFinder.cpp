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

    std::string directoryPattern;
    if (HasWildcard(m_strWildcard))
    {
        directoryPattern = folder == "/" ? "/*" : folder + "/*";
    }
    else
    {
        m_strWildcard = "*";
        directoryPattern = specification;
    }

    m_hFileSearch = platform::fs::FindFirstFile(specification, m_fileEntry, &m_leftOutLinks);
    m_bFileValid = m_hFileSearch != nullptr;
    if (!m_hFileSearch && errno != ENOENT)
        m_nError = errno;
    SkipToFile();
    std::vector<platform::fs::LeftOutLink> directoryLinks;
    m_hDirectorySearch =
        platform::fs::FindFirstFile(directoryPattern, m_directoryEntry, &directoryLinks);
    m_bDirectoryValid = m_hDirectorySearch != nullptr;
    if (!m_hDirectorySearch && errno != ENOENT && m_nError == 0)
        m_nError = errno;
    SkipToDirectory();
    if (IsValid())
        m_nError = 0;
    // Every subfolder is taken whatever the wildcard, so a link to a folder is left out
    // whatever its name; the file search has named it already when its name matched.
    for (const platform::fs::LeftOutLink& link : directoryLinks)
    {
        const bool named =
            std::any_of(m_leftOutLinks.begin(), m_leftOutLinks.end(),
                        [&](const platform::fs::LeftOutLink& other) { return other.name == link.name; });
        if (link.why == platform::fs::LinkLeftOut::ToFolder && !named)
            m_leftOutLinks.push_back(link);
    }
    std::sort(m_leftOutLinks.begin(), m_leftOutLinks.end(),
              [](const platform::fs::LeftOutLink& a, const platform::fs::LeftOutLink& b)
              { return a.name < b.name; });
}

CFileSpecFinder::~CFileSpecFinder()
{
    platform::fs::FindClose(m_hFileSearch);
    platform::fs::FindClose(m_hDirectorySearch);
}

void CFileSpecFinder::FindNext()
{
    if (m_bFileValid)
    {
        m_bFileValid = platform::fs::FindNextFile(m_hFileSearch, m_fileEntry);
        SkipToFile();
    }
    else if (m_bDirectoryValid)
    {
        m_bDirectoryValid = platform::fs::FindNextFile(m_hDirectorySearch, m_directoryEntry);
        SkipToDirectory();
    }
}

void CFileSpecFinder::SkipToFile()
{
    while (m_bFileValid && IsDirectoryEntry(m_fileEntry))
        m_bFileValid = platform::fs::FindNextFile(m_hFileSearch, m_fileEntry);
}

void CFileSpecFinder::SkipToDirectory()
{
    while (m_bDirectoryValid && !IsDirectoryEntry(m_directoryEntry))
        m_bDirectoryValid = platform::fs::FindNextFile(m_hDirectorySearch, m_directoryEntry);
}
