// The one fake of the recording library keeps up with the engine and the interface:
// it serves every function the engine looks up, and only functions the interface has.
#include "support/FakeRecordingLibrary.h"

#include "burn/NeroApiConnection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string& InterfaceHeader()
{
    static const std::string text =
        ReadText(fs::path(LEDGERLY_SOURCE_DIR) / "src/platform/neroapi/NeroApi.h");
    return text;
}

bool Declared(const std::string& name)
{
    return std::regex_search(InterfaceHeader(),
                             std::regex("NEROAPI_EXPORT[^;(]*\\b" + name + "\\("));
}

// The names the engine looks up: NERO_FUNCTION(Name), and the function names it spells
// out (not other texts that begin with "Nero").
std::set<std::string> EngineLookups()
{
    const std::regex lookup(R"re(NERO_FUNCTION\((Nero\w+)\)|"(Nero\w+)")re");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(LEDGERLY_SOURCE_DIR) / "src/burn"))
    {
        const std::string text = ReadText(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it)
        {
            if ((*it)[1].matched)
                names.insert((*it)[1].str());
            else if (Declared((*it)[2].str()))
                names.insert((*it)[2].str());
        }
    }
    return names;
}

TEST(FakeRecordingLibrary, ServesEveryFunctionTheEngineLooksUp)
{
    const std::set<std::string> names = EngineLookups();
    ASSERT_GT(names.size(), 20u) << "the engine's sources were not found";
    FakeRecordingLibrary fake;
    for (const std::string& name : names)
        EXPECT_NE(FakeRecordingLibrary::Lookup(name.c_str()), nullptr) << name;
}

TEST(FakeRecordingLibrary, ServesOnlyWhatTheInterfaceDeclaresAndWhatIsNotMissing)
{
    for (const std::string& name : FakeRecordingLibrary::FunctionNames())
        EXPECT_TRUE(Declared(name)) << name;
    FakeRecordingLibrary fake({"NeroBurn"});
    EXPECT_EQ(FakeRecordingLibrary::Lookup("NeroBurn"), nullptr);
    EXPECT_NE(FakeRecordingLibrary::Lookup("NeroInit"), nullptr);
    EXPECT_EQ(FakeRecordingLibrary::Lookup("NeroNoSuchFunction"), nullptr);
    EXPECT_THROW(FakeRecordingLibrary second, std::logic_error);
}

} // namespace
