// The search over one file specification: files first, then every subfolder.

#include "burn/FileSpecFinder.h"
#include "TempFolder.h"
#include "support/write-WriteTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <string>
#include <vector>

namespace
{

// Every entry the finder yields, a folder marked with a trailing "/".
std::vector<std::string> Walk(const std::string& specification, std::string* wildcard = nullptr)
{
    // The constructor already stands on the first entry, so the loop below tests IsValid before it
    // calls FindNext; advancing first would skip an entry.
    CFileSpecFinder finder(specification);
    if (wildcard)
        *wildcard = finder.GetWildcard();
    std::vector<std::string> entries;
    for (; finder.IsValid(); finder.FindNext())
        entries.push_back(finder.GetName() + (finder.IsDirectory() ? "/" : ""));
    return entries;
}

// Each test gets a fresh tree. It holds a name in upper case, a hidden file and an empty folder,
// because the search treats each of these in a way worth pinning down.
class FileSpecFinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tree.Write("p/b.pdf");
        m_tree.Write("p/a.PDF");
        m_tree.Write("p/notes.txt");
        m_tree.Write("p/.hidden");
        m_tree.Write("p/sub/c.pdf");
        m_tree.MakeFolder("p/zempty");
    }
    testsupport::TempFolder m_tree;
};

TEST_F(FileSpecFinderTest, YieldsMatchingFilesThenEverySubfolder)
{
    const std::string p = m_tree.Path() + "/p";
    // The pattern selects files only, without regard to case; subfolders follow whatever the
    // pattern is, "./" and "../" included, so a caller that descends has to skip those two. For
    // example "*.doc" matches no file and still yields four folders.
    const struct
    {
        std::string specification;
        std::vector<std::string> entries;
        // The pattern part of the specification, or "*" when it names a single file or folder.
        std::string wildcard;
    } cases[] = {
        {p + "/*.*",
         {".hidden", "a.PDF", "b.pdf", "notes.txt", "./", "../", "sub/", "zempty/"},
         "*.*"},
        {p + "/*.pdf", {"a.PDF", "b.pdf", "./", "../", "sub/", "zempty/"}, "*.pdf"},
        {p + "/?.pdf", {"a.PDF", "b.pdf", "./", "../", "sub/", "zempty/"}, "?.pdf"},
        {p + "/*.doc", {"./", "../", "sub/", "zempty/"}, "*.doc"},
        // Without a wildcard the specification names one file or one folder.
        {p + "/notes.txt", {"notes.txt"}, "*"},
        {p, {"p/"}, "*"},
        {p + "/missing", {}, "*"},
        {m_tree.Path() + "/none/*.*", {}, "*.*"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.specification);
        std::string wildcard;
        EXPECT_EQ(Walk(row.specification, &wildcard), row.entries);
        EXPECT_EQ(wildcard, row.wildcard);
    }
}

TEST_F(FileSpecFinderTest, RelativeSpecificationsUseTheCurrentFolder)
{
    const std::string here = std::filesystem::current_path().string();
    // The current folder belongs to the whole process. Both walks run first and the old folder is
    // restored before the checks, so a failed check can't leave later tests in the wrong place.
    std::filesystem::current_path(m_tree.Path());
    const std::vector<std::string> inFolder = Walk("p/*.txt");
    const std::vector<std::string> bare = Walk("p");
    std::filesystem::current_path(here);
    EXPECT_EQ(inFolder, (std::vector<std::string>{"notes.txt", "./", "../", "sub/", "zempty/"}));
    EXPECT_EQ(bare, std::vector<std::string>{"p/"});
}

TEST_F(FileSpecFinderTest, CurrentEntryCarriesItsTimes)
{
    const std::string file = m_tree.Path() + "/p/notes.txt";
    CFileSpecFinder finder(file);
    ASSERT_TRUE(finder.IsValid());
    EXPECT_FALSE(finder.IsDirectory());
    // The file clock may count from another epoch, so the time is converted to the system clock
    // and cut to whole seconds before it is compared with the finder's value.
    const auto written = std::filesystem::last_write_time(file);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    EXPECT_EQ(finder.GetWriteTime(), seconds);
    EXPECT_GT(finder.GetCreateTime(), 0);
    // A specification that names one file has a single entry, so one step ends the search.
    finder.FindNext();
    EXPECT_FALSE(finder.IsValid());
}

} // namespace
