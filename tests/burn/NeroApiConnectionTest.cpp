/*
 * Checks how the recording library is found through the registry, put on the PATH, loaded and
 * asked to accept an API version. A test fills a private registry, which must stay in scope during
 * the call, then locates the folder or connects and looks at the registry, the PATH and the loaded
 * module. Connecting runs through all these steps, while locating only yields the folder and
 * updates the registry. The module and the PATH belong to the whole process, so the fixture
 * releases the one and restores the other after each test.
 */
#include "burn/NeroApiConnection.h"
#include "platform/registry/Registry.h"
#include "support/core-EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace
{

using namespace core_fake;
namespace registry = platform::registry;

constexpr auto HKLM = registry::HKEY_LOCAL_MACHINE;
// The NeroAPI value under this key is read first, and it is also where a folder found elsewhere or
// tidied up is stored.
const char* const kShared = "SOFTWARE\\ahead\\Shared";
// Its Path value is the fallback when NeroAPI is missing or empty.
const char* const kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Nero.exe";

// These tests use the real lookups of the stand-in modules: no resolver is set.
class NeroApiConnectionTest : public ::testing::Test
{
protected:
    std::string m_savedPath;

    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // The text is copied because a later setenv may invalidate the pointer from getenv.
        m_savedPath = path ? path : "";
    }
    void TearDown() override
    {
        ReleaseNeroApi();
        setenv("PATH", m_savedPath.c_str(), 1);
    }
};

TEST_F(NeroApiConnectionTest, TrailingSeparatorIsRemovedAndWrittenBack)
{
    PrivateRegistry store(PrivateRegistry::NamingFolder(FakeModuleFolder("ex") + "/"));
    EXPECT_EQ(LocateNeroApiFolder(), FakeModuleFolder("ex"));
    // The whole store is compared, so this also shows that nothing but the corrected folder was
    // written.
    EXPECT_EQ(store.Content(), PrivateRegistry::NamingFolder(FakeModuleFolder("ex")));
    EXPECT_TRUE(ConnectNeroApi());
    EXPECT_NE(GetLoadedNeroModule(), nullptr);
}

TEST_F(NeroApiConnectionTest, AppPathsFallbackIsWrittenToNeroAPI)
{
    PrivateRegistry store("[HKEY_LOCAL_MACHINE\\" + std::string(kAppPaths) +
                          "]\nPath=" + FakeModuleFolder("ex") + "\n");
    EXPECT_TRUE(ConnectNeroApi());
    EXPECT_EQ(registry::ReadString(HKLM, kShared, "NeroAPI"), FakeModuleFolder("ex"));
}

TEST_F(NeroApiConnectionTest, EmptyValueFallsBackToo)
{
    PrivateRegistry store("[HKEY_LOCAL_MACHINE\\" + std::string(kShared) + "]\nNeroAPI=\n" +
                          "[HKEY_LOCAL_MACHINE\\" + kAppPaths + "]\nPath=/opt/nero\n");
    // The folder is returned although the test puts no module there. Locating does not try to load
    // anything; that is left to connecting.
    EXPECT_EQ(LocateNeroApiFolder(), "/opt/nero");
    EXPECT_EQ(registry::ReadString(HKLM, kShared, "NeroAPI"), "/opt/nero");
}

TEST_F(NeroApiConnectionTest, FolderLengthLimits)
{
    // Builds a path of the given length, with the leading slash included in the count: 242 gives
    // the slash and 241 letters. The division turns bytes into characters for units longer than
    // one byte.
    const auto folderOf = [](std::size_t characters, const std::string& unit = "a")
    {
        std::string folder = "/";
        while (folder.size() / unit.size() < characters)
            folder += unit;
        return folder;
    };
    struct Row
    {
        const char* name;
        std::string folder;
        bool used;
    };
    const std::vector<Row> rows = {
        {"242 characters", folderOf(242), true},
        {"243 characters", folderOf(243), false},
        {"254 bytes", folderOf(254), false},
        {"255 bytes do not fit the buffer", folderOf(255), false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PrivateRegistry store(PrivateRegistry::NamingFolder(row.folder));
        // A folder of 243 characters or more is treated as if none had been found, not cut to fit.
        // A shortened path could name a different folder.
        EXPECT_EQ(LocateNeroApiFolder(), row.used ? row.folder : "");
        EXPECT_FALSE(ConnectNeroApi()) << "no module there";
    }
    // The limit counts characters, not bytes: 226 characters in 251 bytes are used.
    std::string accented = "/" + std::string(200, 'a');
    // Each unit is one character of two bytes, so 1 + 200 + 25 characters take 1 + 200 + 50 bytes.
    // A limit counted in bytes would refuse this folder.
    for (int i = 0; i < 25; ++i)
        accented += "\xC3\xA9";
    PrivateRegistry store(PrivateRegistry::NamingFolder(accented));
    EXPECT_EQ(LocateNeroApiFolder(), accented);
}

TEST_F(NeroApiConnectionTest, PathIsPrependedUnlessTheFolderIsInIt)
{
    const std::string folder = FakeModuleFolder("ex");
    PrivateRegistry store(PrivateRegistry::NamingFolder(folder));
    std::string upperFolder = folder;
    for (char& c : upperFolder)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Row
    {
        const char* name;
        std::string before;
        std::string after;
    };
    // Entries are compared whole, without regard to case or a trailing separator, and a match
    // leaves the PATH exactly as it was. A longer entry that merely starts with the folder is no
    // match, so the folder is still put in front.
    const std::vector<Row> rows = {
        {"absent", "/usr/bin:/bin", folder + ":/usr/bin:/bin"},
        {"present", "/usr/bin:" + folder + ":/bin", "/usr/bin:" + folder + ":/bin"},
        {"present with a trailing separator", "/bin:" + folder + "/", "/bin:" + folder + "/"},
        {"present in another case", "/BIN:" + upperFolder, "/BIN:" + upperFolder},
        {"only a prefix of an entry", folder + "x:/bin", folder + ":" + folder + "x:/bin"},
        {"empty", "", folder + ":"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        setenv("PATH", row.before.c_str(), 1);
        EXPECT_TRUE(ConnectNeroApi());
        EXPECT_EQ(std::string(std::getenv("PATH")), row.after);
    }
    // An unset PATH becomes the folder alone, while one that is set but empty keeps the separator,
    // as the last row above shows.
    unsetenv("PATH");
    EXPECT_TRUE(ConnectNeroApi());
    EXPECT_EQ(std::string(std::getenv("PATH")), folder);
}

// The first argument is the list and the second the folder. A null list, as getenv gives for an
// unset PATH, counts as not containing it.
TEST_F(NeroApiConnectionTest, FolderInPathComparison)
{
    EXPECT_TRUE(NeroApiFolderInPath("/a:/opt/Nero/:/b", "/opt/nero"));
    EXPECT_TRUE(NeroApiFolderInPath("/opt/nero", "/OPT/NERO/"));
    EXPECT_FALSE(NeroApiFolderInPath("/opt/nero2:/opt", "/opt/nero"));
    EXPECT_FALSE(NeroApiFolderInPath("", "/opt/nero"));
    EXPECT_FALSE(NeroApiFolderInPath(nullptr, "/opt/nero"));
}

TEST_F(NeroApiConnectionTest, VersionHandshake)
{
    struct Row
    {
        const char* variant;
        bool connected;
    };
    const std::vector<Row> rows = {
        {"ex", true},      // NeroSetExpectedAPIVersionEx(6, 3, 1, 4, null)
        {"old", true},     // NeroSetExpectedAPIVersion(6314) when the other is absent
        {"refuse", false}, // the library refuses: unloaded again
        {"empty", false},  // neither function: the failure value
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.variant);
        PrivateRegistry store(PrivateRegistry::NamingFolder(FakeModuleFolder(row.variant)));
        EXPECT_EQ(ConnectNeroApi(), row.connected);
        EXPECT_EQ(GetLoadedNeroModule() != nullptr, row.connected);
        // Lookups work only while a module is connected. After a refused version the module is
        // unloaded again, so neither the handle nor its functions remain reachable.
        EXPECT_EQ(LookupNeroFunction("FakeNeroApiModuleVariant") != nullptr, row.connected);
        ReleaseNeroApi();
        EXPECT_EQ(GetLoadedNeroModule(), nullptr);
        EXPECT_EQ(LookupNeroFunction("FakeNeroApiModuleVariant"), nullptr);
    }
}

TEST_F(NeroApiConnectionTest, ConnectUnloadsALoadedCopyFirst)
{
    PrivateRegistry first(PrivateRegistry::NamingFolder(FakeModuleFolder("ex")));
    ASSERT_TRUE(ConnectNeroApi());
    void* firstModule = GetLoadedNeroModule();
    {
        PrivateRegistry second(PrivateRegistry::NamingFolder(FakeModuleFolder("old")));
        ASSERT_TRUE(ConnectNeroApi());
        EXPECT_NE(GetLoadedNeroModule(), nullptr);
        using Variant = int();
        auto* variant = reinterpret_cast<Variant*>(LookupNeroFunction("FakeNeroApiModuleVariant"));
        ASSERT_NE(variant, nullptr);
        // The module's own function tells which copy is loaded: 2 is the answer of the "old"
        // variant. Comparing handles would prove little, as a new module may be loaded at the
        // address of the one just unloaded.
        EXPECT_EQ(variant(), 2);
    }
    (void)firstModule;
    // An empty registry leaves no folder to connect to. The earlier module is unloaded before the
    // new attempt, so a failed connect ends with no library at all.
    PrivateRegistry none;
    EXPECT_FALSE(ConnectNeroApi());
    EXPECT_EQ(GetLoadedNeroModule(), nullptr) << "the old copy is gone even when the new fails";
}

TEST_F(NeroApiConnectionTest, ReleaseWithoutLibraryIsHarmless)
{
    // The second call covers a release after a release, which also happens when a test releases
    // the library itself and TearDown does it again.
    ReleaseNeroApi();
    ReleaseNeroApi();
    EXPECT_EQ(GetLoadedNeroModule(), nullptr);
}

} // namespace
