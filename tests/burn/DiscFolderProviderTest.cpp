// The engine's drive-folder provider: a search for "X:/..." asks the recording library
// for the folder of the disc in drive X, inside a run through the run's session and
// outside one through a session of its own that it ends again.
#include "burn/DiscFolderProvider.h"
#include "burn/RunEngine.h"
#include "support/FakeRecordingLibrary.h"
#include "support/core-EngineTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{

using namespace core_fake;
using platform::fs::FindData;

class DiscFolderProviderTest : public ::testing::Test
{
protected:
    PrivateRegistry m_registry{PrivateRegistry::NamingFolder(FakeModuleFolder())};
    CapturedOutput m_output;
    FakeRecordingLibrary m_fake;
};

TEST_F(DiscFolderProviderTest, OutsideARunTheLibraryIsLoadedForTheListingAndReleased)
{
    m_fake.m_discFolder = std::vector<std::pair<std::string, bool>>{
        {"Letters", true}, {"a.pdf", false}, {".hidden", false}};
    std::vector<FindData> entries;
    ASSERT_TRUE(ReadDiscFolder('V', "Sub", entries));
    EXPECT_EQ(m_fake.m_discFolderRequests, std::vector<std::string>{"V:Sub"});
    ASSERT_EQ(entries.size(), 3u);
    using namespace platform::fs;
    const struct
    {
        const char* name;
        std::uint32_t attributes;
    } expected[] = {
        {"Letters", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY},
        {"a.pdf", FILE_ATTRIBUTE_READONLY},
        {".hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].attributes, expected[i].attributes);
    }
    // Its own session, ended again; nothing it was handed is left.
    EXPECT_EQ(m_fake.m_initCalls, 1);
    EXPECT_EQ(m_fake.m_doneCalls, 1);
    EXPECT_EQ(m_fake.LiveMemory(), 0u);

    m_fake.m_discFolder.reset();
    entries.clear();
    EXPECT_FALSE(ReadDiscFolder('V', "", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(m_fake.m_doneCalls, 2);
}

TEST_F(DiscFolderProviderTest, TheSearchReachesTheDiscOnceARunInstalledTheProvider)
{
    const char* const vector[] = {"--listdrives", "--no_error_log"};
    RunEngine(2, vector);
    m_fake.m_discFolder = std::vector<std::pair<std::string, bool>>{{"b.pdf", false},
                                                                    {"a.pdf", false}};
    FindData found;
    platform::fs::FileSearch* search = platform::fs::FindFirstFile("d:/*.pdf", found);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(found.name, "a.pdf");
    EXPECT_TRUE(platform::fs::FindNextFile(search, found));
    EXPECT_EQ(found.name, "b.pdf");
    EXPECT_FALSE(platform::fs::FindNextFile(search, found));
    platform::fs::FindClose(search);
    EXPECT_EQ(m_fake.m_discFolderRequests.back(), "D:");
    EXPECT_EQ(m_fake.LiveMemory(), 0u);
}

} // namespace
