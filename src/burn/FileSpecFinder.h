// One search over one file specification: a path whose last component may hold the
// wildcards "*" and "?". It yields every matching file first, then every subfolder of
// the specification's folder (all of them, whatever the wildcard). A specification
// without wildcards names one file or one folder; its wildcard is then "*", so that a
// folder's whole content is taken below it.
//
// Threads: one finder is used by one thread. The finder owns both searches and closes
// them when destroyed.
#pragma once

#include "platform/fs/FileSearch.h"

#include <cstdint>
#include <string>
#include <vector>

class CFileSpecFinder
{
public:
    // Starts both searches. A relative specification is resolved against the process's
    // current folder.
    explicit CFileSpecFinder(const std::string& specification);
    ~CFileSpecFinder();
    CFileSpecFinder(const CFileSpecFinder&) = delete;
    CFileSpecFinder& operator=(const CFileSpecFinder&) = delete;

    // True while the file search or the directory search stands on an entry.
    bool IsValid() const { return m_bFileValid || m_bDirectoryValid; }
    // True when the files are exhausted and the directory search stands on an entry.
    bool IsDirectory() const { return !m_bFileValid && m_bDirectoryValid; }
    // The current entry's name, creation time (seconds since 1970) and modification
    // time. Only meaningful while IsValid().
    const std::string& GetName() const { return Current().name; }
    std::int64_t GetCreateTime() const { return Current().creationTime; }
    std::int64_t GetWriteTime() const { return Current().lastWriteTime; }
    // Why the searches found nothing when their folder could not be read (an errno
    // value such as EACCES); 0 while they stand on an entry or merely found no match.
    int GetError() const { return m_nError; }
    // The links of the specification's folder that the searches left out (see
    // FileSearch.h): those whose names match the specification, and links to folders,
    // which would have been subfolders. Sorted by name.
    const std::vector<platform::fs::LeftOutLink>& GetLeftOutLinks() const
    {
        return m_leftOutLinks;
    }
    // The specification's last component when it holds a wildcard, else "*".
    const std::string& GetWildcard() const { return m_strWildcard; }
    // Advances to the next entry: the next file while files remain, then the next
    // subfolder.
    void FindNext();

private:
    const platform::fs::FindData& Current() const
    {
        return m_bFileValid ? m_fileEntry : m_directoryEntry;
    }
    void SkipToFile();
    void SkipToDirectory();

    std::string m_strWildcard;
    platform::fs::FindData m_fileEntry;
    platform::fs::FindData m_directoryEntry;
    platform::fs::FileSearch* m_hFileSearch = nullptr;
    platform::fs::FileSearch* m_hDirectorySearch = nullptr;
    bool m_bFileValid = false;
    bool m_bDirectoryValid = false;
    int m_nError = 0;
    std::vector<platform::fs::LeftOutLink> m_leftOutLinks;
};
