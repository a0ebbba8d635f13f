#include "platform/twain/dsm/ManagerConfig.h"

#include "platform/fs/DurableFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace dsm
{

namespace
{

constexpr const char* kKey = "default-source=";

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
    std::ifstream file(ConfigPath());
    std::string line;
    while (std::getline(file, line))
    {
        if (line.rfind(kKey, 0) == 0)
        {
            return line.substr(std::char_traits<char>::length(kKey));
        }
    }
    return {};
}

bool SaveDefaultSourceKey(const std::string& key)
{
    if (key.find_first_of("\r\n") != std::string::npos)
    {
        return false;
    }
    const std::filesystem::path path = ConfigPath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return platform::fs::ReplaceFileContent(path.string(), std::string(kKey) + key + "\n");
}

} // namespace dsm
