#include "RunProgram.h"

#include <array>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{

int RunProgram(const std::vector<std::string>& arguments, std::string* output,
               const std::string& folder, const std::function<void(pid_t)>& started)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    // Close-on-exec, so that programs run at the same time from several threads do not
    // keep each other's output open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // Never the terminal of whoever runs the tests: a question would wait for a key.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned == 0 && started)
        started(pid);
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t got = 0;
    // Read to the end either way, so that the program never blocks on a full pipe; kept
    // only when asked for (some programs print hundreds of megabytes).
    while ((got = read(pipeEnds[0], buffer.data(), buffer.size())) > 0)
        if (output)
            text.append(buffer.data(), static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    if (output)
        *output = text;
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
