// The wizard's executable as a process: what it sets up before its first window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

// The signals a process ignores, from /proc (the "SigIgn" mask), or 0 when it is gone.
unsigned long long IgnoredSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("SigIgn:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

// A scanner's server that goes away makes the next write to its socket raise SIGPIPE;
// the wizard ignores it (the write then fails with EPIPE), so the pages it shows are
// not lost with the process.
TEST(WizardProcess, IgnoresBrokenPipesBeforeItsFirstWindow)
{
    const std::string program = std::string(LEDGERLY_BUILD_DIR) + "/ledgerly";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    const unsigned long long pipeBit = 1ULL << (SIGPIPE - 1);
    bool ignored = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ignored && std::chrono::steady_clock::now() < until)
    {
        ignored = (IgnoredSignals(pid) & pipeBit) != 0;
        if (!ignored)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(ignored) << "the wizard does not ignore SIGPIPE";
}

} // namespace
