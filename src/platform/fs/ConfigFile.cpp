/*
 * Reads and rewrites small key=value files. LoadLines parses a file into an ordered list of pairs,
 * which ConfigValue searches and SaveConfigValues edits in memory before handing the new text to
 * ReplaceFileContent. Nothing is cached, so a lookup reads the file anew.
 */
#include "platform/fs/ConfigFile.h"

#include "platform/fs/DurableFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::fs
{

namespace
{

ConfigValues LoadLines(const std::string& path)
{
    ConfigValues lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        // Splits at the first '=', so a value may hold more of them: "a=b=c" gives the key a and
        // the value b=c.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
        {
            lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return lines;
}

} // namespace

std::string ConfigFilePath(const std::string& name)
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
    return (folder / "ledgerly" / name).string();
}

std::string ConfigValue(const std::string& path, const std::string& key)
{
    for (const auto& [name, value] : LoadLines(path))
    {
        if (name == key)
        {
            return value;
        }
    }
    return {};
}

bool SaveConfigValues(const std::string& path, const ConfigValues& values)
{
    ConfigValues lines = LoadLines(path);
    for (const auto& [key, value] : values)
    {
        // A line break would turn the rest of the value into a separate line at the next load.
        // Only the list in memory has changed so far.
        if (value.find_first_of("\r\n") != std::string::npos)
        {
            return false;
        }
        bool found = false;
        for (auto& line : lines)
        {
            // The search goes on after a match, so a repeated key gets the new value in every
            // place.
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
    const std::filesystem::path target = path;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    std::string content;
    for (const auto& [key, value] : lines)
    {
        content += key + "=" + value + "\n";
    }
    return ReplaceFileContent(target.string(), content);
}

} // namespace platform::fs
