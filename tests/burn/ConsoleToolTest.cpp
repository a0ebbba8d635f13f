// The console tool as a person runs it: build/ledgerly-burn with a vector, its exit
// status and everything it prints. The registry is a private, empty store, so a vector
// that parses ends with 3 ("NEROAPI.DLL was not found!", printed by no one).
#include "burn/CommandLineErrors.h"
#include "burn/Exitcode.h"
#include "burn/UsageText.h"
#include "TempFolder.h"
#include "support/core-EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable. Handing it to posix_spawn gives the
// tool a copy of this process's environment, so variables set before the spawn reach the tool.
extern char** environ;

namespace
{

using namespace core_fake;
using testsupport::TempFolder;

// What one run of the tool left behind. A status of -1 stands for no exit status at all (no pipe,
// no process, or an end by a signal); a real one lies between 0 and 255, so the two can't be
// confused.
struct ToolResult
{
    int status = -1;
    std::string output;
};

// Starts the tool in workFolder, reads its standard output up to end of file and only then
// collects its status. Standard error is not redirected: it goes where the test's own goes and is
// missing from the output.
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& workFolder)
{
    const std::string tool = std::string(LEDGERLY_BUILD_DIR) + "/ledgerly-burn";
    // The pointers lead into tool and arguments, which both outlive the spawn. The const_cast is
    // needed only for the parameter type; posix_spawn does not write to the strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The vector ends with a null pointer, as exec requires; the tool's argument count is found
    // from it.
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added, before the tool starts. The child
    // gives up its copy of the read end, so this process is the only reader.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // A read from standard input meets end of file at once, so a tool that asked something could
    // not hang the test run.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Only the child changes folder; the test's own stays. Relative arguments such as
    // "@missing.txt" and "@." are thus looked up in workFolder, and so would be a relative path of
    // the tool itself.
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This must come before the read loop: while this process still holds a write end, read never
    // reports end of file and the loop would not finish.
    close(pipeFds[1]);
    ToolResult result;
    if (spawned != 0)
    {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    // The pipe is drained before waitpid. A tool that printed more than the pipe holds would block
    // in its write, and waiting for it first would never end. The loop stops at end of file (0)
    // and on an error (-1).
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Usage()
{
    std::string text;
    for (const std::string& piece : UsagePieces())
        text += piece;
    return text;
}

// The full output expected for a refused command line: the message, a line end, then the whole
// usage text. The rows about unreadable parameter files spell out their line instead, because no
// usage text follows it.
std::string Error(int error)
{
    return std::string(GetCommandLineErrorMessage(error)) + "\n" + Usage();
}

struct Row
{
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string output;
};

// Output into a reader that has ended (the tool piped into a program that quit): the
// tool goes on to its own end and status instead of dying of SIGPIPE.
TEST(ConsoleTool, OutputIntoAClosedPipeDoesNotEndTheTool)
{
    PrivateRegistry empty;
    TempFolder work;
    const std::string tool = std::string(LEDGERLY_BUILD_DIR) + "/ledgerly-burn";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The last read end is gone before the tool exists, so its very first write already fails;
    // closing it after the spawn would leave that to timing.
    close(pipeFds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, work.Path().c_str());
    // With no arguments the tool prints its usage text, so there is output to fail on, and the
    // expected status is the one for bad usage.
    char* argv[] = {const_cast<char*>(tool.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EXITCODE_BAD_USAGE);
}

TEST(ConsoleTool, EdgeCasesOfTheGrammar)
{
    PrivateRegistry empty;
    TempFolder work;
    // The "parameter file" row expects this to parse like --listdrives --no_error_log, so neither
    // the CRLF line ends nor the words after ';' may turn into arguments. Behind --write, the
    // file's --listdrives counts as a second command.
    const std::string params = work.Write("p.txt", "--listdrives\r\n--no_error_log ; list\r\n");
    // Neighbouring rows mark the edges of a rule. For tracks, --07 with a file name parses, --00
    // is an invalid parameter, and --07 as the last argument lacks its file name.
    const std::vector<Row> rows = {
        {"empty vector", {}, EXITCODE_BAD_USAGE, Usage()},
        {"program's list vector",
         {"--listdrives", "--no_error_log"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND,
         ""},
        {"mixed case", {"--ListDrives", "--NO_ERROR_LOG"}, EXITCODE_NEROAPI_DLL_NOT_FOUND, ""},
        {"program's write vector",
         {"--write", "--drivename", "Virtual CD Recorder (Disc Images)", "--real", "--iso", "TAXES",
          "TAXES/*.*", "--recursive", "--no_error_log"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND,
         ""},
        {"pattern before --iso",
         {"--write", "--drivename", "D", "x/*.*", "--iso", "V"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND,
         ""},
        {"no file and no track",
         {"--write", "--drivename", "D", "--iso", "V"},
         EXITCODE_BAD_USAGE,
         Error(CLE_NO_TRACKS)},
        {"no burn kind",
         {"--write", "--drivename", "D"},
         EXITCODE_BAD_USAGE,
         Error(CLE_NO_BURN_TYPE)},
        {"no command", {"--drivename", "D"}, EXITCODE_BAD_USAGE, Error(CLE_NO_COMMAND)},
        {"two commands",
         {"--listdrives", "--eject"},
         EXITCODE_BAD_USAGE,
         Error(CLE_MULTIPLE_COMMANDS)},
        {"entire twice",
         {"--erase", "--entire", "--entire"},
         EXITCODE_BAD_USAGE,
         Error(CLE_MULTIPLE_COMMANDS)},
        {"parameter file after the command",
         {"--write", "@" + params},
         EXITCODE_BAD_USAGE,
         Error(CLE_MULTIPLE_COMMANDS)},
        {"parameter file", {"@" + params}, EXITCODE_NEROAPI_DLL_NOT_FOUND, ""},
        {"missing parameter file",
         {"@missing.txt"},
         EXITCODE_BAD_USAGE,
         "Could not open parameter file 'missing.txt'\n"},
        {"a folder as parameter file",
         {"@."},
         EXITCODE_BAD_USAGE,
         "Could not open parameter file '.'\n"},
        {"speed and speed in KB/s",
         {"--speed", "8", "--speed_in_kbps", "1200"},
         EXITCODE_BAD_USAGE,
         Error(CLE_INVALID_SPEED)},
        {"speed with a letter", {"--speed", "8a"}, EXITCODE_BAD_USAGE, Error(CLE_INVALID_SPEED)},
        {"--burnproof", {"--burnproof"}, EXITCODE_BAD_USAGE, Error(CLE_INVALID_PARAMETER)},
        {"single hyphen and digits", {"--listdrives", "-07"}, EXITCODE_NEROAPI_DLL_NOT_FOUND, ""},
        {"track 07",
         {"--read", "--drivename", "D", "--07", "t.wav"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND,
         ""},
        {"track 00", {"--read", "--00", "t.wav"}, EXITCODE_BAD_USAGE, Error(CLE_INVALID_PARAMETER)},
        {"track option last",
         {"--read", "--07"},
         EXITCODE_BAD_USAGE,
         Error(CLE_MISSING_TRACK_FILENAME)},
        {"import then a command", {"--import", "--listdrives"}, EXITCODE_NEROAPI_DLL_NOT_FOUND, ""},
        {"media type",
         {"--listdrives", "--media_type", "media_cdr+MEDIA_DVD_P+nonsense"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND,
         ""},
        {"NTSC",
         {"--listdrives", "--video_resolution", "NTSC"},
         EXITCODE_NEROAPI_DLL_NOT_FOUND,
         ""},
        {"other resolution",
         {"--listdrives", "--video_resolution", "secam"},
         EXITCODE_BAD_USAGE,
         Error(CLE_BAD_VIDEO_RESOLUTION)},
        {"value option last",
         {"--listdrives", "--drivename"},
         EXITCODE_BAD_USAGE,
         Error(CLE_MISSING_DRIVENAME)},
        {"imageinfo last",
         {"--imageinfo"},
         EXITCODE_BAD_USAGE,
         Error(CLE_MISSING_IMAGEINFO_FILENAME)},
        {"version without library", {"--version"}, EXITCODE_NEROAPI_DLL_NOT_FOUND, ""},
    };
    // Each row is a new process, so no parser state carries over from one row to the next; only
    // the work folder is shared.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ToolResult result = RunTool(row.arguments, work.Path());
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.output, row.output);
    }
}

TEST(ConsoleTool, HundredthTrack)
{
    PrivateRegistry empty;
    TempFolder work;
    std::vector<std::string> arguments = {"--write", "--drivename", "D", "--audio"};
    // Names t0.wav to t98.wav make 99 tracks, the most that is accepted; t99.wav below is the
    // hundredth. None of these files is created, yet the first run is expected to get past the
    // parser.
    for (int i = 0; i < 99; ++i)
        arguments.push_back("t" + std::to_string(i) + ".wav");
    EXPECT_EQ(RunTool(arguments, work.Path()).status, EXITCODE_NEROAPI_DLL_NOT_FOUND);
    arguments.push_back("t99.wav");
    const ToolResult result = RunTool(arguments, work.Path());
    EXPECT_EQ(result.status, EXITCODE_BAD_USAGE);
    EXPECT_EQ(result.output, Error(CLE_TOO_MANY_TRACKS));
}

} // namespace
