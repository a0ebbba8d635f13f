#include "platform/neroapi/internal/ErrorCorrection.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace neroapi
{
namespace
{

// The last percentage that follows `label` in dvdisaster's output ("Ecc generation:
// 23.4%"), or -1. It rewrites one line with carriage returns or backspaces, so only the
// text after the label's last occurrence counts.
double LastPercentAfter(const std::string& output, const std::string& label)
{
    const std::size_t at = output.rfind(label);
    if (at == std::string::npos)
        return -1;
    const std::size_t end = output.find('%', at);
    if (end == std::string::npos)
        return -1;
    const std::string number = output.substr(at + label.size(), end - at - label.size());
    char* stop = nullptr;
    const double value = std::strtod(number.c_str(), &stop);
    return stop == number.c_str() ? -1 : value;
}

// Preparing the image is the first tenth of the step, the codec's work the rest.
int StepPercent(const std::string& output)
{
    const double ecc = LastPercentAfter(output, "Ecc generation:");
    if (ecc >= 0)
        return 10 + static_cast<int>(ecc * 0.9);
    const double preparing = LastPercentAfter(output, "Preparing image:");
    return preparing >= 0 ? static_cast<int>(preparing * 0.1) : 0;
}

// The last line of dvdisaster's output that says something (its error message).
std::string LastWords(const std::string& output)
{
    std::string text = output;
    for (char& c : text)
        if (c == '\r' || c == '\b')
            c = '\n';
    std::size_t end = text.find_last_not_of(" \n");
    if (end == std::string::npos)
        return "it gave no reason";
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

bool CutBack(const std::string& image, off_t size, std::string& why)
{
    if (::truncate(image.c_str(), size) == 0)
        return true;
    why += std::string("; the image could not be cut back to its size: ") + std::strerror(errno);
    return false;
}

} // namespace

EccOutcome AugmentImage(const std::string& image, ProgressReporter& report, std::string& why)
{
    struct stat before
    {
    };
    if (::stat(image.c_str(), &before) != 0)
    {
        why = std::string("the image cannot be looked at: ") + std::strerror(errno);
        return EccOutcome::Failed;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        why = std::string("no pipe for dvdisaster: ") + std::strerror(errno);
        return EccOutcome::Failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // One thread for the rest of the program, the codec's on the other cores.
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string threads = std::to_string(cores > 2 ? cores - 1 : 1);
    std::vector<std::string> arguments = {"dvdisaster", "-i", image, "-mRS03", "-o",
                                          "image",      "-x", threads, "-c"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "dvdisaster", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0)
    {
        ::close(pipeEnds[0]);
        why = spawned == ENOENT ? "dvdisaster is not installed"
                                : std::string("dvdisaster cannot be started: ") + std::strerror(spawned);
        return spawned == ENOENT ? EccOutcome::Missing : EccOutcome::Failed;
    }

    report.RestartPercent();
    report.Phase(kEccPhaseText);
    report.Percent(0);
    std::string output;
    bool aborted = false;
    char buffer[4096];
    for (;;)
    {
        struct pollfd wait = {pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, 200);
        if (ready > 0)
        {
            const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // dvdisaster closed its output: it has ended
            output.append(buffer, static_cast<std::size_t>(got));
            // Only the end of the output is ever looked at again.
            if (output.size() > 65536)
                output.erase(0, output.size() - 16384);
            report.Percent(StepPercent(output));
        }
        else
            report.PollPercent();
        if (!aborted && report.AbortRequested())
        {
            aborted = true;
            ::kill(child, SIGTERM);
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (aborted)
    {
        why = "stopped";
        CutBack(image, before.st_size, why);
        return EccOutcome::Aborted;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        why = "dvdisaster failed: " + LastWords(output);
        CutBack(image, before.st_size, why);
        return EccOutcome::Failed;
    }
    // The write synced the image once at its end; the data added since need it too.
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
    {
        why = std::string("the error-correction data cannot be synced: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        CutBack(image, before.st_size, why);
        return EccOutcome::Failed;
    }
    ::close(fd);
    report.Percent(100);
    return EccOutcome::Added;
}

} // namespace neroapi
