// The item tree built from file specifications, its merging, its release and the ISO
// track request, against a stand-in recording library that hands out real item records.

#include "burn/IsoCompilation.h"
#include "ScopedTimeZone.h"
#include "TempFolder.h"
#include "burn/EngineFlags.h"
#include "burn/Exitcode.h"
#include "support/FakeRecordingLibrary.h"
#include "support/Unprivileged.h"
#include "support/write-WriteTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using neroapi_fake::DescribeTree;
using testsupport::TempFolder;
using write_test::CapturedOutput;
using write_test::ParsedRun;

class ItemTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tree.Write("p/a.pdf");
        m_tree.Write("p/b.pdf");
        m_tree.Write("p/.hidden");
        m_tree.Write("p/sub/c.pdf");
        m_tree.Write("p/sub/notes.txt");
        m_tree.Write("p/sub/deeper/d.pdf");
        m_tree.Write("p/textonly/readme.txt");
        m_tree.MakeFolder("p/empty");
        // Source paths in the items are compared with this text, so links in the temporary
        // folder's path are resolved first. Otherwise a correct absolute path could differ from
        // the expected one.
        m_folder = std::filesystem::canonical(m_tree.Path()).string() + "/p";
    }
    void TearDown() override
    {
        // This is the leak check for the whole fixture: a record that was neither freed by the
        // test nor released by the code under test fails the test here, even if its own
        // expectations passed.
        EXPECT_EQ(m_fake.LiveItems(), 0);
        EXPECT_EQ(m_fake.m_unreleasedCopies, 0);
    }
    // Builds a list at the top level, turns it into text and frees it before returning, so callers
    // compare shapes and own nothing. A failed build is expected to leave the list null, which the
    // callers see as an empty shape.
    std::string Build(const std::string& specification, bool recursive, std::int32_t expected = 0)
    {
        NeroIsoItem* list = nullptr;
        EXPECT_EQ(BuildItemList(specification, 0, recursive, list), expected);
        std::string shape = DescribeTree(list);
        FreeItemTree(list);
        return shape;
    }

    TempFolder m_tree;
    std::string m_folder;
    FakeRecordingLibrary m_fake;
    CapturedOutput m_output;
};

// In each folder the files are taken in name order and then the subfolders, and each new item goes
// to the front. For p/sub that is c.pdf, notes.txt, deeper, which reads back as deeper, notes.txt,
// c.pdf. Without recursion the folders are listed unopened, so even p/empty stays.
TEST_F(ItemTreeTest, ListsAreFrontLinkedAndEmptyFoldersDropOnlyWhenRecursive)
{
    const std::string p = m_tree.Path() + "/p";
    const struct
    {
        std::string specification;
        bool recursive;
        std::string shape;
    } cases[] = {
        {p + "/*.*", true,
         "textonly/{readme.txt} sub/{deeper/{d.pdf} notes.txt c.pdf} b.pdf a.pdf .hidden"},
        {p + "/*.*", false, "textonly/{} sub/{} empty/{} b.pdf a.pdf .hidden"},
        // The wildcard filters the files of every folder and visits every subfolder; a
        // folder without a match is dropped.
        {p + "/*.pdf", true, "sub/{deeper/{d.pdf} c.pdf} b.pdf a.pdf"},
        {p + "/*.pdf", false, "textonly/{} sub/{} empty/{} b.pdf a.pdf"},
        // A folder named without a wildcard becomes an item of the root.
        {p + "/sub", true, "sub/{deeper/{d.pdf} notes.txt c.pdf}"},
        {p + "/sub", false, "sub/{}"},
        {p + "/empty", true, ""},
        {p + "/a.pdf", true, "a.pdf"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.specification + (row.recursive ? " recursive" : ""));
        EXPECT_EQ(Build(row.specification, row.recursive), row.shape);
    }
    // An existing folder that yields no items, such as p/empty, is a success without a message.
    // Only a specification that matches nothing is reported, which a later test covers.
    EXPECT_EQ(m_output.Text(), "");
}

TEST_F(ItemTreeTest, ItemsCarryKindAndAbsoluteSourcePaths)
{
    const std::string here = std::filesystem::current_path().string();
    // A relative specification only has a meaning against the current folder, so the test moves
    // into the temporary tree for the one call.
    std::filesystem::current_path(m_tree.Path());
    NeroIsoItem* list = nullptr;
    const std::int32_t code = BuildItemList("p/sub/*.*", 0, true, list);
    // The old folder is restored before the first assertion, because a failing ASSERT leaves the
    // function at once and later tests would then run inside the temporary folder.
    std::filesystem::current_path(here);
    ASSERT_EQ(code, EXITCODE_OK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DescribeTree(list), "deeper/{d.pdf} notes.txt c.pdf");
    const NeroIsoItem& deeper = *list;
    EXPECT_EQ(deeper.isDirectory, 1);
    // A folder item has no source path, since only its children have data to read from the disk.
    // The files carry absolute paths although the specification was relative, so they stay valid
    // after the current folder changes.
    EXPECT_STREQ(GetItemSourcePath(deeper), "");
    EXPECT_STREQ(GetItemSourcePath(*deeper.firstChild), (m_folder + "/sub/deeper/d.pdf").c_str());
    const NeroIsoItem& notes = *deeper.nextItem;
    EXPECT_EQ(notes.isDirectory, 0);
    EXPECT_EQ(notes.isReference, 0);
    EXPECT_EQ(notes.firstChild, nullptr);
    EXPECT_STREQ(GetItemSourcePath(notes), (m_folder + "/sub/notes.txt").c_str());
    FreeItemTree(list);
}

// The second argument of BuildItemList is the nesting level. At level 0 a specification without a
// match is an error with a message. At level 1 the same specification gives success and a null
// list, so that a subfolder without matches does not stop the run.
TEST_F(ItemTreeTest, NoMatchFailsOnlyAtTheTop)
{
    const std::string missing = m_tree.Path() + "/NOPE/*.*";
    EXPECT_EQ(Build(missing, true, EXITCODE_FILE_NOT_FOUND), "");
    EXPECT_EQ(m_output.Text(), "File specification '" + missing + "' resulted in no matches!\n");

    m_output.Clear();
    // An impossible pointer value goes in to prove that the call sets the output itself. With a
    // null start value, a call that forgot to write it would pass unnoticed.
    NeroIsoItem* list = reinterpret_cast<NeroIsoItem*>(1);
    EXPECT_EQ(BuildItemList(missing, 1, true, list), EXITCODE_OK);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(m_output.Text(), "");
}

TEST_F(ItemTreeTest, AFolderThatCannotBeReadFailsThePlanningWithItsNameAndReason)
{
    // Left out silently, its files would be missing from the disc without a word.
    m_tree.Write("p/locked/secret.pdf");
    namespace fs = std::filesystem;
    // The unprivileged call has to get through these folders. If one of them refused access, the
    // message would name that folder and not the locked one under test.
    for (const std::string& open : {m_tree.Path(), m_folder, m_folder + "/sub"})
        fs::permissions(open, fs::perms::all, fs::perm_options::add);
    ASSERT_EQ(chmod((m_folder + "/locked").c_str(), 0), 0);
    const struct
    {
        // The locked folder is reached in three ways: by recursion from its parent, by its own
        // name, and as the folder part of a wildcard. The message has to name the same folder each
        // time, without the wildcard.
        std::string specification;
        std::string folder;
    } cases[] = {
        {m_folder + "/*.*", m_folder + "/locked"},
        {m_folder + "/locked", m_folder + "/locked"},
        {m_folder + "/locked/*.pdf", m_folder + "/locked"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.specification);
        m_output.Clear();
        NeroIsoItem* list = reinterpret_cast<NeroIsoItem*>(1);
        std::int32_t code = EXITCODE_OK;
        // Permission bits do not hold back the superuser, so without dropping privileges the
        // folder would be readable when the tests run as root and the expected error would never
        // occur.
        test_support::AsUnprivileged([&]
                                     { code = BuildItemList(row.specification, 0, true, list); });
        EXPECT_EQ(code, EXITCODE_ERROR_OPENNING_FILE);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(m_output.Text(),
                  "The folder '" + row.folder + "' cannot be read: Permission denied\n");
        // In the first row the failure happens below the top level, where records for other
        // entries may already exist. They have to be released inside the call, as the caller only
        // gets a null list.
        EXPECT_EQ(m_fake.LiveItems(), 0);
    }
    // The folder needs its access back before its contents can be deleted.
    chmod((m_folder + "/locked").c_str(), 0755);
}

// The finished tree has ten records: three files in the root, sub with four items below it, and
// textonly with its file. Each limit used here therefore runs out partway, at the first record or
// at a later one, and the partial tree must be gone when the call returns.
TEST_F(ItemTreeTest, OutOfItemRecordsReleasesEverythingBuiltSoFar)
{
    for (int made : {0, 1, 3, 5})
    {
        SCOPED_TRACE(made);
        NeroIsoItem* list = reinterpret_cast<NeroIsoItem*>(1);
        m_fake.FailItemsAfter(made);
        EXPECT_EQ(BuildItemList(m_tree.Path() + "/p/*.*", 0, true, list), EXITCODE_OUT_OF_MEMORY);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(m_fake.LiveItems(), 0);
    }
}

// A text of up to 251 bytes goes into the fixed field and leaves the long pointer null; from 252
// bytes on it is stored separately through that pointer. Readers tell the two cases apart by the
// pointer, so GetItemName has to be used instead of reading fileName directly.
TEST(ItemNameTest, TextsFromTwoHundredFiftyTwoBytesGoIntoTheLongField)
{
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{251},
                                     std::size_t{252}, std::size_t{253}, std::size_t{600}})
    {
        SCOPED_TRACE(length);
        NeroIsoItem item{};
        // The filler makes a write to the fixed field visible. A zeroed field could not be told
        // from one that had received an empty text.
        std::memset(item.fileName, '#', sizeof item.fileName);
        const std::string text(length, 'n');
        ASSERT_TRUE(StoreItemName(item.fileName, item.longFileName, text));
        if (length < 252)
        {
            EXPECT_EQ(item.longFileName, nullptr);
            EXPECT_EQ(std::string(item.fileName), text);
        }
        else
        {
            ASSERT_NE(item.longFileName, nullptr);
            EXPECT_EQ(std::string(item.longFileName), text);
            EXPECT_EQ(item.fileName[0], '#'); // the fixed field is not written
        }
        EXPECT_EQ(GetItemName(item), text);
        // Releasing also resets the pointer to null, so the item falls back to its fixed field and
        // cannot lead to freed memory.
        ReleaseItemText(item.longFileName);
        EXPECT_EQ(item.longFileName, nullptr);
    }
}

TEST_F(ItemTreeTest, LongNamesAndDeepFoldersAreKeptWhole)
{
    TempFolder deep;
    // A project folder whose path alone is longer than 259 characters.
    std::string folder = "project";
    // Each part has only 50 letters, so it stays within the usual limit for a single name while
    // the path grows: 7 characters for the first part plus 6 times 51 gives 313.
    for (int i = 0; i < 6; ++i)
        folder += "/" + std::string(50, static_cast<char>('a' + i));
    // With the four characters of ".pdf" the names have 252 and 251 bytes, one on each side of the
    // limit for the long field. L sorts before S, so the longer name is found first and ends up
    // second in the list.
    const std::string name252(248, 'L');
    const std::string name251(247, 'S');
    deep.Write(folder + "/" + name252 + ".pdf", "long");
    deep.Write(folder + "/" + name251 + ".pdf", "short");
    const std::string base = std::filesystem::canonical(deep.Path()).string() + "/" + folder;
    ASSERT_GT(base.size(), 259u);

    NeroIsoItem* list = nullptr;
    ASSERT_EQ(BuildItemList(deep.Path() + "/" + folder + "/*.*", 0, true, list), EXITCODE_OK);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->nextItem, nullptr);
    const NeroIsoItem& shorter = *list; // found last, linked first
    const NeroIsoItem& longer = *list->nextItem;
    EXPECT_EQ(longer.longFileName, name252 + ".pdf");
    EXPECT_EQ(shorter.longFileName, nullptr);
    EXPECT_EQ(std::string(shorter.fileName), name251 + ".pdf");
    EXPECT_EQ(std::string(GetItemSourcePath(longer)), base + "/" + name252 + ".pdf");
    // Source paths follow the same scheme as names. This one is far over the limit and has to
    // arrive uncut, or the file could not be opened when the disc is written.
    EXPECT_NE(longer.longSourceFilePath, nullptr);
    FreeItemTree(list);
}

// The creation (birth) time of a path as the file system records it, or the modification
// time where it records none.
std::time_t CreationTime(const std::string& path)
{
    struct statx status
    {
    };
    // Asking for the birth time does not ensure an answer. The mask in the result tells which
    // fields the file system really supplied, so it is tested before the birth time is used.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &status) ==
            0 &&
        (status.stx_mask & STATX_BTIME))
        return static_cast<std::time_t>(status.stx_btime.tv_sec);
    return static_cast<std::time_t>(status.stx_mtime.tv_sec);
}

// A date's fields as text, so that a difference shows which field differs.
std::string Show(const NeroItemDate& d)
{
    // The fields count as in the C library's tm: years from 1900 and months from 0. Year 101 with
    // month 0 therefore prints as 2001-1.
    return std::to_string(1900 + d.year) + "-" + std::to_string(d.mon + 1) + "-" +
           std::to_string(d.mday) + " " + std::to_string(d.hour) + ":" + std::to_string(d.min) +
           ":" + std::to_string(d.sec) + " wday " + std::to_string(d.wday) + " yday " +
           std::to_string(d.yday) + " dst " + std::to_string(d.isdst);
}

// 2001-01-01 00:00:00 UTC, a Monday: 01:00 in Central European time.
constexpr std::time_t kNewYear2001 = 978307200;
// The order is second, minute, hour, day, month, year, weekday, day of the year and summer time
// flag. Weekday 1 is Monday, and the day of the year starts at 0.
constexpr NeroItemDate kNewYear2001Local{0, 0, 1, 1, 0, 101, 1, 0, 0};

TEST(ItemDate, IsTheLocalTimeOfTheCreationTimeOrElseOfTheModificationTime)
{
    // The expected fields hold only in Central European time, so the zone is fixed for the test.
    // In another zone the hours, and near midnight the dates, would differ.
    const testsupport::ScopedTimeZone zone;
    const struct
    {
        const char* name;
        // A creation time of -1 means that none is known, and then the write time is used. The
        // rows that give a creation time set a different write time, so using the wrong one would
        // show.
        std::int64_t creation, write;
        NeroItemDate expected;
    } cases[] = {
        {"creation time", kNewYear2001, 1690884000, kNewYear2001Local},
        {"no creation time", -1, kNewYear2001, kNewYear2001Local},
        {"summer time", 1690884000, 0, {0, 0, 12, 1, 7, 123, 2, 212, 1}},
        {"leap day", 1709208000, 0, {0, 0, 13, 29, 1, 124, 4, 59, 0}},
        {"last second of winter time", 1711846799, 0, {59, 59, 1, 31, 2, 124, 0, 90, 0}},
        {"first second of summer time", 1711846800, 0, {0, 0, 3, 31, 2, 124, 0, 90, 1}},
        // 02:30 comes twice when the clocks go back; the flag tells them apart.
        {"02:30 in summer time", 1729989000, 0, {0, 30, 2, 27, 9, 124, 0, 300, 1}},
        {"02:30 in winter time", 1729992600, 0, {0, 30, 2, 27, 9, 124, 0, 300, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NeroItemDate date{};
        // At the spring change, 1711846799 is 01:59:59 and one second later it is 03:00:00 with
        // the flag set. The autumn rows lie 3600 seconds apart and agree in every field but the
        // flag.
        ASSERT_TRUE(MakeItemDate(c.creation, c.write, date));
        EXPECT_EQ(Show(date), Show(c.expected));
    }
}

TEST_F(ItemTreeTest, ItemDatesAreCreationTimesInLocalTime)
{
    const testsupport::ScopedTimeZone zone;
    const std::string file = m_tree.Path() + "/p/a.pdf";
    const std::string folder = m_tree.Path() + "/p/sub";
    // Move the modification times far away, so that a date taken from them shows.
    const timespec old[2] = {{kNewYear2001, 0}, {kNewYear2001, 0}};
    // This call sets the access and modification times and has no means to set the birth time.
    // Afterwards the two times differ wherever the file system keeps a birth time.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);

    NeroIsoItem* list = nullptr;
    ASSERT_EQ(BuildItemList(m_tree.Path() + "/p/*.pdf", 0, true, list), EXITCODE_OK);
    // The shape is asserted before the list is walked by position: sub is first and a.pdf third.
    // With another order or fewer items the pointers below would lead to the wrong record or to
    // null.
    ASSERT_EQ(DescribeTree(list), "sub/{deeper/{d.pdf} c.pdf} b.pdf a.pdf");
    const NeroIsoItem& sub = *list;
    const NeroIsoItem& a = *list->nextItem->nextItem;
    for (const auto& [item, path] : {std::pair{&a, file}, std::pair{&sub, folder}})
    {
        SCOPED_TRACE(path);
        // What to expect depends on the file system under the temporary folder, so the test asks
        // it for each path and does not assume that birth times exist.
        if (CreationTime(path) == kNewYear2001)
        {
            // The file system keeps no creation time: the modification time stands in.
            EXPECT_EQ(Show(item->date), Show(kNewYear2001Local));
        }
        else
        {
            // The entry was made by this test, long after 2001 and after 2025 began.
            EXPECT_GE(item->date.year, 125);
            EXPECT_NE(Show(item->date), Show(kNewYear2001Local));
        }
    }
    FreeItemTree(list);
}

// Two project folders merged into one root.
class MergeTest : public ItemTreeTest
{
protected:
    void SetUp() override
    {
        ItemTreeTest::SetUp();
        // The two folders clash in chosen ways: Same.pdf and same.PDF differ only in case, Docs
        // and docs are both folders, and Docs.pdf resembles the folder only up to its extension.
        m_first = m_tree.Write("one/Same.pdf", "first");
        m_tree.Write("one/Docs/x.pdf");
        m_tree.Write("one/only1.pdf");
        m_second = m_tree.Write("two/same.PDF", "second");
        m_tree.Write("two/docs/y.pdf");
        m_tree.Write("two/Docs.pdf");
        // The handler records the question and returns the prepared answer: 0 keeps the first
        // file, 1 takes the second, 2 gives up. The former handler is kept so that TearDown can
        // put it back.
        m_previous = SetConflictHandler(
            [this](const char* first, const char* second)
            {
                m_questions.emplace_back(first, second);
                return m_answer;
            });
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture. It has to be taken out before the fixture
        // is destroyed, or a later conflict would call into a dead object.
        SetConflictHandler(m_previous);
        ItemTreeTest::TearDown();
    }
    // Runs the whole path from command line to track for both folders, then notes the tree's shape
    // and the source of the surviving file. The caller of MakeIsoTrack owns both results, so the
    // track and the tree are freed separately.
    std::int32_t MakeTrack(std::string* shape)
    {
        ParsedRun parsed;
        EXPECT_TRUE(
            parsed.Parse({"--write", "--drivename", "X", "--iso", "M", m_tree.Path() + "/one/*.*",
                          m_tree.Path() + "/two/*.*", "--recursive"}));
        NeroIsoTrack* track = nullptr;
        NeroIsoItem* root = nullptr;
        const std::int32_t code = MakeIsoTrack(parsed.m_run, parsed.m_run.m_options, track, root);
        *shape = DescribeTree(root);
        // The surviving file may bear either spelling, depending on the answer, so both are looked
        // for. The result is used without a null check, so a tree that was built must hold one of
        // them at its top level.
        if (root)
            m_sameSource = GetItemSourcePath(*FindItem(root, "Same.pdf", "same.PDF"));
        if (track)
            m_fake.FreeTrack(track);
        FreeItemTree(root);
        return code;
    }
    // Searches one level only and compares exactly, case included. That is why callers pass both
    // spellings.
    static NeroIsoItem* FindItem(NeroIsoItem* list, const char* a, const char* b)
    {
        for (; list; list = list->nextItem)
        {
            if (std::strcmp(GetItemName(*list), a) == 0 || std::strcmp(GetItemName(*list), b) == 0)
                return list;
        }
        return nullptr;
    }

    std::string m_first, m_second, m_sameSource;
    int m_answer = 0;
    std::vector<std::pair<std::string, std::string>> m_questions;
    ConflictHandler m_previous;
};

TEST_F(MergeTest, FoldersMergeByNameAndKindAndConflictsAreAsked)
{
    const std::string first = std::filesystem::canonical(m_first).string();
    const std::string second = std::filesystem::canonical(m_second).string();
    for (const int answer : {0, 1})
    {
        SCOPED_TRACE(answer);
        m_answer = answer;
        m_questions.clear();
        std::string shape;
        // Items without a partner are put in front of the existing ones, which brings Docs.pdf to
        // the head and y.pdf before x.pdf. A replaced file instead keeps its position at the end
        // and takes over the name and source of the second file.
        ASSERT_EQ(MakeTrack(&shape), EXITCODE_OK);
        // Docs/ and docs/ merge; the file Docs.pdf is of another name; the conflicting
        // file keeps its place in the first list.
        EXPECT_EQ(shape, answer == 0 ? "Docs.pdf Docs/{y.pdf x.pdf} only1.pdf Same.pdf"
                                     : "Docs.pdf Docs/{y.pdf x.pdf} only1.pdf same.PDF");
        // One question is expected for the whole merge: two folders of the same name are joined
        // without asking, and a file never conflicts with a folder.
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_EQ(m_questions[0], std::make_pair(first, second));
        EXPECT_EQ(m_sameSource, answer == 0 ? first : second);
    }
}

// Giving up has to stop before the library is asked for a track. The root comes back null, so the
// shape is empty, and TearDown confirms that both partly merged lists were released.
TEST_F(MergeTest, ExitFailsTheTrackAndReleasesEverything)
{
    m_answer = 2;
    std::string shape;
    EXPECT_EQ(MakeTrack(&shape), EXITCODE_FAILED_TO_CREATE_ISO_TRACK);
    EXPECT_EQ(shape, "");
    EXPECT_TRUE(m_fake.m_tracks.empty());
}

TEST_F(ItemTreeTest, ConflictQuestionOnTheConsoleAnswersFirstWithoutAPerson)
{
    // This test installs no handler of its own, so the built-in console question is used. With
    // this flag set it prints the conflict and takes the first file instead of waiting for a key.
    g_bNoInteraction = true;
    m_tree.Write("one/same.pdf", "first");
    m_tree.Write("two/same.pdf", "second");
    NeroIsoItem* root = nullptr;
    NeroIsoItem* list = nullptr;
    ASSERT_EQ(BuildItemList(m_tree.Path() + "/one/*", 0, true, root), EXITCODE_OK);
    ASSERT_EQ(BuildItemList(m_tree.Path() + "/two/*", 0, true, list), EXITCODE_OK);
    // The merge takes over the second list, both the items it moves and those it discards. Only
    // the root is freed below, and freeing the list as well would release records twice.
    EXPECT_EQ(MergeItemList(root, list), EXITCODE_OK);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(std::string(GetItemSourcePath(*root)).find("/one/same.pdf"), std::string::npos);
    EXPECT_NE(m_output.Text().find("\nThere is a file name conflict!\n"), std::string::npos);
    EXPECT_NE(m_output.Text().find("\nDo you want to use the first or second file, or to exit?\n"),
              std::string::npos);
    FreeItemTree(root);
}

TEST_F(ItemTreeTest, TrackRequestCarriesTheArgumentRecordAndFlags)
{
    const struct
    {
        std::vector<std::string> extra;
        // The Joliet bit 0x1 is set unless it is switched off, and each option adds its own bits.
        // Reallocation shows a combined case: 0x4041 is 0x1 and 0x40 together with the 0x4000 that
        // the compatibility option sets alone.
        std::uint32_t flags;
    } cases[] = {
        {{}, 0x1},
        {{"--iso-no-joliet"}, 0x0},
        {{"--iso-mode2"}, 0x3},
        {{"--use_rockridge"}, 0x5},
        {{"--create_iso_fs"}, 0x9},
        {{"--create_udf_fs"}, 0x11},
        {{"--dvdvideo_realloc"}, 0x4041},
        {{"--use_allspace"}, 0x201},
        {{"--relax_joliet"}, 0x2001},
        {{"--dvdvideo_cmpt"}, 0x4001},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.flags);
        m_fake.m_tracks.clear();
        std::vector<std::string> arguments = {"--write",    "--drivename", "X",
                                              "--iso",      "VOLUME",      m_tree.Path() + "/p/*.*",
                                              "--recursive"};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        ParsedRun parsed;
        ASSERT_TRUE(parsed.Parse(arguments));
        NeroIsoTrack* track = nullptr;
        NeroIsoItem* root = nullptr;
        ASSERT_EQ(MakeIsoTrack(parsed.m_run, parsed.m_run.m_options, track, root), EXITCODE_OK);
        ASSERT_EQ(m_fake.m_tracks.size(), 1u);
        const neroapi_fake::TrackRequest& request = m_fake.m_tracks[0];
        // With this flag the library reads the request from a record, so the ordinary arguments
        // are left null or zero. The settings checked below have to arrive through that record.
        EXPECT_EQ(request.callFlags, NCITEF_USE_STRUCT);
        EXPECT_TRUE(request.firstArgumentNull);
        EXPECT_EQ(request.size, 0u);
        EXPECT_EQ(request.root, root);
        EXPECT_EQ(request.secondRoot, nullptr);
        EXPECT_EQ(request.volumeName, "VOLUME");
        EXPECT_EQ(request.flags, row.flags);
        // The eight descriptor texts were not given on the command line and have to be passed as
        // null pointers, which is not the same as empty texts.
        EXPECT_EQ(request.descriptors, std::vector<std::string>(8, "<null>"));
        m_fake.FreeTrack(track);
        FreeItemTree(root);
    }
}

TEST_F(ItemTreeTest, RefusedOrEmptyTracks)
{
    ParsedRun parsed;
    ASSERT_TRUE(parsed.Parse(
        {"--write", "--drivename", "X", "--iso", "V", m_tree.Path() + "/p/*.*", "--recursive"}));
    // Both outputs start with impossible values to show that a refusal resets them. The tree was
    // already complete by then, so it has to be released although no track came of it.
    NeroIsoTrack* track = reinterpret_cast<NeroIsoTrack*>(1);
    NeroIsoItem* root = reinterpret_cast<NeroIsoItem*>(1);
    m_fake.m_refuseTrack = true;
    EXPECT_EQ(MakeIsoTrack(parsed.m_run, parsed.m_run.m_options, track, root),
              EXITCODE_FAILED_TO_CREATE_ISO_TRACK);
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(m_fake.LiveItems(), 0);

    m_fake.m_tracks.clear();
    ParsedRun empty;
    ASSERT_TRUE(empty.Parse({"--write", "--drivename", "X", "--iso", "V",
                             m_tree.Path() + "/p/empty/*.*", "--recursive"}));
    // An empty folder is no error: the call succeeds without a track, and the library is not asked
    // at all. Callers therefore have to test the track pointer as well as the code.
    EXPECT_EQ(MakeIsoTrack(empty.m_run, empty.m_run.m_options, track, root), EXITCODE_OK);
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(root, nullptr);
    EXPECT_TRUE(m_fake.m_tracks.empty());
}

// A disc in the drive whose last session holds "old.txt" and "docs/a.pdf".
class ImportTest : public ItemTreeTest
{
protected:
    void SetUp() override
    {
        ItemTreeTest::SetUp();
        // A disc with one data session to import from.
        m_fake.m_discInfo = neroapi_fake::DiscInfo::WithSessions({1});
        m_tree.Write("new/OLD.TXT", "new");
        m_tree.Write("new/docs/b.pdf", "b");
        // The result is read when the import runs, so a test can change it after SetUp. The
        // records are handed out even with an error result, which lets TearDown check that a
        // failed import releases them.
        m_fake.m_import = [this](std::int32_t, NeroImportInfo* info, std::int32_t* result)
        {
            *result = m_importResult;
            std::strcpy(info->volumeName, "LASTDISC");
            NeroIsoItem* docs = m_fake.MakeItem("docs", true, true);
            docs->firstChild = m_fake.MakeItem("a.pdf", false, true);
            NeroIsoItem* old = m_fake.MakeItem("old.txt", false, true);
            old->nextItem = docs;
            return old;
        };
    }
    // Puts the import options before the track, builds it and keeps what the tests look at. The
    // parsed run ends with this function, so the stamp noted here is only fit for comparison with
    // null.
    std::int32_t Run(std::vector<std::string> options, std::string* shape = nullptr)
    {
        std::vector<std::string> arguments = {"--write", "--drivename", "X"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(),
                         {"--iso", "V", m_tree.Path() + "/new/*.*", "--recursive"});
        ParsedRun parsed;
        EXPECT_TRUE(parsed.Parse(arguments));
        NeroIsoTrack* track = nullptr;
        NeroIsoItem* root = nullptr;
        const std::int32_t code = MakeIsoTrack(parsed.m_run, parsed.m_run.m_options, track, root);
        if (shape)
            *shape = DescribeTree(root);
        m_stamp = parsed.m_run.m_pCDStamp;
        if (root)
            m_firstIsReference = root->isReference;
        m_fake.FreeTrack(track);
        FreeItemTree(root);
        return code;
    }

    std::int32_t m_importResult = NIIT_OK;
    void* m_stamp = nullptr;
    std::int32_t m_firstIsReference = -1;
};

TEST_F(ImportTest, LastSessionBecomesTheStartingRoot)
{
    std::string shape;
    ASSERT_EQ(Run({"--import"}, &shape), EXITCODE_OK);
    // The new OLD.TXT takes the imported old.txt's place; docs merges.
    EXPECT_EQ(shape, "OLD.TXT docs/{b.pdf a.pdf}");
    // The first item is now the file from the disk, no longer a reference to data already on the
    // disc, so its content will be written again.
    EXPECT_EQ(m_firstIsReference, 0);
    // The exact comparison also shows that no conflict question was printed: a new file replaces
    // an imported one of the same name without asking.
    EXPECT_EQ(m_output.Text(), "\nImported volume name: LASTDISC\n");
    EXPECT_NE(m_stamp, nullptr);
    // Without a number after the option, -1 is passed on as the session.
    EXPECT_EQ(m_fake.m_importSessions, std::vector<std::int32_t>{-1});
    EXPECT_EQ(m_fake.m_importFlags, std::vector<std::uint32_t>{0});
}

TEST_F(ImportTest, TroubleWhileImportingGivesNoDisc)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {NIIT_GENERIC_ERROR, "a generic error"},  {NIIT_DRIVE_ERROR, "a drive error"},
        {NIIT_READ_ERROR, "a read error"},        {NIIT_FILESYSTEM_ERROR, "a filesystem error"},
        {NIIT_INVALID_TRACK, "an unknown error"},
    };
    for (const auto& [result, text] : cases)
    {
        SCOPED_TRACE(text);
        m_output.Clear();
        m_importResult = result;
        // The counter runs on through all rows, so each row compares with its own starting value.
        // Exactly one release per failure is expected, with the pointer cleared so that it is not
        // released again later.
        const int freed = m_fake.m_stampsFreed;
        EXPECT_EQ(Run({"--import_iso_only"}), EXITCODE_NO_CD_INSERTED);
        EXPECT_EQ(m_output.Text(),
                  std::string("\nThere was ") + text + " while importing the track!\n");
        EXPECT_EQ(m_stamp, nullptr);
        EXPECT_EQ(m_fake.m_stampsFreed, freed + 1);
    }
}

TEST_F(ImportTest, SessionNumbersAndDiscInformation)
{
    m_fake.m_discInfo = neroapi_fake::DiscInfo::WithSessions({1, 1, 2});
    // For this disc session 2 is accepted and 3 is refused, although three entries are listed: the
    // check goes by the highest session and not by the number of entries.
    EXPECT_EQ(Run({"--import", "2"}), EXITCODE_OK);
    EXPECT_EQ(m_fake.m_importSessions.back(), 2);
    EXPECT_EQ(Run({"--import", "3"}), EXITCODE_BAD_IMPORT_SESSION_NUMBER);
    m_fake.m_discInfo.reset();
    EXPECT_EQ(Run({"--import"}), EXITCODE_ERROR_GETTING_CD_INFO);

    // These sessions come from a separate query, so they work although the disc information was
    // just removed. With two of them 1 is accepted and 2 refused: the highest valid number is one
    // below the count.
    m_fake.m_vmsSessions = 2;
    EXPECT_EQ(Run({"--import_vms_session", "--import", "1"}), EXITCODE_OK);
    EXPECT_EQ(m_fake.m_importFlags.back(), NIITEF_IMPORT_VMS_SESSION);
    EXPECT_EQ(Run({"--import_vms_session", "--import", "2"}), EXITCODE_BAD_IMPORT_SESSION_NUMBER);
    m_fake.m_noVMSInfo = true;
    EXPECT_EQ(Run({"--import_vms_session"}), EXITCODE_ERROR_GETTING_VMS_INFO);
    // Only the two successful runs reached the library. The wrong numbers and the failed queries
    // were turned away before any import was tried.
    EXPECT_EQ(m_fake.m_importSessions.size(), 2u);
}

} // namespace
