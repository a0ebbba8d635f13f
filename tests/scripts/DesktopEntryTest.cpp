// The desktop entry that scripts/run.sh installs: desktop-file-validate accepts it, and
// a desktop's launcher (GLib's, through "gio launch") starts the wizard of that very
// program folder, in that folder, whatever the folder's name holds.
#include "TempFolder.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const std::string kScript = std::string(LEDGERLY_SOURCE_DIR) + "/scripts/install-desktop-entry.sh";

struct Result
{
    // Stays -1 when the shell could not be started, so a check for status 0 fails in that case
    // too.
    int status = -1;
    std::string output; // standard output and error
};

// The redirection is appended to the command's text, so in a chain such as "cd / && gio launch
// ..." it covers the last command only.
Result RunShell(const std::string& command)
{
    Result result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[512];
    // fgets returns at most 511 characters at a time; a longer line arrives in pieces that are
    // joined again here.
    while (std::fgets(buffer, sizeof buffer, pipe))
        result.output += buffer;
    const int status = pclose(pipe);
    // An end by a signal has no exit status and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class DesktopEntry : public ::testing::Test
{
protected:
    // Only the paths are set: neither is created here, so the first install has to make the data
    // folder itself.
    void SetUp() override
    {
        m_data = m_root / "data";
        m_record = m_root / "launched";
    }

    // A program folder whose "ledgerly" writes its own path and its working folder.
    fs::path ProgramFolder(const std::string& name)
    {
        const fs::path folder = m_root / name;
        fs::create_directories(folder);
        // The record's path is put in now, while $0 and $PWD are left for the shell that runs the
        // program. The temporary stream closes at the end of this statement, so the file is
        // complete before it becomes executable and is started.
        std::ofstream(folder / "ledgerly")
            << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$PWD\" > " << testsupport::ShellQuoted(m_record.string())
            << "\n";
        fs::permissions(folder / "ledgerly", fs::perms(0755));
        return folder;
    }

    // `environment` is shell text placed before "bash": either an assignment for that one command
    // or whole commands that end in "&&". `argument` goes in as it stands, so the caller quotes a
    // folder, while "--remove" needs no quotes.
    Result Install(const std::string& environment, const std::string& argument)
    {
        return RunShell(environment + " bash " + testsupport::ShellQuoted(kScript) + " " + argument);
    }

    // Starts the entry as a desktop's menu does, from another folder; what the program
    // recorded, or empty when it did not start within five seconds.
    std::string Launch(const fs::path& entry)
    {
        // Without this, the record of an earlier launch could be taken for the new one.
        fs::remove(m_record);
        const Result launched = RunShell("cd / && gio launch " + testsupport::ShellQuoted(entry.string()));
        EXPECT_EQ(launched.status, 0) << launched.output;
        // The program may still be running when gio returns, so its record is polled: 100 rounds
        // of 50 ms make the five seconds.
        for (int i = 0; i < 100; ++i)
        {
            const std::string recorded = testsupport::ReadFile(m_record);
            // The redirection creates the file before printf fills it; two line ends mean that
            // both the program's path and its working folder are there.
            if (std::count(recorded.begin(), recorded.end(), '\n') == 2)
                return recorded;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Must stay before m_root, which is initialised from it: members are initialised in the order
    // of their declaration.
    testsupport::TempFolder m_temp{"desktop"};
    fs::path m_root = m_temp.Path();
    fs::path m_data;
    fs::path m_record;
};

TEST_F(DesktopEntry, StartsTheWizardOfItsProgramFolderWhateverTheName)
{
    // Characters with a meaning in a shell or in a desktop entry: quotes, dollar, backtick,
    // backslash, semicolon, "=", "#", a tab, and a space at the end that trimming would lose.
    // "$HOME" has to come through as these five characters, not as a folder.
    const char* names[] = {
        "Ledgerly",        "with space",    "say \"hi\"", "dollar $HOME", "back`tick`",
        "back\\slash",     "semi;colon'",   "ümlaut €",   "a=b #c",       "tab\there",
        "trailing space ",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const fs::path folder = ProgramFolder(name);
        const Result installed =
            Install("XDG_DATA_HOME=" + testsupport::ShellQuoted(m_data.string()), testsupport::ShellQuoted(folder.string()));
        ASSERT_EQ(installed.status, 0) << installed.output;
        // The same file for every name: each install has to replace the entry of the one before,
        // or the launch below starts the previous folder's program.
        const fs::path entry = m_data / "applications" / "ledgerly.desktop";
        // The output holds standard error as well, so a warning beside the path fails this check.
        EXPECT_EQ(installed.output, entry.string() + "\n");

        const Result validated = RunShell("desktop-file-validate " + testsupport::ShellQuoted(entry.string()));
        EXPECT_EQ(validated.status, 0) << validated.output;
        EXPECT_EQ(validated.output.find("error:"), std::string::npos) << validated.output;
        const std::string text = testsupport::ReadFile(entry);
        // The leading line end ties each key to the start of a line, so "GenericName=" would not
        // pass for "Name=". The comment's text is left open.
        for (const char* line : {"\nName=Ledgerly\n", "\nIcon=ledgerly\n", "\nComment=",
                                 "\nCategories=Graphics;Scanning;AudioVideo;DiscBurning;\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // "Check a Disc..." as an action of the entry: the same program, with --check-disc.
        const std::size_t exec = text.find("\nExec=");
        ASSERT_NE(exec, std::string::npos) << text;
        // "\nExec=" is six characters long. With `exec` at 100, the value begins at 106; if its
        // line ends at 109, the length is 109 - 100 - 6 = 3.
        const std::string program = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
        EXPECT_NE(text.find("\nActions=check-disc;\n"), std::string::npos) << text;
        // The value is compared as written in the file, quoting included, so the action has to
        // quote the folder just as the main entry does.
        EXPECT_NE(text.find("\n[Desktop Action check-disc]\nName=Check a Disc...\nExec=" + program +
                            " --check-disc\n"),
                  std::string::npos)
            << text;

        EXPECT_EQ(Launch(entry), (folder / "ledgerly").string() + "\n" + folder.string() + "\n")
            << text;
    }
}

TEST_F(DesktopEntry, TheIconComesFromTheArtwork)
{
    const fs::path folder = ProgramFolder("Ledgerly");
    ASSERT_EQ(Install("XDG_DATA_HOME=" + testsupport::ShellQuoted(m_data.string()), testsupport::ShellQuoted(folder.string())).status,
              0);
    for (const char* size : {"32x32", "64x64"})
    {
        SCOPED_TRACE(size);
        const fs::path icon = m_data / "icons/hicolor" / size / "apps/ledgerly.png";
        // The first digit picks the artwork: "32x32" is compared with icon32.png, "64x64" with
        // icon64.png.
        EXPECT_EQ(testsupport::ReadFile(icon), testsupport::ReadFile(fs::path(LEDGERLY_SOURCE_DIR) / "resources/artwork" /
                                           (std::string("icon") + (size[0] == '3' ? "32" : "64") +
                                            ".png")));
        // The whole mode is compared, so a missing icon fails here as well.
        EXPECT_EQ(fs::status(icon).permissions(), fs::perms(0644));
    }
}

TEST_F(DesktopEntry, GoesWhereTheDataFolderSettingSays)
{
    const fs::path folder = ProgramFolder("Ledgerly");
    const fs::path home = m_root / "home";
    fs::create_directories(home);
    // Each environment is a full shell command. The export matters: the assignment is a command of
    // its own and has to reach the bash started after it.
    const struct
    {
        const char* label;
        std::string environment;
        fs::path entry;
    } cases[] = {
        {"set", "export XDG_DATA_HOME=" + testsupport::ShellQuoted(m_data.string()) + ";",
         m_data / "applications/ledgerly.desktop"},
        {"unset", "unset XDG_DATA_HOME;", home / ".local/share/applications/ledgerly.desktop"},
        {"empty", "export XDG_DATA_HOME=;", home / ".local/share/applications/ledgerly.desktop"},
        {"relative, so not to be used", "export XDG_DATA_HOME=relative/data;",
         home / ".local/share/applications/ledgerly.desktop"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::error_code ignored;
        // Clears both possible places, so that an entry from the previous case cannot satisfy this
        // one.
        fs::remove_all(m_data, ignored);
        fs::remove_all(home / ".local", ignored);
        // HOME points into the test's folder, which keeps the default cases out of the real home.
        // Starting in "/" gives the relative setting a known place to go wrong: /relative/data,
        // checked below.
        const Result installed = Install("export HOME=" + testsupport::ShellQuoted(home.string()) + "; " +
                                             c.environment + " cd / &&",
                                         testsupport::ShellQuoted(folder.string()));
        ASSERT_EQ(installed.status, 0) << installed.output;
        EXPECT_TRUE(fs::exists(c.entry));
        EXPECT_FALSE(fs::exists("/relative/data"));
    }
}

TEST_F(DesktopEntry, RemoveTakesTheEntryAndTheIconsOutAgain)
{
    const fs::path folder = ProgramFolder("Ledgerly");
    const std::string environment = "XDG_DATA_HOME=" + testsupport::ShellQuoted(m_data.string());
    ASSERT_EQ(Install(environment, testsupport::ShellQuoted(folder.string())).status, 0);
    // Shows that there is something to remove; otherwise the checks after the removal would prove
    // nothing.
    ASSERT_TRUE(fs::exists(m_data / "applications/ledgerly.desktop"));
    const Result removed = Install(environment, "--remove");
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(fs::exists(m_data / "applications/ledgerly.desktop"));
    EXPECT_FALSE(fs::exists(m_data / "icons/hicolor/32x32/apps/ledgerly.png"));
    EXPECT_FALSE(fs::exists(m_data / "icons/hicolor/64x64/apps/ledgerly.png"));
    EXPECT_TRUE(fs::exists(folder / "ledgerly")) << "the program itself stays";
}

// Launchers look the program up before they read "%%" as '%', so an entry for such a
// folder would not start: none is written, and the script says why.
TEST_F(DesktopEntry, AFolderNameThatNoLauncherCanStartGetsNoEntry)
{
    const std::string environment = "XDG_DATA_HOME=" + testsupport::ShellQuoted(m_data.string());
    // The folder with the percent sign exists and holds a program, so its name alone is the reason
    // for status 3. A relative path and a line break give status 2; those folders are not created.
    const struct
    {
        std::string argument;
        int status;
    } cases[] = {
        {testsupport::ShellQuoted(ProgramFolder("100% done").string()), 3},
        {"relative/folder", 2},
        {testsupport::ShellQuoted((m_root / "line\nbreak").string()), 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        const Result refused = Install(environment, c.argument);
        EXPECT_EQ(refused.status, c.status) << refused.output;
        // The reason may come on either stream, as RunShell joins them.
        EXPECT_FALSE(refused.output.empty());
        EXPECT_FALSE(fs::exists(m_data / "applications/ledgerly.desktop"));
    }
}

} // namespace
