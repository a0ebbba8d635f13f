/*
 * Checks how the bytes of a parameter file are cut into tokens and how those tokens reach the
 * option parser. The tokenizer tests work on strings alone, while the fixture tests put real files
 * into a temporary folder and name them to Parse with an argument that starts with @. Parse gives
 * back a success flag and the printed text, so most refusals are compared with their complete
 * message. Options read from the file land in the same EngineOptions record as those of the outer
 * argument vector.
 */
#include "burn/ArgumentParser.h"
#include "burn/ParameterFileTokenizer.h"
#include "burn/UsageText.h"
#include "TempFolder.h"
#include "support/core-EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using core_fake::CapturedOutput;
using core_fake::Parse;
using core_fake::Parsed;
using testsupport::TempFolder;
using Tokens = std::vector<std::string>;

std::string Usage()
{
    std::string text;
    for (const std::string& piece : UsagePieces())
        text += piece;
    return text;
}

TEST(ParameterFileTokenizer, Tokens)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        Tokens tokens;
    };
    // The two NUL rows pass a length because a std::string built from a plain literal would stop
    // at the NUL. In the 7-byte row the NUL closes the quoted token ab, and the last quote then
    // stands inside the unquoted token cd", where it is an ordinary character. A semicolon drops
    // the rest of its line even directly after token text, so "abc;def ghi" leaves abc alone.
    const std::vector<Row> rows = {
        {"empty", "", {}},
        {"white space only", " \t\r\n\v\f ", {}},
        {"plain tokens", "--listdrives  --no_error_log\n", {"--listdrives", "--no_error_log"}},
        {"CR LF line ends", "--eject\r\n--drivename\r\nV\r\n", {"--eject", "--drivename", "V"}},
        {"quoted with blanks",
         "--drivename \"Virtual CD Recorder\" x",
         {"--drivename", "Virtual CD Recorder", "x"}},
        {"quote inside an unquoted token", "ab\"cd e", {"ab\"cd", "e"}},
        {"quoted token ends at its quote", "\"ab\"cd", {"ab", "cd"}},
        {"empty quoted token", "\"\" x", {"", "x"}},
        {"quoted token over a line break", "\"a\nb\"", {"a\nb"}},
        {"unterminated quote runs to the end", "x \"abc def", {"x", "abc def"}},
        {"comment line", "; a comment --eject\n--load", {"--load"}},
        {"semicolon ends an unquoted token", "abc;def ghi\njkl", {"abc", "jkl"}},
        {"semicolon ends a quoted token", "\"abc;def\" ghi\njkl", {"abc", "jkl"}},
        {"comment at the end without a line break", "x ;y", {"x"}},
        {"NUL separates tokens", std::string("ab\0cd", 5), {"ab", "cd"}},
        {"NUL ends a quoted token", std::string("\"ab\0cd\"", 7), {"ab", "cd\""}},
        {"bytes above 127", "\xC3\xA9t\xC3\xA9 \xFF", {"\xC3\xA9t\xC3\xA9", "\xFF"}},
        {"lone quote at the end", "x \"", {"x", ""}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TokenizeParameterFile(row.bytes), row.tokens);
    }
}

TEST(ParameterFileTokenizer, VeryLongToken)
{
    // 3 MiB in one token, so a fixed token buffer or a short length type would show up here.
    const std::string token(3 * 1024 * 1024, 'a');
    const Tokens tokens = TokenizeParameterFile(" " + token + " b");
    // Stops the test on a wrong count, because tokens[0] must exist for the next check.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], token);
}

class ParameterFileTest : public ::testing::Test
{
protected:
    TempFolder m_folder;

    // Builds the full text expected from a failed parse: the message for the code, a line break,
    // then the joined usage pieces.
    static std::string Error(int error)
    {
        return std::string(GetCommandLineErrorMessage(error)) + "\n" + Usage();
    }
};

TEST_F(ParameterFileTest, TokensBecomeArguments)
{
    const std::string path = m_folder.Write(
        "eject.txt", "; eject the virtual recorder\r\n--eject --drivename \"Virtual CD\"\r\n");
    EngineOptions options;
    // The option after the file checks that parsing resumes in the outer vector once the file's
    // tokens are used up.
    const Parsed parsed = Parse(options, {"@" + path, "--no_error_log"});
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.output, "");
    EXPECT_EQ(options.GetCommand(), COMMAND_EJECT);
    EXPECT_STREQ(options.GetDriveName(), "Virtual CD");
    EXPECT_TRUE(options.GetParameterFileRead());
    EXPECT_FALSE(options.GetWriteErrorLogFile()) << "the outer vector goes on after the file";

    // The tokens live as long as the record (and its copies).
    const EngineOptions copy = options;
    // Replacing the first record drops its hold on the tokens, so the drive name can only stay
    // readable if the copy keeps them alive too.
    options = EngineOptions();
    EXPECT_STREQ(copy.GetDriveName(), "Virtual CD");
}

TEST_F(ParameterFileTest, Errors)
{
    const std::string listdrives = m_folder.Write("list.txt", "--listdrives");
    // list.txt is valid on its own, so the row that uses this file fails because of the nesting
    // and not because of the inner content.
    const std::string nested = m_folder.Write("nested.txt", "@" + listdrives + " --listdrives");
    const std::string empty = m_folder.Write("empty.txt", "");
    const std::string noTracks = m_folder.Write("write.txt", "--write --drivename D");
    const std::string badOption = m_folder.Write("bad.txt", "--listdrives --nonsense");
    mkdir((m_folder.Path() + "/folder").c_str(), 0700);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The reader must refuse it without waiting.
    const std::string fifo = m_folder.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = m_folder.Path() + "/missing.txt";

    struct Row
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string output;
    };
    const auto couldNotOpen = [](const std::string& path)
    { return "Could not open parameter file '" + path + "'\n"; };
    // A file has to be complete by itself. The empty file fails with "no command" although
    // --listdrives follows it outside, and --iso in the outer vector comes too late for the
    // --write in write.txt. A folder, a FIFO and a device get the same message as a missing file.
    const std::vector<Row> rows = {
        {"second parameter file",
         {"@" + listdrives, "@" + listdrives},
         Error(CLE_PARAMETER_FILE_RECURSION)},
        {"parameter file inside a parameter file",
         {"@" + nested},
         Error(CLE_PARAMETER_FILE_RECURSION)},
        {"after a command", {"--listdrives", "@" + listdrives}, Error(CLE_MULTIPLE_COMMANDS)},
        {"empty file: its own final checks", {"@" + empty, "--listdrives"}, Error(CLE_NO_COMMAND)},
        {"write without burn kind in the file",
         {"@" + noTracks, "--iso", "V", "f"},
         Error(CLE_NO_BURN_TYPE)},
        {"error inside the file", {"@" + badOption}, Error(CLE_INVALID_PARAMETER)},
        {"missing file", {"@" + missing, "--listdrives"}, couldNotOpen(missing)},
        {"a folder",
         {"@" + m_folder.Path() + "/folder"},
         couldNotOpen(m_folder.Path() + "/folder")},
        {"a FIFO does not hang", {"@" + fifo}, couldNotOpen(fifo)},
        {"a device", {"@/dev/zero"}, couldNotOpen("/dev/zero")},
        {"an empty name", {"@"}, couldNotOpen("")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EngineOptions options;
        const Parsed parsed = Parse(options, row.arguments);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.output, row.output);
    }
}

TEST_F(ParameterFileTest, FileLargerThan16MiBIsRefused)
{
    const std::string path = m_folder.Path() + "/large.txt";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 16 * 1024 * 1024 + 1 is 16777217 bytes, one more than 16 MiB, so the file lies just above
    // the limit.
    ASSERT_EQ(ftruncate(fd, 16 * 1024 * 1024 + 1), 0); // sparse: no disc space needed
    close(fd);
    EngineOptions options;
    const Parsed parsed = Parse(options, {"@" + path});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.output, "Out of memory while parsing parameter file '" + path + "'\n");
}

TEST_F(ParameterFileTest, BinaryFileEndsWithAnErrorNotACrash)
{
    std::string bytes;
    // 7919 is odd, so each run of 256 steps yields every byte value once, and the 4096 bytes hold
    // each value 16 times, NUL, quotes and semicolons included. The sequence starts 0x00, 0xEF,
    // 0xDE and is the same on every run.
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 7919) & 0xFF);
    const std::string path = m_folder.Write("binary.bin", bytes);
    EngineOptions options;
    const Parsed parsed = Parse(options, {"@" + path});
    EXPECT_FALSE(parsed.ok);
    // Only the usage text is looked for, since the error in front of it depends on which tokens
    // the bytes happen to form.
    EXPECT_NE(parsed.output.find("\nUsage:\n"), std::string::npos);
}

TEST_F(ParameterFileTest, ReadParameterFileDirectly)
{
    const std::string path = m_folder.Write("erase.txt", "--erase --entire --drivename e");
    EngineOptions options;
    CapturedOutput output;
    EXPECT_TRUE(ReadParameterFile(options, path.c_str()));
    EXPECT_EQ(options.GetCommand(), COMMAND_ERASE);
    // --entire selects mode 0.
    EXPECT_EQ(options.GetEraseMode(), 0);
    // The record remembers that a file was read, so the same valid file is refused the second
    // time.
    EXPECT_FALSE(ReadParameterFile(options, path.c_str())) << "one parameter file per parse";
}

} // namespace
