/*
 * Checks a file search with the calling pattern of Windows: FindFirstFile fills the first entry
 * and returns a handle, FindNextFile refills the entry until it returns false, and FindClose ends
 * the search. Wildcard matching is tested alone from a table, then whole searches run on real
 * folders with links, long names and missing paths. Links are listed only when they lead to a file
 * inside the searched folder; the others can be reported with a reason. Patterns that start with a
 * drive letter are answered by an installed provider instead of the file system.
 */
#include "platform/fs/FileSearch.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform::fs;

namespace
{

struct WildcardCase
{
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(MatchesWildcard, FollowsTheWindowsRules)
{
    // Rules worth knowing: "*.*" also matches names without a dot, and "x.*" matches "x" but not
    // "xy". "?" takes exactly one character, however many bytes it has, and never none. Case is
    // ignored beyond ASCII too. A byte that is not valid UTF-8 matches itself, so "\xff*" finds
    // "\xff-invalid" and "\xfe*" does not.
    const WildcardCase cases[] = {
        {"*", "anything", true},
        {"*", ".hidden", true},
        {"*", ".", true},
        {"*.*", "README", true},
        {"*.*", "archive.tar.gz", true},
        {"*.*", "..", true},
        {"*.prj", "TAXES.prj", true},
        {"*.prj", "taxes.PRJ", true},
        {"*.prj", "taxes.prj.bak", false},
        {"*.prj", "taxes", false},
        {"*.prj", ".prj", true},
        {"*.prj", "a.prj.prj", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", ".txt", false},
        {"??", "\xc3\xa9\xc3\xa8", true}, // two characters of two bytes each
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"a*", "A", true},
        {"x.*", "x", true},
        {"x.*", "x.doc", true},
        {"x.*", "xy", false},
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", true}, // "ÉTÉ" against "été"
        {"exact", "exact", true},
        {"exact", "exactly", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"\xff*", "\xff-invalid", true},
        {"\xfe*", "\xff-invalid", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\" name \"" + c.name + "\"");
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches);
    }
}

// A real folder tree in the temporary folder, removed afterwards.
class FileSearchTree : public ::testing::Test
{
protected:
    // Creates or empties the file, so a test can call it again on the same path. The write must be
    // complete, because later checks compare sizes.
    static void WriteFile(const std::string& path, const std::string& content)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }

    // Runs a whole search. The entry is copied on every turn because the next call fills the same
    // FindData again.
    static std::vector<FindData> Search(const std::string& pattern)
    {
        std::vector<FindData> found;
        FindData data;
        FileSearch* search = FindFirstFile(pattern, data);
        // A null handle means that nothing was found, so there is nothing to close and the list
        // stays empty.
        if (!search)
            return found;
        // The loop tests at its end because FindFirstFile has already delivered the first entry;
        // testing first would lose it.
        do
            found.push_back(data);
        while (FindNextFile(search, data));
        FindClose(search);
        return found;
    }

    // The result points into `found`, so the vector must outlive it and stay unchanged. Null means
    // that the name was not listed.
    static const FindData* Named(const std::vector<FindData>& found, const std::string& name)
    {
        for (const auto& data : found)
            if (data.name == name)
                return &data;
        return nullptr;
    }

    testsupport::TempFolder m_rootFolder{"fs"};
    testsupport::TempFolder m_outsideFolder{"fs-out"};
    // Both paths are read from the folders above, so they must stay declared after them.
    std::string m_root = m_rootFolder.Path();
    std::string m_outside = m_outsideFolder.Path();
};

TEST_F(FileSearchTree, ReportsEntriesSortedWithAttributesAndSizes)
{
    WriteFile(m_root + "/b.txt", "12345");
    WriteFile(m_root + "/A.prj", "1\r\n");
    WriteFile(m_root + "/.hidden", "x");
    WriteFile(m_root + "/locked", "");
    // Set after the file is written, and by chmod rather than at creation, so the umask has no say
    // in the mode.
    ASSERT_EQ(chmod((m_root + "/locked").c_str(), 0444), 0);
    ASSERT_EQ(mkdir((m_root + "/sub").c_str(), 0755), 0);

    const auto found = Search(m_root + "/*.*");
    std::vector<std::string> names;
    for (const auto& data : found)
        names.push_back(data.name);
    // The order goes by byte value: "." (0x2E) comes before "A" (0x41), and "A" before "b" (0x62).
    EXPECT_EQ(names,
              (std::vector<std::string>{".", "..", ".hidden", "A.prj", "b.txt", "locked", "sub"}));

    struct Expected
    {
        const char* name;
        std::uint32_t attributes;
        std::uint64_t size;
    };
    // Folders must report size 0, although stat would usually give them some other number.
    const Expected expected[] = {
        {".", FILE_ATTRIBUTE_DIRECTORY, 0},     {"..", FILE_ATTRIBUTE_DIRECTORY, 0},
        {".hidden", FILE_ATTRIBUTE_HIDDEN, 1},  {"b.txt", FILE_ATTRIBUTE_NORMAL, 5},
        {"locked", FILE_ATTRIBUTE_READONLY, 0}, {"sub", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.name);
        const FindData* data = Named(found, e.name);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->attributes, e.attributes);
        EXPECT_EQ(data->size, e.size);
    }

    struct stat info
    {
    };
    ASSERT_EQ(stat((m_root + "/b.txt").c_str(), &info), 0);
    const FindData* file = Named(found, "b.txt");
    ASSERT_NE(file, nullptr);
    // The time is in whole seconds since the Unix epoch, the same value that stat gives.
    EXPECT_EQ(file->lastWriteTime, info.st_mtime);
    // Birth time where recorded, else the modification time: never later than either.
    EXPECT_GT(file->creationTime, 0);
    EXPECT_LE(file->creationTime, info.st_mtime);
}

TEST_F(FileSearchTree, MatchesTheLastComponentOnly)
{
    WriteFile(m_root + "/TAXES.prj", "");
    WriteFile(m_root + "/home.PRJ", "");
    WriteFile(m_root + "/notes.txt", "");
    ASSERT_EQ(mkdir((m_root + "/dir.prj").c_str(), 0755), 0);

    std::vector<std::string> names;
    for (const auto& data : Search(m_root + "/*.prj"))
        names.push_back(data.name);
    // Matching ignores case but sorting does not: "T" (0x54) comes before "d" (0x64), and "d"
    // before "h" (0x68). A folder whose name matches is listed like a file.
    EXPECT_EQ(names, (std::vector<std::string>{"TAXES.prj", "dir.prj", "home.PRJ"}));
}

TEST_F(FileSearchTree, RelativePatternSearchesTheWorkingFolder)
{
    WriteFile(m_root + "/one.prj", "");
    // The working folder belongs to the whole process. It is restored before the result is
    // checked, so a failed check cannot leave later tests in a folder that is about to be removed.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    const auto found = Search("*.prj");
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "one.prj");
}

TEST_F(FileSearchTree, NothingMatchingOrNoFolderGivesNull)
{
    FindData data;
    // Cleared first, so that the ENOENT below must come from this search and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(FindFirstFile(m_root + "/*.prj", data), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FindFirstFile(m_root + "/missing/*", data), nullptr);
    WriteFile(m_root + "/plain", "");
    // "plain" is a file, so there is no folder to search in it.
    EXPECT_EQ(FindFirstFile(m_root + "/plain/*", data), nullptr);
    // Both calls accept the null that a failed FindFirstFile returns, so callers may close without
    // checking.
    EXPECT_FALSE(FindNextFile(nullptr, data));
    FindClose(nullptr);
}

TEST_F(FileSearchTree, LinksAreNeverFollowedOutOfTheTree)
{
    WriteFile(m_root + "/inside.txt", "inside");
    ASSERT_EQ(mkdir((m_root + "/sub").c_str(), 0755), 0);
    WriteFile(m_root + "/sub/deep.txt", "deeper");
    WriteFile(m_outside + "/secret.txt", "secret!");

    // The first two links stay inside the tree, one with an absolute target and one with a
    // relative target in a sub-folder. The next four lead outside, to folders or to nothing.
    ASSERT_EQ(symlink((m_root + "/inside.txt").c_str(), (m_root + "/link-in").c_str()), 0);
    ASSERT_EQ(symlink("sub/deep.txt", (m_root + "/link-deep").c_str()), 0);
    ASSERT_EQ(symlink((m_outside + "/secret.txt").c_str(), (m_root + "/link-out").c_str()), 0);
    ASSERT_EQ(symlink(m_outside.c_str(), (m_root + "/link-folder").c_str()), 0);
    ASSERT_EQ(symlink("sub", (m_root + "/link-subfolder").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (m_root + "/link-dangling").c_str()), 0);
    // Its direct target, "link-out", lies inside the tree, and only the second hop leaves it.
    // Checking a single hop would let this link through.
    ASSERT_EQ(symlink("../link-out", (m_root + "/sub/link-chain").c_str()), 0);

    const auto found = Search(m_root + "/*");
    const FindData* in = Named(found, "link-in");
    ASSERT_NE(in, nullptr);
    // The size is the target's ("inside" has 6 bytes), not the length of the path stored in the
    // link.
    EXPECT_EQ(in->size, 6u);
    EXPECT_EQ(in->attributes, FILE_ATTRIBUTE_NORMAL);
    const FindData* deep = Named(found, "link-deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->size, 6u);
    for (const char* skipped : {"link-out", "link-folder", "link-subfolder", "link-dangling"})
    {
        SCOPED_TRACE(skipped);
        EXPECT_EQ(Named(found, skipped), nullptr);
    }
    // A link in a sub-folder that leads out through another link is out of the tree too.
    EXPECT_EQ(Named(Search(m_root + "/sub/*"), "link-chain"), nullptr);
    // Apart from the real folders, no entry may be a directory, so a caller that walks down the
    // tree cannot be led through a link.
    for (const auto& data : found)
    {
        if (data.name != "." && data.name != ".." && data.name != "sub")
        {
            EXPECT_EQ(data.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << data.name;
        }
    }
}

// Every link a search leaves out is told to the caller with its reason, so that a
// caller that burns or lists the entries can say what is missing.
TEST_F(FileSearchTree, LinksLeftOutAreToldWithTheirReason)
{
    WriteFile(m_root + "/inside.txt", "inside");
    ASSERT_EQ(mkdir((m_root + "/sub").c_str(), 0755), 0);
    WriteFile(m_outside + "/secret.txt", "secret!");
    // A pipe is neither a file nor a folder, which gives "link-pipe" a reason of its own.
    ASSERT_EQ(mkfifo((m_root + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("inside.txt", (m_root + "/link-in").c_str()), 0);
    ASSERT_EQ(symlink((m_outside + "/secret.txt").c_str(), (m_root + "/link-out").c_str()), 0);
    ASSERT_EQ(symlink("sub", (m_root + "/link-subfolder").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (m_root + "/link-dangling").c_str()), 0);
    ASSERT_EQ(symlink("pipe", (m_root + "/link-pipe").c_str()), 0);

    // The pattern also limits what is told: "/link-d*" reports just the dangling link. "link-in"
    // appears in no row because the search lists it as an ordinary file.
    const struct
    {
        const char* pattern;
        std::vector<std::pair<std::string, LinkLeftOut>> leftOut;
    } cases[] = {
        {"/*.*",
         {{"link-dangling", LinkLeftOut::Dangling},
          {"link-out", LinkLeftOut::OutsideFolder},
          {"link-pipe", LinkLeftOut::NotAFile},
          {"link-subfolder", LinkLeftOut::ToFolder}}},
        {"/link-d*", {{"link-dangling", LinkLeftOut::Dangling}}},
        {"/*.txt", {}},
        {"/no-such-*", {}},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.pattern);
        // The stale entry shows that each search empties the list first, even one where nothing
        // matches and null is returned.
        std::vector<LeftOutLink> leftOut = {{"stale", LinkLeftOut::Dangling}};
        FindData data;
        FileSearch* search = FindFirstFile(m_root + row.pattern, data, &leftOut);
        // FindNextFile is never called, so the list must be complete as soon as FindFirstFile
        // returns. `search` is null for "/no-such-*", which FindClose accepts.
        FindClose(search);
        std::vector<std::pair<std::string, LinkLeftOut>> told;
        for (const LeftOutLink& link : leftOut)
            told.emplace_back(link.name, link.why);
        EXPECT_EQ(told, row.leftOut);
    }
}

TEST(FitsFindName, CountsCharactersNotBytes)
{
    std::string accented259;
    // Each turn adds one two-byte character, so the byte count ends up at twice the character
    // count.
    for (std::size_t i = 0; i < kMaxFindName; ++i)
        accented259 += "\xc3\xa9";
    const struct
    {
        std::string name;
        bool fits;
    } cases[] = {
        {std::string(259, 'n'), true},
        {std::string(260, 'n'), false},
        {accented259, true},               // 259 characters in 518 bytes
        {accented259 + "\xc3\xa9", false}, // 260 characters
        {std::string(259, '\xff'), true},  // stray bytes count one each
        {std::string(260, '\xff'), false},
        {"", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(FitsFindName(c.name), c.fits);
    }
}

TEST_F(FileSearchTree, ReportsTheLongestNamesTheFileSystemHolds)
{
    // Linux file systems stop at 255 bytes per name, below the limit of 259 characters
    // whatever the characters are: every name that can exist here is reported.
    const std::string ascii(255, 'n');
    std::string accented; // 127 two-byte characters: 254 bytes
    // 127 is the most that fits: 128 such characters would need 256 bytes, one more than a name
    // may have.
    for (int i = 0; i < 127; ++i)
        accented += "\xc3\xa9";
    WriteFile(m_root + "/" + ascii, "");
    WriteFile(m_root + "/" + accented, "");
    const auto found = Search(m_root + "/*");
    EXPECT_NE(Named(found, ascii), nullptr);
    EXPECT_NE(Named(found, accented), nullptr);
}

TEST(DriveFolderProvider, AnswersPatternsOnADrive)
{
    std::vector<std::pair<char, std::string>> asked;
    // The provider is global and captures `asked` by reference, so the previous one has to be put
    // back before this test ends.
    const auto previous = SetDriveFolderProvider(
        [&](char letter, const std::string& folder, std::vector<FindData>& entries)
        {
            // The letter arrives in upper case even when the pattern says "v:". The folder has no
            // slash at either end and is empty for the drive's root.
            asked.emplace_back(letter, folder);
            // Returning false means that there is no such drive, which the caller of the search
            // sees as null with ENOENT.
            if (letter != 'V')
                return false;
            FindData file;
            file.name = "b.PDF";
            file.size = 10;
            file.attributes = FILE_ATTRIBUTE_NORMAL;
            FindData sub;
            sub.name = "A";
            sub.attributes = FILE_ATTRIBUTE_DIRECTORY;
            FindData other;
            other.name = "notes.txt";
            // Given unsorted, and with a last name of 260 characters, one over the limit; the
            // search has to sort the entries and drop that one.
            entries = {file, sub, other, FindData{0, 0, 0, 0, std::string(260, 'x')}};
            return true;
        });

    FindData data;
    // The provider returns everything and the search applies the pattern: of the four entries only
    // "b.PDF" fits "*.pdf".
    FileSearch* search = FindFirstFile("v:/*.pdf", data);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(data.name, "b.PDF");
    EXPECT_EQ(data.size, 10u);
    EXPECT_FALSE(FindNextFile(search, data));
    FindClose(search);

    std::vector<std::string> names;
    search = FindFirstFile("V:/DOCS/2026/*.*", data);
    ASSERT_NE(search, nullptr);
    do
        names.push_back(data.name);
    while (FindNextFile(search, data));
    FindClose(search);
    // "A" now comes first although the provider put it second. No "." or ".." is added to a
    // provider's entries.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b.PDF", "notes.txt"}));

    errno = 0;
    EXPECT_EQ(FindFirstFile("D:/*.*", data), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // One question for each search, including the refused drive; FindNextFile does not ask again.
    EXPECT_EQ(asked, (std::vector<std::pair<char, std::string>>{
                         {'V', ""}, {'V', "DOCS/2026"}, {'D', ""}}));

    // Without a provider "X:/" is an ordinary relative path, here one that does not exist.
    SetDriveFolderProvider(previous);
    EXPECT_EQ(FindFirstFile("V:/*.*", data), nullptr);
}

} // namespace
