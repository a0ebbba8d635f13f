/*
 * Checks starting programs and opening folders. The first test puts its own process into an
 * awkward state, starts a probe program and compares the report the probe writes about itself,
 * which shows what crossed over. Refused paths must give -1. The hook tests put a callback in
 * place of the real action, record what it receives and then restore the previous hook, which
 * later tests depend on.
 */
#include "platform/shell/Shell.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::shell;

namespace
{

const std::string kProbe = std::string(LEDGERLY_BUILD_DIR) + "/tests/shell_spawn_probe";

std::map<std::string, std::string> ReadReport(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        // Splits at the first blank only, so a folder name with blanks stays whole. A missing file
        // gives an empty map.
        const auto blank = line.find(' ');
        if (blank != std::string::npos)
            values[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return values;
}

TEST(StartProgram, StartsTheExecutableDetachedWithACleanStart)
{
    const testsupport::TempFolder temp("shell");
    const std::string& folder = temp.Path();
    const std::string report = folder + "/report";
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(setenv("LEDGERLY_PROBE", "inherited", 1), 0);

    // A descriptor without close-on-exec, a blocked and an ignored signal: none of them
    // may reach the new program.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    sigset_t usr1;
    sigset_t old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A blocked signal stays blocked across fork and exec unless the starter resets the mask.
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &old), 0);
    struct sigaction ignore
    {
    };
    struct sigaction oldUsr2
    {
    };
    // Exec returns handled signals to their default but leaves ignored ones ignored, so this too
    // needs an explicit reset.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &oldUsr2), 0);

    const pid_t child = StartProgram(kProbe, {report});

    // The test's own process is put right before the child is checked, because a failed ASSERT
    // leaves the function and later tests would inherit the changes.
    sigaction(SIGUSR2, &oldUsr2, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(leaked);
    unsetenv("LEDGERLY_PROBE");
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_GT(child, 0);
    int status = 0;
    // The report is complete only after the probe has exited, so the wait has to precede reading
    // it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto values = ReadReport(report);
    // A key missing from the report makes at() throw, which fails the test.
    EXPECT_EQ(values.at("session-leader"), "1");
    EXPECT_EQ(values.at("arguments"), "1");
    EXPECT_EQ(values.at("cwd"), folder);
    // The probe looks at descriptors 3 to 255 and leaves out its own report file.
    EXPECT_EQ(values.at("descriptors"), "0");
    EXPECT_EQ(values.at("usr1-blocked"), "0");
    EXPECT_EQ(values.at("usr2-default"), "1");
    EXPECT_EQ(values.at("environment"), "inherited");
}

TEST(StartProgram, RefusesWhatIsNotAnExecutablePath)
{
    // Names are never looked up through PATH, and nothing goes through a shell.
    const std::vector<std::string> refused = {"", "true", "/nonexistent/program", "/tmp",
                                              std::string(LEDGERLY_SOURCE_DIR) + "/CMakeLists.txt"};
    // "true" is a command found through PATH, /tmp is a folder that has execute permission, and
    // CMakeLists.txt is a regular file not meant to be run.
    for (const std::string& executable : refused)
    {
        SCOPED_TRACE(executable);
        const pid_t child = StartProgram(executable);
        EXPECT_EQ(child, -1);
        // If a program did start, it is collected here so that no zombie remains.
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
}

TEST(StartProgram, AHookCatchesTheStart)
{
    std::vector<std::string> seen;
    // The hook's return value becomes StartProgram's result, hence -1 below. It captures `seen` by
    // reference, so it must be removed before `seen` goes out of scope.
    const auto previous = SetStartProgramHook(
        [&](const std::string& executable, const std::vector<std::string>& arguments)
        {
            seen.push_back(executable);
            EXPECT_TRUE(arguments.empty());
            return pid_t{-1};
        });
    EXPECT_EQ(StartProgram("/usr/bin/ledgerly"), -1);
    SetStartProgramHook(previous);
    EXPECT_EQ(seen, std::vector<std::string>{"/usr/bin/ledgerly"});
}

TEST(OpenFolder, AHookCatchesTheRequest)
{
    std::vector<std::string> seen;
    const auto previous = SetOpenFolderHook(
        [&](const std::string& folder)
        {
            seen.push_back(folder);
            return true;
        });
    EXPECT_TRUE(OpenFolder("/home/user/Ledgerly/TAXES"));
    SetOpenFolderHook(previous);
    EXPECT_EQ(seen, std::vector<std::string>{"/home/user/Ledgerly/TAXES"});
    // Runs with the previous hook back in place: an empty folder name is refused.
    EXPECT_FALSE(OpenFolder(""));
}

} // namespace
