#include "platform/twain/dsm/ManagerConfig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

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
    const std::filesystem::path temporary = path.string() + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr)
    {
        return false;
    }
    bool written = true;
    for (const auto& [key, value] : lines)
    {
        written = std::fprintf(file, "%s=%s\n", key.c_str(), value.c_str()) > 0 && written;
    }
    written = std::fflush(file) == 0 && written;
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written)
    {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    return !error;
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
