/*
 * Checks how project names are accepted and how project files are written, read, listed and
 * cleaned up, against real files in a temporary folder. A name goes through AcceptProjectName,
 * which fills the global g_wizardState and makes the project's folder; WriteProjectFile then
 * stores size and documents, and ReadProjectSize and ListProjects read them back. The cases share
 * that global state, so the fixture resets it before each one, and relative names resolve in the
 * fixture's working folder. Message boxes are answered by a script and recorded, so a case can
 * check what was asked. The last cases add the record of a disc set to the same file and check
 * that neither part disturbs the other.
 */
#include "project/ProjectStore.h"

#include "TestFolder.h"
#include "project/ProjectName.h"
#include "state/WizardState.h"
#include "support/EndedProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace
{

// Follows symbolic links, since it uses stat and not lstat: a link to a folder counts as one. A
// missing path gives false, and a relative path is looked up in the current working folder.
bool IsFolder(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A temporary working folder and a clean wizard state for each case.
class ProjectStore : public ::testing::Test
{
protected:
    // Both values are markers no case would produce by itself: a refused name must leave
    // "previous" and 77 in place, while a new project sets the size to 0.
    void SetUp() override
    {
        g_wizardState.m_strProjectName = "previous";
        g_wizardState.m_nProjectSize = 77;
    }

    // Some checks run as an unprivileged user, who must be able to reach the folder.
    TempFolder m_temp{"project", TempFolder::Access::Everyone};
    // Must stay declared after m_temp: members are initialised in order of declaration and this
    // one reads m_temp's path. It is also destroyed first, while the folder still exists.
    WorkingFolder m_working{m_temp.Path()};
};

TEST_F(ProjectStore, NamesOfTenCharactersAreAcceptedAndElevenRefused)
{
    // The limit counts characters, not bytes. The accented row has two letters of two bytes each,
    // so ten characters take twelve bytes and pass; one more letter makes eleven characters and is
    // refused.
    const struct
    {
        std::string name;
        bool accepted;
    } cases[] = {
        {"ABCDEFGHIJ", true},
        {"ABCDEFGHIJK", false},
        {"\xc3\xa9t\xc3\xa9 2026 o", true}, // ten characters in twelve bytes
        {"\xc3\xa9t\xc3\xa9 2026 ok", false},
        {"A", true},
        {"-2024", true}, // the engine reads only "--" as the start of an option
        {"-", true},
        {"a b", true},
        {"v1.2", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxes boxes;
        // An accepted row leaves its own name in the state. Without this reset a refused row after
        // it would be compared with that name instead of "previous".
        g_wizardState.m_strProjectName = "previous";
        EXPECT_EQ(project::AcceptProjectName(c.name, nullptr), c.accepted ? 0 : -1);
        // The bare name is enough because the fixture made the temporary folder the working
        // folder. Acceptance and the creation of the folder go together: a refused name leaves
        // none behind.
        EXPECT_EQ(IsFolder(c.name), c.accepted);
        EXPECT_EQ(g_wizardState.m_strProjectName, c.accepted ? c.name : "previous");
        if (c.accepted)
        {
            EXPECT_TRUE(boxes.Asked().empty());
            EXPECT_EQ(g_wizardState.m_nProjectSize, 0u);
        }
        else
        {
            ASSERT_EQ(boxes.Asked().size(), 1u);
            EXPECT_EQ(boxes.Asked()[0].text, project::kNameTooLongMessage);
            EXPECT_EQ(boxes.Asked()[0].type, MB_ICONERROR | MB_OK);
            EXPECT_EQ(boxes.Asked()[0].caption, ui::ApplicationCaption());
        }
    }
}

TEST_F(ProjectStore, UnsafeNamesAreRefusedWithNothingCreated)
{
    // With this folder present, "sub/x" could really be created if the separator were let through.
    // The check after the loop that "sub" is still empty would then fail.
    MakeFolder(m_temp / "sub");
    const struct
    {
        // A std::string, not a char pointer, so that the row with an embedded NUL keeps all five
        // bytes; as a C string it would end after "nul" and test another name.
        std::string name;
        // Which message is expected shows the kind of refusal. "c1\xc2\x85" is valid UTF-8 for a
        // control character, so it is an invalid name, whereas "\xed\xa0\x80" encodes a surrogate,
        // which UTF-8 does not allow, so it is not text at all.
        const char* message;
    } cases[] = {
        {"", project::kNameEmptyMessage},
        {".", project::kNameInvalidMessage},
        {"..", project::kNameInvalidMessage},
        {"sub/x", project::kNameInvalidMessage},
        {"../escape", project::kNameInvalidMessage},
        {"/tmp", project::kNameInvalidMessage},
        {"tab\there", project::kNameInvalidMessage},
        {"line\nfeed", project::kNameInvalidMessage},
        {"del\x7f", project::kNameInvalidMessage},
        {"c1\xc2\x85", project::kNameInvalidMessage},
        {std::string("nul\0x", 5), project::kNameInvalidMessage},
        {"bad\xff", project::kNameNotTextMessage},
        {"\xc0\xaf", project::kNameNotTextMessage}, // an overlong '/'
        {"\xed\xa0\x80", project::kNameNotTextMessage},
        {"   ", project::kNameInvalidMessage},
        {" lead", project::kNameInvalidMessage},
        {"trail ", project::kNameInvalidMessage},
        {"dot.", project::kNameInvalidMessage},
        {"back\\slash", project::kNameInvalidMessage},
        {"c:", project::kNameInvalidMessage},
        {"all*", project::kNameInvalidMessage}, // a wildcard of the engine's file specification
        {"one?", project::kNameInvalidMessage},
        {"say\"hi\"", project::kNameInvalidMessage},
        {"<a>", project::kNameInvalidMessage},
        {"a|b", project::kNameInvalidMessage},
        {"my.prjfile", project::kNamePrjMessage}, // would be listed as "myfile"
        {".prj", project::kNamePrjMessage},
        {"a.prj", project::kNamePrjMessage},
        {"@params", project::kNameLeadingSignMessage}, // would be read as a parameter file
        {"--01", project::kNameLeadingSignMessage},    // would be a track option
    };
    for (const auto& c : cases)
    {
        // PrintToString escapes control characters and the NUL, so the failing row can be
        // recognised in the test's output.
        SCOPED_TRACE(testing::PrintToString(c.name));
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(project::AcceptProjectName(c.name, nullptr), -1);
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].text, c.message);
        // The state needs no reset between these rows: each one is refused and must leave the
        // fixture's values untouched, so a change made by one row would show here at once.
        EXPECT_EQ(g_wizardState.m_strProjectName, "previous");
        EXPECT_EQ(g_wizardState.m_nProjectSize, 77u);
    }
    EXPECT_EQ(EntriesOf(m_temp.Path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(EntriesOf(m_temp / "sub").empty());
}

// Only line one counts as the size: the number 99999 further down is neither added nor taken
// instead of 1234.
TEST_F(ProjectStore, AnExistingProjectFileGivesItsSizeAfterYes)
{
    // The folder is missing: Yes makes it again.
    WriteFile(m_temp / "TAXES.prj", "1234\r\n/somewhere/a.pdf\r\n99999\r\n");
    ScriptedMessageBoxes boxes({IDYES});
    EXPECT_EQ(project::AcceptProjectName("TAXES", nullptr), 0);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1234u);
    EXPECT_EQ(g_wizardState.m_strProjectName, "TAXES");
    EXPECT_TRUE(IsFolder(m_temp / "TAXES"));
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text,
              "The project already exist.\nDo you want to add new PDF to this project?");
    EXPECT_EQ(boxes.Asked()[0].type, MB_ICONINFORMATION | MB_YESNO);
}

// A Blu-ray project's file, larger than 4 GiB, gives its size whole.
TEST_F(ProjectStore, AProjectPast4GiBGivesItsSizeWhole)
{
    WriteFile(m_temp / "BLURAY.prj", "26843545600\r\n/somewhere/a.pdf\r\n");
    ScriptedMessageBoxes boxes({IDYES});
    EXPECT_EQ(project::AcceptProjectName("BLURAY", nullptr), 0);
    // 26843545600 is 25 GiB. Cut to 32 bits it would become 1073741824, the 1 GiB that remains
    // after taking off six times 4 GiB.
    EXPECT_EQ(g_wizardState.m_nProjectSize, 26843545600u);
}

// Unlike a refused name, an existing project answered with No does change the state: name and size
// are those of the project, though the result is -1. The folder is made only after Yes, so it must
// still be missing here.
TEST_F(ProjectStore, NoToTheQuestionStaysWithNameAndSizeLoaded)
{
    WriteFile(m_temp / "TAXES.prj", "1234\r\n");
    ScriptedMessageBoxes boxes({IDNO});
    EXPECT_EQ(project::AcceptProjectName("TAXES", nullptr), -1);
    EXPECT_EQ(g_wizardState.m_strProjectName, "TAXES");
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1234u);
    EXPECT_FALSE(IsFolder(m_temp / "TAXES"));
}

// The project file, not the folder, decides whether a project exists. So no question is asked, the
// size starts at 0, and what the folder already holds is kept.
TEST_F(ProjectStore, AFolderWithoutProjectFileIsANewProject)
{
    MakeFolder(m_temp / "HOME");
    WriteFile(m_temp / "HOME/kept.pdf", "%PDF");
    ScriptedMessageBoxes boxes;
    EXPECT_EQ(project::AcceptProjectName("HOME", nullptr), 0);
    EXPECT_TRUE(boxes.Asked().empty());
    EXPECT_EQ(g_wizardState.m_nProjectSize, 0u);
    EXPECT_EQ(ReadFile(m_temp / "HOME/kept.pdf"), "%PDF");
}

TEST_F(ProjectStore, LineOneReadsLikeDecimalInteger)
{
    // Leading blanks and a plus sign are accepted, reading stops at the first character that is no
    // digit, and no digits at all give 0. A negative number is a 32-bit size printed as signed, so
    // 4294967296 is added: -1294967296 becomes 3000000000 and -1 becomes 4294967295.
    const struct
    {
        const char* content;
        std::uint64_t size;
    } cases[] = {
        {"1234\r\n", 1234},
        {"1234\n/a.pdf\n", 1234},
        {"  42\r\n", 42},
        {"0\r\n", 0},
        {"abc\r\n", 0},
        {"", 0},
        {"-1294967296\r\n", 3000000000u}, // what "%d" writes for 3000000000
        {"-1\r\n", 4294967295u},
        {"4294967296\r\n", 4294967296u},
        {"53687091200\r\n/p/BD/a.pdf\r\n", 53687091200u}, // 50 GiB
        {"18446744073709551615", UINT64_MAX},
        {"+7", 7},
        {"12abc", 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        WriteFile(m_temp / "P.prj", c.content);
        EXPECT_EQ(project::ReadProjectSize("P"), c.size);
    }
    // No value means there is no project file to read, which callers can tell from a file whose
    // size reads as 0. A folder of the right name counts as no project file either.
    EXPECT_EQ(project::ReadProjectSize("absent"), std::nullopt);
    MakeFolder(m_temp / "folder.prj");
    EXPECT_EQ(project::ReadProjectSize("folder"), std::nullopt);
    // An ordinary blocking open of a pipe for reading waits until a writer comes, and none does
    // here. A reader that opened it that way would hang instead of returning no value.
    ASSERT_EQ(mkfifo((m_temp / "pipe.prj").c_str(), 0644), 0);
    EXPECT_EQ(project::ReadProjectSize("pipe"), std::nullopt);
}

TEST_F(ProjectStore, ProjectFileIsWrittenWithCrLfAndReadBack)
{
    const std::vector<std::string> documents = {"/p/TAXES/jan.pdf", "/p/TAXES/feb.pdf"};
    ASSERT_TRUE(project::WriteProjectFile("TAXES", 5120, documents));
    EXPECT_EQ(ReadFile(m_temp / "TAXES.prj"), "5120\r\n/p/TAXES/jan.pdf\r\n/p/TAXES/feb.pdf\r\n");
    EXPECT_EQ(project::ReadProjectSize("TAXES"), 5120u);

    // Replacing keeps the earlier documents and leaves no temporary file behind.
    ASSERT_TRUE(project::WriteProjectFile("TAXES", 3000000000u, {}));
    // 3000000000 does not fit a signed 32-bit number, so it is written as 3000000000 - 4294967296
    // = -1294967296. The empty document list of this call adds nothing and removes nothing.
    EXPECT_EQ(ReadFile(m_temp / "TAXES.prj"),
              "-1294967296\r\n/p/TAXES/jan.pdf\r\n/p/TAXES/feb.pdf\r\n");
    EXPECT_EQ(project::ReadProjectSize("TAXES"), 3000000000u);
    EXPECT_EQ(EntriesOf(m_temp.Path()), std::vector<std::string>{"TAXES.prj"});

    // Past 4 GiB (a Blu-ray project) the size is written whole, in plain decimal.
    const struct
    {
        // The rows sit on both sides of the change of form. 4294967295 is the last size written as
        // signed 32-bit, hence -1; one byte more is written in full. The two forms cannot be
        // confused, as a size written in full never has a minus sign.
        std::uint64_t size;
        const char* line;
    } large[] = {
        {4294967295u, "-1"},
        {4294967296u, "4294967296"},
        {(4ull << 30) + 1234, "4294968530"},
        {25025314816u, "25025314816"}, // a full BD-R
    };
    for (const auto& c : large)
    {
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(project::WriteProjectFile("TAXES", c.size, {}));
        EXPECT_EQ(ReadFile(m_temp / "TAXES.prj"),
                  std::string(c.line) + "\r\n/p/TAXES/jan.pdf\r\n/p/TAXES/feb.pdf\r\n");
        EXPECT_EQ(project::ReadProjectSize("TAXES"), c.size);
    }

    // A project file that is a link is replaced, not written through.
    WriteFile(m_temp / "elsewhere", "untouched");
    ASSERT_EQ(symlink("elsewhere", (m_temp / "LINKED.prj").c_str()), 0);
    ASSERT_TRUE(project::WriteProjectFile("LINKED", 1, {}));
    EXPECT_EQ(ReadFile(m_temp / "elsewhere"), "untouched");
    // No document is carried over: even read through the link, "untouched" would be line one, the
    // place of the size, and not a document.
    EXPECT_EQ(ReadFile(m_temp / "LINKED.prj"), "1\r\n");

    // The parent folder "missing" does not exist. The write has to report failure and not create
    // it.
    EXPECT_FALSE(project::WriteProjectFile("missing/x", 1, {}));
}

TEST_F(ProjectStore, ListingRemovesOnlyTheFinalPrjAndSortsLikeTheComboBox)
{
    for (const char* name : {"zeta.prj", "Alpha.prj", "beta.prj", "a.prj.prj", "BETA2.prj",
                             "my.prjfile.prj", "notes.txt", "x.prj.bak", ".hidden.prj",
                             "UPPER.PRJ"})
        WriteFile(m_temp / name, "0\r\n");
    MakeFolder(m_temp / "Gamma"); // a folder alone is not listed
    // One final ".prj" is taken off, in exactly that case: "a.prj.prj" is listed as "a.prj", while
    // "UPPER.PRJ" and "x.prj.bak" are left out. The order ignores case, so "beta" stands between
    // "Alpha" and "BETA2"; a plain byte order would put both capitalised names before "a.prj".
    const std::vector<std::string> listed = project::ListProjects();
    EXPECT_EQ(listed, (std::vector<std::string>{".hidden", "a.prj", "Alpha", "beta", "BETA2",
                                                "my.prjfile", "zeta"}));
    // Every name listed opens the project it came from.
    for (const std::string& name : listed)
        EXPECT_TRUE(project::ReadProjectSize(name).has_value()) << name;
}

TEST_F(ProjectStore, EarlierRunsDocumentsStayBeforeThisRunsEachOnce)
{
    // The new size replaces the old one and is not added to it. Documents keep the place of their
    // first appearance: in the third row the old list one, two, one shrinks to one, two; of the
    // new ones, two is already there and new.pdf is added once.
    const struct
    {
        const char* label;
        std::string before;
        std::vector<std::string> documents;
        std::string after;
    } cases[] = {
        {"second run", "1000\r\n/r/one.pdf\r\n", {"/r/two.pdf"},
         "3000\r\n/r/one.pdf\r\n/r/two.pdf\r\n"},
        {"third run, LF and blank lines", "2000\n/r/one.pdf\n\n/r/two.pdf\n", {"/r/three.pdf"},
         "3000\r\n/r/one.pdf\r\n/r/two.pdf\r\n/r/three.pdf\r\n"},
        {"a document saved again", "1000\r\n/r/one.pdf\r\n/r/two.pdf\r\n/r/one.pdf\r\n",
         {"/r/two.pdf", "/r/new.pdf", "/r/new.pdf"},
         "3000\r\n/r/one.pdf\r\n/r/two.pdf\r\n/r/new.pdf\r\n"},
        {"no line end at the end", "1000\r\n/r/one.pdf", {}, "3000\r\n/r/one.pdf\r\n"},
        {"size only", "1000\r\n", {"/r/one.pdf"}, "3000\r\n/r/one.pdf\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteFile(m_temp / "RUNS.prj", c.before);
        ASSERT_TRUE(project::WriteProjectFile("RUNS", 3000, c.documents));
        EXPECT_EQ(ReadFile(m_temp / "RUNS.prj"), c.after);
    }
}

// Written anyway, the file would lose its mode, or (unread) its earlier documents.
TEST_F(ProjectStore, AProjectFileThatMayNotBeWrittenOrReadIsLeftAsItIs)
{
    const std::string before = "7\r\n/r/kept.pdf\r\n";
    // The file's own mode has to be examined, because replacing a file by renaming asks permission
    // of the folder, not of the file. The first two rows must be refused even for root, whom the
    // kernel lets write regardless. In 0466 group and others may write, so it is the owner's bit
    // that must count.
    const struct
    {
        const char* label;
        mode_t mode;
        bool unprivileged; // written by "nobody", while the file belongs to root
    } cases[] = {
        {"read-only", 0444, false},
        {"read-only for its owner only", 0466, false},
        {"read-only, by another user", 0444, true},
        {"another user's file", 0644, true},
        {"writable but not readable, by another user", 0622, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.unprivileged && geteuid() != 0)
            continue; // needs a file of another user
        WriteFile(m_temp / "RO.prj", before);
        ASSERT_EQ(chmod((m_temp / "RO.prj").c_str(), c.mode), 0);
        const auto attempt = [&]
        { EXPECT_FALSE(project::WriteProjectFile("RO", 9, {"/r/new.pdf"})); };
        if (c.unprivileged)
            RunUnprivileged(attempt);
        else
            attempt();
        EXPECT_EQ(ReadFile(m_temp / "RO.prj"), before);
        struct stat info
        {
        };
        ASSERT_EQ(stat((m_temp / "RO.prj").c_str(), &info), 0);
        // The mask drops the file type from st_mode and leaves the permission bits, which are
        // compared with the row's mode.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(EntriesOf(m_temp.Path()), std::vector<std::string>{"RO.prj"});
        // Gives the owner write permission again; otherwise, when not run as root, the next row
        // could not rewrite the file.
        ASSERT_EQ(chmod((m_temp / "RO.prj").c_str(), 0644), 0);
    }
}

TEST_F(ProjectStore, TheNewProjectFileKeepsTheOldOnesMode)
{
    // The replacement is a new file, so its mode would come from its creation and the umask unless
    // it is copied. With the common umask 022 a file created as 0666 gets 0644: a private 0600
    // file would become readable by others, and 0664 would lose its group's write permission.
    for (const mode_t mode : {0600, 0640, 0664, 0644})
    {
        SCOPED_TRACE(mode);
        WriteFile(m_temp / "MODE.prj", "1\r\n");
        ASSERT_EQ(chmod((m_temp / "MODE.prj").c_str(), mode), 0);
        ASSERT_TRUE(project::WriteProjectFile("MODE", 2, {}));
        struct stat info
        {
        };
        ASSERT_EQ(stat((m_temp / "MODE.prj").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(ReadFile(m_temp / "MODE.prj"), "2\r\n");
    }
}

TEST_F(ProjectStore, TemporaryFilesOfKilledWritesGoWhenTheProjectIsListedOrWritten)
{
    // The first number after "tmp-" is the id of the writing process. A file of an ended process
    // is left over and may go; one of a living process, here the test itself, may still be in use
    // and must stay.
    const std::string dead = std::to_string(testsupport::EndedProcess());
    const std::string alive = std::to_string(getpid());
    WriteFile(m_temp / "P.prj", "5\r\n");
    for (const std::string& name : std::vector<std::string>{
             "P.prj.tmp-" + dead + "-123", "P.prj.tmp-" + alive + "-9", "P.prj.tmp-notes",
          "P.prj.tmp-" + dead + "-1-2", "Q.prj.tmp-" + dead + "-77", "PP.prj.tmp-" + dead + "-1"})
        WriteFile(m_temp / name, "5\r\n/half");
    MakeFolder(m_temp / ("P.prj.tmp-" + dead + "-4")); // not a file: not ours

    // Of the names above, only P's file with the ended process and one further number goes.
    // "notes" and "-1-2" do not fit the pattern, PP is another project whose name merely begins
    // with P, and Q is not listed, having no project file.
    EXPECT_EQ(project::ListProjects(), std::vector<std::string>{"P"});
    std::vector<std::string> left = {"P.prj",
                                     "P.prj.tmp-" + alive + "-9",
                                     "P.prj.tmp-" + dead + "-1-2",
                                     "P.prj.tmp-" + dead + "-4",
                                     "P.prj.tmp-notes",
                                     "PP.prj.tmp-" + dead + "-1",
                                     "Q.prj.tmp-" + dead + "-77"};
    // How the names with the ended and the living process id sort depends on the numbers the
    // system gave, so the order cannot be written down in advance.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(EntriesOf(m_temp.Path()), left);

    // Q has no project file yet, so only writing it cleans up after it.
    ASSERT_TRUE(project::WriteProjectFile("Q", 1, {}));
    EXPECT_FALSE(Exists(m_temp / ("Q.prj.tmp-" + dead + "-77")));
    EXPECT_TRUE(Exists(m_temp / ("PP.prj.tmp-" + dead + "-1")));
    EXPECT_EQ(ReadFile(m_temp / "Q.prj"), "1\r\n");
}

TEST_F(ProjectStore, ANameTakenByAFileOrAFolderThatCannotBeMadeKeepsThePage)
{
    // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
    // the E of "ELF" would become part of the escape.
    WriteFile(m_temp / "ledgerly", "\x7f" "ELF");
    ScriptedMessageBoxes boxes;
    EXPECT_EQ(project::AcceptProjectName("ledgerly", nullptr), -1);
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text,
              "The project folder \"ledgerly\" cannot be created: \"ledgerly\" is the name of a "
              "file, not of a folder.\nPlease choose another project name.");
    EXPECT_EQ(boxes.Asked()[0].type, MB_ICONERROR | MB_OK);
    EXPECT_EQ(ReadFile(m_temp / "ledgerly"), "\x7f" "ELF");

    // A link to a folder is a folder.
    MakeFolder(m_temp / "real");
    ASSERT_EQ(symlink("real", (m_temp / "linked").c_str()), 0);
    EXPECT_EQ(project::AcceptProjectName("linked", nullptr), 0);

    // A working folder where nothing may be created.
    MakeFolder(m_temp / "locked");
    // Mode 0555 lets others enter and read the folder but create nothing in it. Root is not held
    // back by that, so the attempt below runs unprivileged.
    ASSERT_EQ(chmod((m_temp / "locked").c_str(), 0555), 0);
    RunUnprivileged(
        [&]
        {
            WorkingFolder locked(m_temp / "locked");
            ScriptedMessageBoxes refused;
            EXPECT_EQ(project::AcceptProjectName("NEW", nullptr), -1);
            ASSERT_EQ(refused.Asked().size(), 1u);
            EXPECT_EQ(refused.Asked()[0].text,
                      "The project folder \"NEW\" cannot be created: Permission denied.\nPlease "
                      "choose another project name.");
        });
    EXPECT_FALSE(Exists(m_temp / "locked/NEW"));
}

TEST_F(ProjectStore, ListingIsEmptyWithoutProjects)
{
    EXPECT_TRUE(project::ListProjects().empty());
}

TEST_F(ProjectStore, AFileWrittenByOneRunIsContinuedByTheNext)
{
    // One scripted answer is enough for two calls: the first finds no project file and asks
    // nothing, the second finds the one just written and gets the Yes.
    ScriptedMessageBoxes boxes({IDYES});
    ASSERT_EQ(project::AcceptProjectName("RUNS", nullptr), 0);
    ASSERT_TRUE(project::WriteProjectFile("RUNS", 1000, {"/r/one.pdf"}));
    EXPECT_EQ(project::ListProjects(), std::vector<std::string>{"RUNS"});
    ASSERT_EQ(project::AcceptProjectName("RUNS", nullptr), 0);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000u);
    EXPECT_TRUE(IsFolder(m_temp / "RUNS"));
}

} // namespace

namespace
{

// The record of a set: which documents went on which disc, which discs are written.
project::DiscSetRecord TwoDiscSet()
{
    project::DiscSetRecord record;
    record.capacityBlocks = 359847;
    record.discs = 2;
    // Values picked for the limits of the format: a size of 0, a negative number, a size that
    // needs more than 32 bits, and paths with a tab, a backslash, a line feed and a carriage
    // return.
    record.documents = {{1, 307200, 1700000000123456789, "a.pdf"},
                        {1, 0, -5, "Scans/tab\there.pdf"},
                        {2, 4294967296, 1700000001000000000, "odd\\name\nwith lines\r.pdf"}};
    record.written = {1};
    return record;
}

// A file with the record of a set still reads its size and keeps its documents as
// before; the record reads back whole, stays when a conversion adds a document and can
// be taken out again.
TEST_F(ProjectStore, TheRecordOfASetFollowsTheDocumentsAndLeavesThemAsTheyRead)
{
    WriteFile(m_temp / "SET.prj", "-1294967296\r\n/r/one.pdf\r\n");
    EXPECT_EQ(project::ReadDiscSetRecord("SET"), std::nullopt) << "an old file has none";
    ASSERT_TRUE(project::WriteDiscSetRecord("SET", TwoDiscSet()));
    const std::string content = ReadFile(m_temp / "SET.prj");
    // Backslash, line feed and carriage return are escaped, since the last two would break the
    // line and the first marks an escape. The tab in "tab\there" stays as it is: the path is the
    // last field, so whatever follows the third tab belongs to it.
    EXPECT_EQ(content,
              "-1294967296\r\n/r/one.pdf\r\n[Disc set]\r\nCapacity=359847\r\nDiscs=2\r\n"
              "Written=1\r\nDocument=1\t307200\t1700000000123456789\ta.pdf\r\n"
              "Document=1\t0\t-5\tScans/tab\there.pdf\r\n"
              "Document=2\t4294967296\t1700000001000000000\todd\\\\name\\nwith lines\\r.pdf\r\n");
    EXPECT_EQ(project::ReadProjectSize("SET"), 3000000000u);
    EXPECT_EQ(project::ReadDiscSetRecord("SET"), TwoDiscSet());

    // A conversion adds its document before the record, which stays.
    ASSERT_TRUE(project::WriteProjectFile("SET", 3100000000u, {"/r/two.pdf"}));
    // 3100000000 - 4294967296 gives -1194967296. The rest is compared with the earlier text from
    // "[Disc set]" on, so the record has to survive byte for byte, not just in meaning.
    EXPECT_EQ(ReadFile(m_temp / "SET.prj"), "-1194967296\r\n/r/one.pdf\r\n/r/two.pdf\r\n" +
                                                content.substr(content.find("[Disc set]")));
    EXPECT_EQ(project::ReadDiscSetRecord("SET"), TwoDiscSet());

    // Passing no record removes the section, and the file is again just size and documents,
    // including the one added meanwhile.
    ASSERT_TRUE(project::WriteDiscSetRecord("SET", std::nullopt));
    EXPECT_EQ(ReadFile(m_temp / "SET.prj"), "-1194967296\r\n/r/one.pdf\r\n/r/two.pdf\r\n");
    // Without a project file there is nothing to add a record to.
    EXPECT_FALSE(project::WriteDiscSetRecord("NONE", TwoDiscSet()));
    EXPECT_NE(access((m_temp / "NONE.prj").c_str(), F_OK), 0);
}

// A record that does not read whole is no record: the page then plans the set anew.
TEST_F(ProjectStore, ARecordThatDoesNotReadWholeIsNone)
{
    // A valid start for a set of two discs that lacks its "Written=" line. Each row but the last
    // builds on it and spoils one thing, such as disc 3 of 2 or the same disc named twice.
    const std::string head = "10\r\n[Disc set]\r\nCapacity=400\r\nDiscs=2\r\n";
    const struct
    {
        const char* label;
        std::string text;
    } cases[] = {
        {"no written line", head + "Document=1\t1\t1\ta.pdf\r\n"},
        {"a disc past the set", head + "Written=3\r\n"},
        {"discs written twice", head + "Written=1 1\r\n"},
        {"a document on disc 0", head + "Written=\r\nDocument=0\t1\t1\ta.pdf\r\n"},
        {"a document without its path", head + "Written=\r\nDocument=1\t1\t1\r\n"},
        {"a size that is no number", head + "Written=\r\nDocument=1\tx\t1\ta.pdf\r\n"},
        {"an escape of no meaning", head + "Written=\r\nDocument=1\t1\t1\ta\\t.pdf\r\n"},
        {"a line of another kind", head + "Written=\r\nSomething\r\n"},
        {"no discs", "10\r\n[Disc set]\r\nCapacity=400\r\nDiscs=0\r\nWritten=\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteFile(m_temp / "BAD.prj", c.text);
        EXPECT_EQ(project::ReadDiscSetRecord("BAD"), std::nullopt);
        // A broken record must not cost the project its size: line one is read independently of
        // what follows.
        EXPECT_EQ(project::ReadProjectSize("BAD"), 10u);
    }
    // The counterpart to the rows above: the same start with an empty "Written=" reads well, which
    // shows that they failed through their own fault and not through the shared start.
    WriteFile(m_temp / "BAD.prj", head + "Written=\r\n");
    const auto empty = project::ReadDiscSetRecord("BAD");
    ASSERT_TRUE(empty.has_value()) << "a set planned, no disc written yet";
    EXPECT_TRUE(empty->written.empty());
    EXPECT_EQ(empty->discs, 2u);
}

} // namespace
