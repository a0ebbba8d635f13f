#include "platform/twain/dsm/ManagerConfig.h"

#include "platform/fs/DurableFile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace dsm
{

namespace
{

constexpr const char* kSourceKey = "default-source";
constexpr const char* kSourceNameKey = "default-source-name";
constexpr const char* kStallKey = "page-stall-seconds";

using Lines = std::vector<std::pair<std::string, std::string>>;

Lines LoadLines()
{
    Lines lines;
    std::ifstream file(ConfigPath());
    std::string line;
    while (std::getline(file, line))
    {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
        {
            lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return lines;
}

std::string Value(const char* key)
{
    for (const auto& [name, value] : LoadLines())
    {
        if (name == key)
        {
            return value;
        }
    }
    return {};
}

bool SaveValues(const Lines& values)
{
    Lines lines = LoadLines();
    for (const auto& [key, value] : values)
    {
        if (value.find_first_of("\r\n") != std::string::npos)
        {
            return false;
        }
        bool found = false;
        for (auto& line : lines)
        {
            if (line.first == key)
            {
                line.second = value;
                found = true;
            }
        }
        if (!found)
        {
            lines.emplace_back(key, value);
        }
    }
    const std::filesystem::path path = ConfigPath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::string content;
    for (const auto& [key, value] : lines)
    {
        content += key + "=" + value + "\n";
    }
    return platform::fs::ReplaceFileContent(path.string(), content);
}

} // namespace

std::string ConfigPath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (xdg != nullptr && xdg[0] == '/')
    {
        folder = xdg;
    }
    else
    {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/tmp") / ".config";
    }
    return (folder / "ledgerly" / "twain-dsm.conf").string();
}

std::string LoadDefaultSourceKey()
{
    return Value(kSourceKey);
}

std::string LoadDefaultSourceName()
{
    return Value(kSourceNameKey);
}

bool SaveDefaultSource(const std::string& key, const std::string& name)
{
    return SaveValues({{kSourceKey, key}, {kSourceNameKey, name}});
}

bool SaveDefaultSourceKey(const std::string& key)
{
    return SaveValues({{kSourceKey, key}});
}

std::chrono::milliseconds PageStallLimit()
{
    const std::string text = Value(kStallKey);
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
    {
        return kDefaultPageStallLimit;
    }
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

} // namespace dsm
