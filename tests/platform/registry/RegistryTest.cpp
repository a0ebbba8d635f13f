/*
 * Checks string values kept in a text store of [key] headers and name=value lines. The fixture
 * points LEDGERLY_REGISTRY at a path in a temporary folder, where no store exists until a test
 * writes one. WriteStore and Store go straight to the file, so tests can prepare and compare raw
 * bytes around the ReadString and WriteString calls they check. The variable belongs to the whole
 * process, so tests that change it rely on TearDown or set it back themselves.
 */
#include "platform/registry/Registry.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace registry = platform::registry;
constexpr auto HKLM = registry::HKEY_LOCAL_MACHINE;

class RegistryTest : public ::testing::Test
{
protected:
    // The order of these three matters: each later member is initialised from the one before.
    testsupport::TempFolder m_temp{"registry"};
    std::string m_folder = m_temp.Path();
    std::string m_store = m_folder + "/registry.ini";

    void SetUp() override { setenv("LEDGERLY_REGISTRY", m_store.c_str(), 1); }
    void TearDown() override { unsetenv("LEDGERLY_REGISTRY"); }
    void WriteStore(const std::string& text) const
    {
        // Replaces the whole store. The temporary stream closes at the end of the statement, so
        // the text is in the file before the next read.
        std::ofstream(m_store, std::ios::binary) << text;
    }
    std::string Store() const
    {
        // A missing store also comes back as an empty string.
        std::ifstream file(m_store, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(RegistryTest, StorePathFollowsTheEnvironment)
{
    EXPECT_EQ(registry::StorePath(), m_store);
    // An empty variable counts as not set, so the path falls back to a default; only its ending,
    // 13 characters long, is fixed here.
    setenv("LEDGERLY_REGISTRY", "", 1);
    const std::string fallback = registry::StorePath();
    EXPECT_EQ(fallback.substr(fallback.size() - 13), "/registry.ini");
}

TEST_F(RegistryTest, ReadsValuesOfItsKeyOnly)
{
    // Keys and names match in any letter case. The same name under another key comes first, so a
    // reader that ignored headers would return /wrong.
    WriteStore("; installed by the build\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
               "NeroAPI=/wrong\r\n"
               "[hkey_local_machine\\software\\AHEAD\\shared]\r\n"
               "  neroapi = /opt/ledgerly folder \r\n"
               "Empty=\r\n");
    // Blanks around the name and after the equals sign are dropped, and so is the carriage return,
    // but the value's own trailing blank stays.
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI"),
              "/opt/ledgerly folder ");
    // A value that is present but empty differs from a missing one, which gives nullopt.
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "Empty"), "");
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "Missing"), std::nullopt);
    // A parent key does not see the values of its subkeys.
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead", "NeroAPI"), std::nullopt);
}

TEST_F(RegistryTest, MissingEmptyOrGarbledStoreReadsAsNoValues)
{
    // The length is given because the leading zero byte would otherwise end the string at once.
    const std::string binary("\0\xFF[\x01=\n]]]\n=\n[\n\0NeroAPI=x", 22);
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"empty", ""},
        {"binary", binary},
        {"unterminated section", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared\nNeroAPI=/x\n"},
        {"value outside any section", "NeroAPI=/x\n"},
    };
    // Must run before the first WriteStore, while there is no file.
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI"), std::nullopt)
        << "missing store";
    for (const auto& [name, text] : rows)
    {
        WriteStore(text);
        EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI"), std::nullopt)
            << name;
    }
    // The file has to go first, since a folder cannot be created over it.
    std::filesystem::remove(m_store);
    std::filesystem::create_directory(m_store);
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI"), std::nullopt)
        << "a folder";
}

TEST_F(RegistryTest, WritesCreateReplaceAndKeepTheRest)
{
    EXPECT_TRUE(registry::WriteString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI", "/a"));
    EXPECT_EQ(Store(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=/a\n");

    WriteStore("; comment\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nneroapi=/old\nOther=1\n\n"
               "[HKEY_LOCAL_MACHINE\\X]\nY=2\n");
    // The old line is replaced in place and takes the caller's spelling, neroapi becoming NeroAPI;
    // the comment, the blank line and the other key stay as they were.
    EXPECT_TRUE(registry::WriteString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI", "/new"));
    EXPECT_EQ(Store(), "; comment\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=/new\n"
                       "Other=1\n\n[HKEY_LOCAL_MACHINE\\X]\nY=2\n");
    EXPECT_TRUE(registry::WriteString(HKLM, "X", "Z", "3"));
    EXPECT_EQ(registry::ReadString(HKLM, "X", "Z"), "3");
    EXPECT_EQ(registry::ReadString(HKLM, "X", "Y"), "2");
    // This key is not the last in the file, so the new line has to go inside its section; appended
    // at the end, it would belong to X.
    EXPECT_TRUE(registry::WriteString(HKLM, "SOFTWARE\\ahead\\Shared", "Third", "c"));
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "Other"), "1");
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "Third"), "c");
    EXPECT_EQ(registry::ReadString(HKLM, "SOFTWARE\\ahead\\Shared", "NeroAPI"), "/new");
}

TEST_F(RegistryTest, RefusesWhatALineCannotHold)
{
    // Each of these would change meaning once written: a line break starts a new line, "Na=me=v"
    // would read as the name Na, and a bracket in the key would end the header early.
    EXPECT_FALSE(registry::WriteString(HKLM, "K", "Name", "two\nlines"));
    EXPECT_FALSE(registry::WriteString(HKLM, "K", "Na=me", "v"));
    EXPECT_FALSE(registry::WriteString(HKLM, "K", "", "v"));
    EXPECT_FALSE(registry::WriteString(HKLM, "K]", "Name", "v"));
    EXPECT_FALSE(registry::WriteString(HKLM, "K", "Name", std::string("a\0b", 3)));
    // Holds only because no write in this test succeeds: a refusal must come before the store is
    // created.
    EXPECT_FALSE(std::filesystem::exists(m_store)) << "nothing written";
}

TEST_F(RegistryTest, WriteIsAtomicAndLeavesNoTemporaryFile)
{
    // Two writes, so that both creating and replacing the store are covered by the count below.
    EXPECT_TRUE(registry::WriteString(HKLM, "K", "A", "1"));
    EXPECT_TRUE(registry::WriteString(HKLM, "K", "B", "2"));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder))
        ++files;
    EXPECT_EQ(files, 1);

    // A store whose folder cannot hold a new file (here: the "folder" is a regular
    // file, which refuses everyone, root too) is refused and stays as it was.
    const std::string notAFolder = m_folder + "/plain";
    std::ofstream(notAFolder) << "x";
    setenv("LEDGERLY_REGISTRY", (notAFolder + "/registry.ini").c_str(), 1);
    EXPECT_FALSE(registry::WriteString(HKLM, "K", "A", "2"));
    EXPECT_EQ(registry::ReadString(HKLM, "K", "A"), std::nullopt);
    // Back on the first store, the value is still 1, so the refused write of 2 did not land there.
    setenv("LEDGERLY_REGISTRY", m_store.c_str(), 1);
    EXPECT_EQ(registry::ReadString(HKLM, "K", "A"), "1");
}

} // namespace
