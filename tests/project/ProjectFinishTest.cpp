/*
 * Checks how project::FinishProject ends a run. With false as first argument it writes the project
 * file from g_wizardState into the working folder; with true it deletes the project's folder and
 * file from the program folder. The second argument decides whether the program is started again,
 * which RecordedStarts catches through a hook. The wizard state is global, so the fixtures reset
 * it before a test sets its own values. The deletion tests put their files into the real program
 * folder and have to clean up there themselves.
 */
#include "project/ProjectFinish.h"

#include "TestFolder.h"
#include "platform/fs/Paths.h"
#include "platform/shell/Shell.h"
#include "project/ProjectStore.h"
#include "state/WizardState.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace
{

// Records the starts instead of starting anything.
class RecordedStarts
{
public:
    // The hook holds `this`, so the object has to stay at its address and outlive the hook. The
    // destructor ends that by putting the previous hook back.
    RecordedStarts()
    {
        m_previous = platform::shell::SetStartProgramHook(
            [this](const std::string& executable, const std::vector<std::string>& arguments)
            {
                m_starts.push_back({executable, arguments});
                // A made-up process id, as though a program had been started.
                return pid_t{4242};
            });
    }
    ~RecordedStarts() { platform::shell::SetStartProgramHook(m_previous); }
    // A copy would restore the previous hook a second time, while the hook itself went on filling
    // the original.
    RecordedStarts(const RecordedStarts&) = delete;
    RecordedStarts& operator=(const RecordedStarts&) = delete;

    struct Start
    {
        std::string executable;
        std::vector<std::string> arguments;
    };
    std::vector<Start> m_starts;

private:
    platform::shell::StartProgramHook m_previous;
};

class FinishProject : public ::testing::Test
{
protected:
    // Leftovers of another test would otherwise end up in the project file written here.
    void SetUp() override
    {
        g_wizardState.m_strProjectName.clear();
        g_wizardState.m_nProjectSize = 0;
        g_wizardState.m_documents.clear();
    }
    void TearDown() override { g_wizardState.m_documents.clear(); }

    TempFolder m_temp{"project", TempFolder::Access::Everyone};
    // Constructed before the test body runs, so a relaunch in a test cannot start a second copy of
    // the test program.
    RecordedStarts m_starts;
};

TEST_F(FinishProject, KeepingWritesTheProjectFileThatTheNextRunReads)
{
    WorkingFolder working(m_temp.Path());
    WriteFile(m_temp / "KEPT.prj", "1\r\n/old.pdf\r\n");
    g_wizardState.m_strProjectName = "KEPT";
    g_wizardState.m_nProjectSize = 9876;
    g_wizardState.m_documents = {"/p/KEPT/a.pdf", "/p/KEPT/b.pdf"};

    // Keep the project, then relaunch. The size 9876 replaces the 1 of the old first line.
    project::FinishProject(false, true);

    // The earlier run's document stays, before this run's.
    EXPECT_EQ(ReadFile(m_temp / "KEPT.prj"),
              "9876\r\n/old.pdf\r\n/p/KEPT/a.pdf\r\n/p/KEPT/b.pdf\r\n");
    EXPECT_EQ(project::ReadProjectSize("KEPT"), 9876u);
    ASSERT_EQ(m_starts.m_starts.size(), 1u);
    // The relaunch uses the path of the running executable, which here is the test program, and
    // passes no arguments.
    EXPECT_EQ(m_starts.m_starts[0].executable, platform::fs::ModulePath());
    EXPECT_TRUE(m_starts.m_starts[0].arguments.empty());
}

TEST_F(FinishProject, WithoutRelaunchNothingIsStarted)
{
    WorkingFolder working(m_temp.Path());
    g_wizardState.m_strProjectName = "QUIET";
    project::FinishProject(false, false);
    // Without documents the file still gets its size line.
    EXPECT_EQ(ReadFile(m_temp / "QUIET.prj"), "0\r\n");
    EXPECT_TRUE(m_starts.m_starts.empty());
}

// Deletion works in the program folder: the folder of this test program.
class FinishDeletion : public FinishProject
{
protected:
    void SetUp() override
    {
        FinishProject::SetUp();
        m_programFolder = platform::fs::ProgramFolder();
        // With an empty folder the paths below would start at the root of the file system.
        ASSERT_FALSE(m_programFolder.empty());
        // The process id keeps test programs running side by side apart. The remainder has at most
        // five digits: 1234567 gives "fin34567", eight characters, within the ten that a project
        // name may have.
        m_name = "fin" + std::to_string(getpid() % 100000);
        m_project = m_programFolder + "/" + m_name;
        MakeFolder(m_project);
        MakeFolder(m_project + "/sub");
        WriteFile(m_project + "/sub/ro.pdf", "%PDF");
        ASSERT_EQ(chmod((m_project + "/sub/ro.pdf").c_str(), 0444), 0);
        WriteFile(m_project + "/doc.pdf", "%PDF");
        WriteFile(m_programFolder + "/" + m_name + ".prj", "8\r\n");
        g_wizardState.m_strProjectName = m_name;
    }
    void TearDown() override
    {
        // Runs after failed tests too, whatever they left. The folders are made writable first so
        // that their entries can be deleted. After a successful deletion the chmod finds nothing,
        // hence its silenced output, and rm -f accepts missing paths.
        const std::string command = "chmod -R u+w '" + m_project + "' 2>/dev/null; rm -rf '" +
                                    m_project + "' '" + m_programFolder + "/" + m_name + ".prj'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        FinishProject::TearDown();
    }

    std::string m_programFolder;
    std::string m_name;
    std::string m_project;
};

TEST_F(FinishDeletion, RemovesTheFolderAndTheFileAndMovesToTheProgramFolder)
{
    // The working folder differs from the program folder, so this shows which of the two the
    // deletion uses.
    WorkingFolder working(m_temp.Path());
    ScriptedMessageBoxes boxes({IDYES});
    project::FinishProject(true, true);

    EXPECT_FALSE(Exists(m_project));
    EXPECT_FALSE(Exists(m_programFolder + "/" + m_name + ".prj"));
    // The move is undone when `working` goes out of scope.
    EXPECT_EQ(platform::fs::CurrentDirectory(), m_programFolder);
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "ro.pdf is read olny. Do you want delete it?");
    EXPECT_EQ(m_starts.m_starts.size(), 1u);
    EXPECT_FALSE(Exists(m_temp / (m_name + ".prj"))) << "no project file is written";
}

TEST_F(FinishDeletion, NoKeepsTheReadOnlyFileAndItsFoldersButDeletesTheProjectFile)
{
    WorkingFolder working(m_temp.Path());
    ScriptedMessageBoxes boxes({IDNO});
    project::FinishProject(true, false);

    // The kept file holds "sub" and the project folder in place, but the .prj file goes all the
    // same, so the project is no longer listed.
    EXPECT_TRUE(Exists(m_project + "/sub/ro.pdf"));
    EXPECT_FALSE(Exists(m_project + "/doc.pdf"));
    EXPECT_FALSE(Exists(m_programFolder + "/" + m_name + ".prj"));
    EXPECT_TRUE(m_starts.m_starts.empty());
}

// A project named like a file of the program folder (the program itself, say) has no
// folder there: the file stays.
TEST_F(FinishProject, DeletionTakesOnlyAFolderNeverAFileOfTheName)
{
    const std::string programFolder = platform::fs::ProgramFolder();
    ASSERT_FALSE(programFolder.empty());
    const std::string name = "f" + std::to_string(getpid() % 100000);
    const std::string file = programFolder + "/" + name;
    // The literal is split because a hex escape takes in all hex digits that follow, and the E
    // would be one.
    WriteFile(file, "\x7f" "ELF");
    WriteFile(file + ".prj", "3\r\n");
    ASSERT_EQ(symlink(file.c_str(), (file + "L").c_str()), 0);
    g_wizardState.m_strProjectName = name;
    {
        WorkingFolder working(m_temp.Path());
        ScriptedMessageBoxes boxes({IDYES});
        project::FinishProject(true, false);
        EXPECT_TRUE(boxes.Asked().empty());
    }
    EXPECT_EQ(ReadFile(file), "\x7f" "ELF");
    EXPECT_FALSE(Exists(file + ".prj"));

    // Nor a link of the name, nor what it points at.
    g_wizardState.m_strProjectName = name + "L";
    {
        WorkingFolder working(m_temp.Path());
        project::FinishProject(true, false);
    }
    EXPECT_TRUE(Exists(file + "L"));
    EXPECT_EQ(ReadFile(file), "\x7f" "ELF");
    // The fixture clears only its temporary folder, so the files made in the program folder are
    // removed here.
    unlink(file.c_str());
    unlink((file + "L").c_str());
}

} // namespace
