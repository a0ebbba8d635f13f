// Directory search with wildcards: find-first / find-next over one folder.
//
// A pattern is a path whose last component may hold the wildcards "*" (any run of
// characters, also none) and "?" (exactly one character). Names are compared without
// regard to case, and a trailing ".*" also matches a name without any dot, so "*.*"
// matches every name. The folder part is taken literally ("." when the pattern has no
// separator).
//
// What a search reports:
// - every entry of the folder whose name matches, hidden (dot) entries included, sorted
//   by name (byte order) so that results are repeatable;
// - "." and ".." as directory entries whenever the pattern matches them (as "*" and "*.*"
//   do); callers skip them;
// - names of at most kMaxFindName characters (code points); longer names are skipped,
//   since callers keep names in buffers of that size.
//
// Symbolic links are never followed into folders. A link that names a folder is not
// reported at all: it is neither a directory (a recursive caller would descend into a
// tree outside the one it was asked to walk, or loop) nor a file (its content could not
// be read as one). A link that names a regular file is reported as that file (its size,
// times and attributes) only when the file lies inside the searched folder tree, the
// folder of the pattern; a link that leads out of it, or nowhere, is skipped, so that
// whatever the caller does with the entries (burn them, list them) cannot reach files
// outside the folder it was given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs
{

inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// The longest entry name a search reports, in characters.
inline constexpr std::size_t kMaxFindName = 259;

// True when a search reports an entry of this name: at most kMaxFindName characters
// (code points of UTF-8; a byte that is not part of a character counts as one).
bool FitsFindName(std::string_view name);

struct FindData
{
    // FILE_ATTRIBUTE_* bits: DIRECTORY for folders; READONLY when the owner has no write
    // permission; HIDDEN for names starting with a dot (not "." and ".."); NORMAL when
    // no other bit is set.
    std::uint32_t attributes = 0;
    // Seconds since 1970-01-01 UTC. The creation time is the file system's birth time,
    // or the modification time where the file system records none.
    std::int64_t creationTime = 0;
    std::int64_t lastWriteTime = 0;
    // Bytes (0 for folders).
    std::uint64_t size = 0;
    // The entry's name without its folder.
    std::string name;
};

// One open search; opaque.
class FileSearch;

// Starts a search and fills `out` with the first match. Returns the search, owned by
// the caller and released with FindClose, or null when the folder cannot be read or
// nothing matches (errno is then ENOENT for "nothing matches", else the reason the
// folder could not be opened). The entries are read at this call; later changes of the
// folder are not seen. Any thread; one search is used by one thread at a time.
FileSearch* FindFirstFile(const std::string& pattern, FindData& out);

// Why a search left a symbolic link out (see the rules above).
enum class LinkLeftOut
{
    Dangling,      // it leads nowhere
    OutsideFolder, // it leads out of the searched folder tree
    ToFolder,      // it leads to a folder
    NotAFile,      // it leads to something that is neither a file nor a folder
};

struct LeftOutLink
{
    std::string name; // the link's name without its folder
    LinkLeftOut why;
};

// As above; `leftOut`, when not null, receives every link whose name matches the
// pattern and which the search left out, sorted by name, also when the search returns
// null. Drive folders have no links, so it stays empty for them.
FileSearch* FindFirstFile(const std::string& pattern, FindData& out,
                          std::vector<LeftOutLink>* leftOut);

// Every match of `pattern` at once, sorted as a search reports them, with `leftOut` as
// above: false (errno as for FindFirstFile) when the folder cannot be read or nothing
// matches. One reading of the folder for callers that look at its entries in more than
// one way.
bool FindAllFiles(const std::string& pattern, std::vector<FindData>& entries,
                  std::vector<LeftOutLink>* leftOut = nullptr);

// Fills `out` with the next match. Returns false at the end (errno ENOENT, `out`
// unchanged) or when `search` is null.
bool FindNextFile(FileSearch* search, FindData& out);

// Releases a search; null is allowed.
void FindClose(FileSearch* search);

// Folders on a recorder's disc. A pattern that starts with a drive letter, a colon and
// a separator ("V:/*.*", "d:/DOCS/*.pdf") names a folder of the disc in that drive,
// which only the recording library can read. It installs a provider that fills
// `entries` with every entry of `folder` (the part between "X:/" and the last
// separator; empty for the root) on the disc of drive `letter` (upper case) and answers
// true, or answers false when the drive has no readable disc or no such folder. The
// search filters the entries by the pattern and the name limit and sorts them; it adds
// no "." and ".." (a disc root has none; a provider adds them for sub-folders if it
// wants them reported). Without a provider such a pattern is an ordinary relative
// path. The provider is called on the searching thread, outside any lock of ours.
using DriveFolderProvider =
    std::function<bool(char letter, const std::string& folder, std::vector<FindData>& entries)>;

// Installs the provider (nullptr removes it) and returns the previous one. Any thread.
DriveFolderProvider SetDriveFolderProvider(DriveFolderProvider provider);

// True when `name` matches the wildcard pattern `pattern` (one name component) under
// the rules above. Both are UTF-8; invalid bytes compare as themselves.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

} // namespace platform::fs
