// The one fake of the recording library keeps up with the engine and the interface:
// it serves every function the engine looks up, and only functions the interface has.
#include "support/FakeRecordingLibrary.h"

#include "burn/NeroApiConnection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// True when a line of the interface exports the function `name`.
bool Declared(const std::string& name)
{
    std::istringstream lines(InterfaceHeader());
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("NEROAPI_EXPORT", 0) != 0)
            continue;
        const std::size_t at = line.find(name + "(");
        if (at != std::string::npos && at > 0 && !IsNameChar(line[at - 1]))
            return true;
    }
    return false;
}

// The name that starts at `at` (letters, digits, '_').
std::string NameAt(const std::string& text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && IsNameChar(text[end]))
        ++end;
    return text.substr(at, end - at);
}

// The names the engine looks up: NERO_FUNCTION(Name), and the function names it spells
// out (not other texts that begin with "Nero").
std::set<std::string> EngineLookups()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(LEDGERLY_SOURCE_DIR) / "src/burn"))
    {
        const std::string text = ReadText(entry.path());
        const std::string macro = "NERO_FUNCTION(";
        for (std::size_t at = text.find(macro); at != std::string::npos;
             at = text.find(macro, at + 1))
            names.insert(NameAt(text, at + macro.size()));
        for (std::size_t at = text.find("\"Nero"); at != std::string::npos;
             at = text.find("\"Nero", at + 1))
        {
            const std::string name = NameAt(text, at + 1);
            if (text.compare(at + 1 + name.size(), 1, "\"") == 0 && Declared(name))
                names.insert(name);
        }
    }
    names.erase("name"); // the macro's own definition: NERO_FUNCTION(name)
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
