// Started by the shell tests: writes what it finds about its own start to the file
// named by argv[1], one "key value" line each, and exits.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FILE* report = std::fopen(argv[1], "w");
    if (!report)
        return 3;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    int openDescriptors = 0;
    for (int fd = 3; fd < 256; ++fd)
        if (fd != fileno(report) && fcntl(fd, F_GETFD) != -1)
            ++openDescriptors;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    struct sigaction usr2
    {
    };
    sigaction(SIGUSR2, nullptr, &usr2);
    std::fprintf(report, "session-leader %d\n", getsid(0) == getpid() ? 1 : 0);
    std::fprintf(report, "arguments %d\n", argc - 1);
    std::fprintf(report, "cwd %s\n", cwd);
    std::fprintf(report, "descriptors %d\n", openDescriptors);
    std::fprintf(report, "usr1-blocked %d\n", sigismember(&blocked, SIGUSR1));
    std::fprintf(report, "usr2-default %d\n", usr2.sa_handler == SIG_DFL ? 1 : 0);
    std::fprintf(report, "environment %s\n",
                 getenv("LEDGERLY_PROBE") ? getenv("LEDGERLY_PROBE") : "");
    std::fclose(report);
    return 0;
}
