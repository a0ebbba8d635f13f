// A process killed while it keeps a project must leave the old project file or the new
// one, never a part of one. strace's fault injection kills the writer at chosen system
// calls.
#include "project/ProjectStore.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

using namespace testsupport;

namespace
{

const std::string kWriter = std::string(LEDGERLY_BUILD_DIR) + "/tests/project_file_writer";

bool StraceWorks()
{
    return std::system("strace -f -o /dev/null true >/dev/null 2>&1") == 0;
}

// Runs the writer in `folder` under strace with `inject`; returns the writer's wait
// status as strace reports it (strace exits with the traced program's status, or
// 128 + signal when it was killed).
int RunWriter(const std::string& folder, const std::string& inject, int documents)
{
    // The leak checker of sanitizer builds cannot run under ptrace.
    const std::string command =
        "cd '" + folder +
        "' && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e inject=" + inject + " '" +
        kWriter + "' KEEP 4242 " + std::to_string(documents) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Left
{
    Old,
    New,
    Either,
};

struct CrashCase
{
    const char* label;
    const char* inject;
    Left left;
};

class ProjectFileCrash : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(ProjectFileCrash, LeavesTheOldFileOrTheNewOne)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const CrashCase& c = GetParam();
    TempFolder temp;
    const std::string oldContent = project::FormatProjectFile(1111, {"/old/one.pdf"});
    // Many paths: the new content is far larger than one page.
    constexpr int kDocuments = 4000;
    std::vector<std::string> documents;
    for (int i = 0; i < kDocuments; ++i)
        documents.push_back("/home/user/Ledgerly/KEEP/document-" + std::to_string(i) + ".pdf");
    // The earlier run's document stays first.
    documents.insert(documents.begin(), "/old/one.pdf");
    const std::string newContent = project::FormatProjectFile(4242, documents);
    WriteFile(temp / "KEEP.prj", oldContent);

    const int status = RunWriter(temp.Path(), c.inject, kDocuments);
    const std::string after = ReadFile(temp / "KEEP.prj");
    switch (c.left)
    {
    case Left::Old:
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_TRUE(after == oldContent) << after.size() << " bytes left";
        break;
    case Left::New:
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(after == newContent) << after.size() << " bytes left";
        break;
    case Left::Either:
        EXPECT_TRUE(after == oldContent || after == newContent)
            << "a part of a file: " << after.size() << " bytes";
        break;
    }
    // A temporary file left by the kill is never taken for a project, and listing the
    // project removes it.
    {
        WorkingFolder working(temp.Path());
        EXPECT_EQ(project::ListProjects(), std::vector<std::string>{"KEEP"});
    }
    EXPECT_EQ(EntriesOf(temp.Path()), std::vector<std::string>{"KEEP.prj"});
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, ProjectFileCrash,
    ::testing::Values(CrashCase{"FirstWrite", "write:signal=KILL:when=1", Left::Old},
                      // The content goes out in one write when the system takes it whole.
                      CrashCase{"SecondWrite", "write:signal=KILL:when=2", Left::Either},
                      CrashCase{"Flush", "fsync:signal=KILL", Left::Old},
                      CrashCase{"Rename", "rename:signal=KILL", Left::Old},
                      CrashCase{"NoFault", "write:signal=KILL:when=65535", Left::New}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
