#include "project/ProjectStore.h"

#include "TestFolder.h"
#include "project/ProjectName.h"
#include "state/WizardState.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

using namespace testsupport;

namespace
{

std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    void SetUp() override
    {
        g_wizardState.m_strProjectName = "previous";
        g_wizardState.m_nProjectSize = 77;
    }

    TempFolder m_temp;
    WorkingFolder m_working{m_temp.Path()};
};

TEST_F(ProjectStore, NamesOfTenCharactersAreAcceptedAndElevenRefused)
{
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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxes boxes;
        g_wizardState.m_strProjectName = "previous";
        EXPECT_EQ(project::AcceptProjectName(c.name, nullptr), c.accepted ? 0 : -1);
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
    MakeFolder(m_temp / "sub");
    const struct
    {
        std::string name;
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
        {"@params", project::kNameLeadingSignMessage}, // would be read as a parameter file
        {"--01", project::kNameLeadingSignMessage},    // would be a track option
        {"-x", project::kNameLeadingSignMessage},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.name));
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(project::AcceptProjectName(c.name, nullptr), -1);
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].text, c.message);
        EXPECT_EQ(g_wizardState.m_strProjectName, "previous");
        EXPECT_EQ(g_wizardState.m_nProjectSize, 77u);
    }
    EXPECT_EQ(EntriesOf(m_temp.Path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(EntriesOf(m_temp / "sub").empty());
}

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

TEST_F(ProjectStore, NoToTheQuestionStaysWithNameAndSizeLoaded)
{
    WriteFile(m_temp / "TAXES.prj", "1234\r\n");
    ScriptedMessageBoxes boxes({IDNO});
    EXPECT_EQ(project::AcceptProjectName("TAXES", nullptr), -1);
    EXPECT_EQ(g_wizardState.m_strProjectName, "TAXES");
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1234u);
    EXPECT_FALSE(IsFolder(m_temp / "TAXES"));
}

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
    const struct
    {
        const char* content;
        std::uint32_t size;
    } cases[] = {
        {"1234\r\n", 1234},
        {"1234\n/a.pdf\n", 1234},
        {"  42\r\n", 42},
        {"0\r\n", 0},
        {"abc\r\n", 0},
        {"", 0},
        {"-1294967296\r\n", 3000000000u}, // what "%d" writes for 3000000000
        {"+7", 7},
        {"12abc", 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        WriteFile(m_temp / "P.prj", c.content);
        EXPECT_EQ(project::ReadProjectSize("P"), c.size);
    }
    EXPECT_EQ(project::ReadProjectSize("absent"), std::nullopt);
    MakeFolder(m_temp / "folder.prj");
    EXPECT_EQ(project::ReadProjectSize("folder"), std::nullopt);
    ASSERT_EQ(mkfifo((m_temp / "pipe.prj").c_str(), 0644), 0);
    EXPECT_EQ(project::ReadProjectSize("pipe"), std::nullopt);
}

TEST_F(ProjectStore, ProjectFileIsWrittenWithCrLfAndReadBack)
{
    const std::vector<std::string> documents = {"/p/TAXES/jan.pdf", "/p/TAXES/feb.pdf"};
    ASSERT_TRUE(project::WriteProjectFile("TAXES", 5120, documents));
    EXPECT_EQ(ReadFile(m_temp / "TAXES.prj"), "5120\r\n/p/TAXES/jan.pdf\r\n/p/TAXES/feb.pdf\r\n");
    EXPECT_EQ(project::ReadProjectSize("TAXES"), 5120u);

    // Replacing keeps nothing of the old file and leaves no temporary file behind.
    ASSERT_TRUE(project::WriteProjectFile("TAXES", 3000000000u, {}));
    EXPECT_EQ(ReadFile(m_temp / "TAXES.prj"), "-1294967296\r\n");
    EXPECT_EQ(project::ReadProjectSize("TAXES"), 3000000000u);
    EXPECT_EQ(EntriesOf(m_temp.Path()), std::vector<std::string>{"TAXES.prj"});

    // A project file that is a link is replaced, not written through.
    WriteFile(m_temp / "elsewhere", "untouched");
    ASSERT_EQ(symlink("elsewhere", (m_temp / "LINKED.prj").c_str()), 0);
    ASSERT_TRUE(project::WriteProjectFile("LINKED", 1, {}));
    EXPECT_EQ(ReadFile(m_temp / "elsewhere"), "untouched");
    EXPECT_EQ(ReadFile(m_temp / "LINKED.prj"), "1\r\n");

    EXPECT_FALSE(project::WriteProjectFile("missing/x", 1, {}));
}

TEST_F(ProjectStore, ListingRemovesEveryPrjAndSortsLikeTheComboBox)
{
    for (const char* name : {"zeta.prj", "Alpha.prj", "beta.prj", "a.prj.prj", "BETA2.prj",
                             "notes.txt", "x.prj.bak", ".hidden.prj"})
        WriteFile(m_temp / name, "0\r\n");
    MakeFolder(m_temp / "Gamma"); // a folder alone is not listed
    EXPECT_EQ(project::ListProjects(),
              (std::vector<std::string>{".hidden", "a", "Alpha", "beta", "BETA2", "zeta"}));
}

TEST_F(ProjectStore, ListingIsEmptyWithoutProjects)
{
    EXPECT_TRUE(project::ListProjects().empty());
}

TEST_F(ProjectStore, AFileWrittenByOneRunIsContinuedByTheNext)
{
    ScriptedMessageBoxes boxes({IDYES});
    ASSERT_EQ(project::AcceptProjectName("RUNS", nullptr), 0);
    ASSERT_TRUE(project::WriteProjectFile("RUNS", 1000, {"/r/one.pdf"}));
    EXPECT_EQ(project::ListProjects(), std::vector<std::string>{"RUNS"});
    ASSERT_EQ(project::AcceptProjectName("RUNS", nullptr), 0);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1000u);
    EXPECT_TRUE(IsFolder(m_temp / "RUNS"));
}

} // namespace
