// One search over one file specification: a path whose last component may hold the
// wildcards "*" and "?". It yields every matching file first, then every subfolder of
// the specification's folder (all of them, whatever the wildcard). A specification
// without wildcards names one file or one folder; its wildcard is then "*", so that a
// folder's whole content is taken below it.
//
// The folder is read once, when the finder is made; later changes of it are not seen.
//
// Threads: one finder is used by one thread.
#pragma once

#include "platform/fs/FileSearch.h"

#include <cstdint>
#include <string>
#include <vector>

class CFileSpecFinder
{
public:
    // Reads the specification's folder. A relative specification is resolved against the process's
    // current folder.
    explicit CFileSpecFinder(const std::string& specification);
    ~CFileSpecFinder();
    CFileSpecFinder(const CFileSpecFinder&) = delete;
    CFileSpecFinder& operator=(const CFileSpecFinder&) = delete;

    // True while the file search or the directory search stands on an entry.
    bool IsValid() const
    {
        return m_nextFile < m_files.size() || m_nextDirectory < m_directories.size();
    }
    // True when the files are exhausted and the directory search stands on an entry.
    bool IsDirectory() const
    {
        return m_nextFile >= m_files.size() && m_nextDirectory < m_directories.size();
    }
    // The current entry's name, creation time (seconds since 1970) and modification
    // time. Only meaningful while IsValid().
    const std::string& GetName() const { return Current().name; }
    std::int64_t GetCreateTime() const { return Current().creationTime; }
    std::int64_t GetWriteTime() const { return Current().lastWriteTime; }
    // Why the finder found nothing when its folder could not be read (an errno
    // value such as EACCES); 0 while it stands on an entry or merely found no match.
    int GetError() const { return m_nError; }
    // The links of the specification's folder that the search left out (see
    // FileSearch.h): those whose names match the specification, and links to folders,
    // which would have been subfolders. Sorted by name.
    const std::vector<platform::fs::LeftOutLink>& GetLeftOutLinks() const { return m_leftOutLinks; }
    // The specification's last component when it holds a wildcard, else "*".
    const std::string& GetWildcard() const { return m_strWildcard; }
    // Advances to the next entry: the next file while files remain, then the next
    // subfolder.
    void FindNext();

private:
    const platform::fs::FindData& Current() const
    {
        return m_entries[m_nextFile < m_files.size() ? m_files[m_nextFile]
                                                     : m_directories[m_nextDirectory]];
    }

    std::string m_strWildcard;
    // The folder's entries by name; the files that match and the subfolders, as indexes
    // into them in that order.
    std::vector<platform::fs::FindData> m_entries;
    std::vector<std::size_t> m_files;
    std::vector<std::size_t> m_directories;
    std::size_t m_nextFile = 0;
    std::size_t m_nextDirectory = 0;
    int m_nError = 0;
    std::vector<platform::fs::LeftOutLink> m_leftOutLinks;
};
