/*
 * Lists the entries of one folder that match a wildcard pattern, reading them all at once and then
 * handing them out one by one. FindAllFiles does the work: it splits the pattern into folder and
 * name, filters the names through FitsFindName and MatchesWildcard, resolves links and sorts the
 * result. FindFirstFile keeps that result in a FileSearch, FindNextFile steps through it and
 * FindClose frees it. A drive pattern goes to the installed provider instead, when there is one;
 * threads share that provider under g_providerMutex. Failures are told through errno, not through
 * the error code of FileOps.
 */
#include "platform/fs/FileSearch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <locale>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::fs
{

// A snapshot of the matches and the index of the next one to hand out; m_next equal to
// m_entries.size() means the end.
class FileSearch
{
public:
    std::vector<FindData> m_entries;
    std::size_t m_next = 0;
};

namespace
{

// Code points of a UTF-8 text; bytes that do not start a valid sequence stand for
// themselves above the Unicode range, so that they still compare exactly.
std::vector<char32_t> DecodeUtf8(std::string_view text)
{
    std::vector<char32_t> points;
    points.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Stays 0 for a byte that cannot start a sequence, such as a lone continuation byte 0x80
        // to 0xBF, which makes the check below fail.
        std::size_t length = 0;
        char32_t point = 0;
        if (lead < 0x80)
        {
            length = 1;
            point = lead;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            point = lead & 0x1Fu;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            point = lead & 0x0Fu;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            point = lead & 0x07u;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                point = (point << 6) | (next & 0x3Fu);
        }
        if (valid && length > 1)
        {
            // The smallest point that needs each length, indexed by length. C0 80 decodes to 0,
            // below 0x80, so this overlong form is refused, as are surrogates and points above
            // 0x10FFFF.
            static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = point >= kSmallest[length] && point <= 0x10FFFF &&
                    !(point >= 0xD800 && point <= 0xDFFF);
        }
        if (!valid)
        {
            // Only the lead byte is used up, so the bytes after it are decoded afresh: a lone E9
            // before "a" gives 0x1100E9, then 'a'.
            points.push_back(0x110000u + lead);
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Case folding beyond ASCII comes from the C.UTF-8 locale, which glibc always has; a
// system without it folds ASCII only.
char32_t FoldCase(char32_t point)
{
    if (point < 0x80)
        return (point >= 'A' && point <= 'Z') ? point + ('a' - 'A') : point;
    if (point > 0x10FFFF)
        return point;
    static const std::locale utf8 = []
    {
        try
        {
            return std::locale("C.UTF-8");
        }
        catch (const std::runtime_error&)
        {
            return std::locale::classic();
        }
    }();
    // The facet belongs to the locale, so the reference stays good only because `utf8` is static
    // as well.
    static const auto& facet = std::use_facet<std::ctype<wchar_t>>(utf8);
    return static_cast<char32_t>(facet.tolower(static_cast<wchar_t>(point)));
}

std::vector<char32_t> Folded(std::string_view text)
{
    auto points = DecodeUtf8(text);
    std::transform(points.begin(), points.end(), points.begin(), FoldCase);
    return points;
}

// Matches the first patternEnd points of the pattern against the whole name; both must be folded
// already. On a mismatch after a '*', that '*' takes one more character and the rest is tried
// again. With "*.txt" and "a.b.txt", the '.' at index 1 fits but 'b' is not 't', so the '*' grows
// until the rest starts at index 3 and matches to the end.
bool MatchPoints(const std::vector<char32_t>& pattern, std::size_t patternEnd,
                 const std::vector<char32_t>& name)
{
    // Greedy match with one backtracking point: the last '*' seen.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string::npos;
    std::size_t starName = 0;
    while (n < name.size())
    {
        if (p < patternEnd && (pattern[p] == U'?' || pattern[p] == name[n]))
        {
            ++p;
            ++n;
        }
        else if (p < patternEnd && pattern[p] == U'*')
        {
            star = p++;
            starName = n;
        }
        else if (star != std::string::npos)
        {
            p = star + 1;
            n = ++starName;
        }
        else
            return false;
    }
    while (p < patternEnd && pattern[p] == U'*')
        ++p;
    return p == patternEnd;
}

// For a link, `info` is the target's and `name` the link's own, so hidden follows the link's name
// and read-only the target's mode.
std::uint32_t AttributesOf(const struct statx& info, std::string_view name)
{
    std::uint32_t attributes = 0;
    if (S_ISDIR(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((info.stx_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name.front() == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

void FillTimesAndSize(const struct statx& info, FindData& data)
{
    data.lastWriteTime = info.stx_mtime.tv_sec;
    data.creationTime =
        (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    data.size = S_ISDIR(info.stx_mode) ? 0 : info.stx_size;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

// Where a link leads: its target's real path when that lies inside `treeRoot` (a real
// path); else empty, with `why` saying whether it leads nowhere or out of the tree.
std::string InTreeLinkTarget(const std::string& treeRoot, const std::string& name, LinkLeftOut& why)
{
    const std::string linkPath = (treeRoot == "/" ? std::string() : treeRoot) + "/" + name;
    // realpath allocates its result with malloc, hence the free. It also fails on a loop of links,
    // which then counts as Dangling.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(linkPath.c_str(), nullptr),
                                                         &std::free);
    why = LinkLeftOut::Dangling;
    if (!resolved)
        return {};
    const std::string target(resolved.get());
    // The closing slash keeps a sibling out: with the root "/data/in", the target "/data/inbox/x"
    // does not start with "/data/in/".
    const std::string prefix = treeRoot == "/" ? treeRoot : treeRoot + "/";
    why = LinkLeftOut::OutsideFolder;
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0)
        return {};
    return target;
}

std::mutex g_providerMutex;
DriveFolderProvider g_provider;

// Returns a copy, so the provider runs without the lock and stays usable when another thread
// replaces it meanwhile.
DriveFolderProvider CurrentProvider()
{
    std::lock_guard lock(g_providerMutex);
    return g_provider;
}

bool IsDrivePattern(const std::string& pattern)
{
    const char letter = pattern.size() >= 3 ? pattern[0] : '\0';
    return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
           pattern[1] == ':' && pattern[2] == '/';
}

// Sorts the entries by name; false (errno ENOENT) when there are none.
bool SortEntries(std::vector<FindData>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const FindData& a, const FindData& b) { return a.name < b.name; });
    errno = entries.empty() ? ENOENT : 0;
    return !entries.empty();
}

// A folder of a recorder's disc, through the recording library's provider.
bool FindOnDrive(const DriveFolderProvider& provider, const std::string& pattern,
                 std::vector<FindData>& found)
{
    // Clearing bit 0x20 makes an ASCII letter upper case: 'v' (0x76) becomes 'V' (0x56).
    const char letter = static_cast<char>(pattern[0] & ~0x20);
    const auto slash = pattern.find_last_of('/');
    const std::string folder = slash > 2 ? pattern.substr(3, slash - 3) : std::string();
    const std::string namePattern = pattern.substr(slash + 1);
    std::vector<FindData> entries;
    if (!provider(letter, folder, entries))
    {
        errno = ENOENT;
        return false;
    }
    for (FindData& entry : entries)
        if (FitsFindName(entry.name) && MatchesWildcard(namePattern, entry.name))
            found.push_back(std::move(entry));
    return SortEntries(found);
}

} // namespace

DriveFolderProvider SetDriveFolderProvider(DriveFolderProvider provider)
{
    std::lock_guard lock(g_providerMutex);
    std::swap(g_provider, provider);
    return provider;
}

// Decodes only names of more than kMaxFindName bytes: 200 two-byte letters take 400 bytes and
// still fit.
bool FitsFindName(std::string_view name)
{
    // A character takes at least one byte.
    return name.size() <= kMaxFindName || DecodeUtf8(name).size() <= kMaxFindName;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name)
{
    const auto foldedPattern = Folded(pattern);
    const auto foldedName = Folded(name);
    if (MatchPoints(foldedPattern, foldedPattern.size(), foldedName))
        return true;
    // A trailing ".*" stands for "any extension or none": "*.*" matches every name.
    std::size_t end = foldedPattern.size();
    // "*.*" against "README" fails above for want of a dot; here `end` becomes 2, the '.' at index
    // 1 is dropped too, and the remaining "*" matches.
    while (end > 0 && foldedPattern[end - 1] == U'*')
        --end;
    if (end < foldedPattern.size() && end > 0 && foldedPattern[end - 1] == U'.')
        return MatchPoints(foldedPattern, end - 1, foldedName);
    return false;
}

FileSearch* FindFirstFile(const std::string& pattern, FindData& out)
{
    return FindFirstFile(pattern, out, nullptr);
}

FileSearch* FindFirstFile(const std::string& pattern, FindData& out,
                          std::vector<LeftOutLink>* leftOut)
{
    auto search = std::make_unique<FileSearch>();
    if (!FindAllFiles(pattern, search->m_entries, leftOut))
        return nullptr;
    if (!FindNextFile(search.get(), out))
    {
        errno = ENOENT;
        return nullptr;
    }
    return search.release();
}

bool FindAllFiles(const std::string& pattern, std::vector<FindData>& entries,
                  std::vector<LeftOutLink>* leftOut)
{
    entries.clear();
    if (leftOut)
        leftOut->clear();
    if (IsDrivePattern(pattern))
        if (const DriveFolderProvider provider = CurrentProvider())
            return FindOnDrive(provider, pattern, entries);

    const auto slash = pattern.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : pattern.substr(0, slash);
    const std::string namePattern =
        slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    // On success `dir` owns the descriptor and closedir closes it; until then folderFd still
    // serves the statx calls.
    DIR* dir = fdopendir(folderFd);
    if (!dir)
    {
        // close may change errno, which has to tell why fdopendir failed.
        const int error = errno;
        close(folderFd);
        errno = error;
        return false;
    }

    std::string treeRoot; // resolved on the first link, only when needed
    const bool everyName = namePattern == "*";
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view name(entry->d_name);
        if (!FitsFindName(name) || (!everyName && !MatchesWildcard(namePattern, name)))
            continue;
        struct statx info
        {
        };
        // An entry deleted since readdir returned it fails here and is dropped without ending the
        // search.
        if (statx(folderFd, entry->d_name, AT_SYMLINK_NOFOLLOW, kStatxMask, &info) != 0)
            continue;
        if (S_ISLNK(info.stx_mode))
        {
            if (treeRoot.empty())
            {
                std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr),
                                                                 &std::free);
                if (!real)
                    continue;
                treeRoot = real.get();
            }
            LinkLeftOut why = LinkLeftOut::Dangling;
            const std::string target = InTreeLinkTarget(treeRoot, std::string(name), why);
            if (!target.empty())
            {
                // The target's data replaces the link's in `info`, so the entry gets the file's
                // size and times. The path is already resolved; not following links covers one put
                // there in the meantime, which ends as NotAFile.
                if (statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &info) != 0)
                    why = LinkLeftOut::Dangling;
                else if (S_ISDIR(info.stx_mode))
                    why = LinkLeftOut::ToFolder;
                else if (!S_ISREG(info.stx_mode))
                    why = LinkLeftOut::NotAFile;
            }
            // When the statx of the target failed, `info` still describes the link, so the type
            // test leaves it out.
            if (target.empty() || !S_ISREG(info.stx_mode))
            {
                if (leftOut)
                    leftOut->push_back({std::string(name), why});
                continue;
            }
        }
        FindData& data = entries.emplace_back();
        data.attributes = AttributesOf(info, name);
        FillTimesAndSize(info, data);
        data.name = name;
    }
    closedir(dir);
    if (leftOut)
        std::sort(leftOut->begin(), leftOut->end(),
                  [](const LeftOutLink& a, const LeftOutLink& b) { return a.name < b.name; });
    // Runs last because it sets errno, which skipped entries or closedir may have changed.
    return SortEntries(entries);
}

bool FindNextFile(FileSearch* search, FindData& out)
{
    if (!search || search->m_next >= search->m_entries.size())
    {
        errno = ENOENT;
        return false;
    }
    out = search->m_entries[search->m_next++];
    return true;
}

void FindClose(FileSearch* search)
{
    delete search;
}

} // namespace platform::fs
