// ledgerly-check SOURCE: checks a disc written by Ledgerly (an image file, an optical
// drive's device such as /dev/sr0, or a folder where a disc is mounted) and prints one
// line per file that is damaged, missing, unreadable or not in the disc's checksum
// list, then a summary. Exit status: 0 all good, 1 something is wrong, 2 the source
// cannot be read. Progress goes to standard error when it is a terminal.
#include "check/DiscCheck.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0)
    {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: ledgerly-check SOURCE\n"
                     "  SOURCE: a disc image file, an optical drive (/dev/sr0) or the folder "
                     "where a disc is mounted\n"
                     "Checks every file against the disc's SHA256SUMS and its MD5 tags.\n"
                     "Exit status: 0 all good, 1 something is damaged or missing, 2 the "
                     "source cannot be read.\n");
        return argc == 2 ? 0 : 2;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    auto last = std::chrono::steady_clock::now();
    bool shown = false;
    const check::CheckResult result = check::CheckDisc(
        argv[1],
        [&](std::uint64_t done, std::uint64_t total)
        {
            const auto now = std::chrono::steady_clock::now();
            if (terminal && total > 0 && now - last > std::chrono::milliseconds(250))
            {
                last = now;
                shown = true;
                std::fprintf(stderr, "\rChecking %s: %3d%%", argv[1],
                             static_cast<int>(done * 100 / total));
                std::fflush(stderr);
            }
            return true;
        });
    if (shown)
        std::fprintf(stderr, "\r\033[K");
    for (const std::string& line : result.Lines())
        std::printf("%s\n", line.c_str());
    std::printf("%s\n", result.Summary().c_str());
    return result.ExitCode();
}
