/*
 * Looks up and saves single keys of the configuration file through platform::fs. Value serves the
 * loads and SaveValues the saves; both work out the path on each call, and nothing is kept here
 * between calls.
 */
#include "platform/twain/dsm/ManagerConfig.h"

#include "platform/fs/ConfigFile.h"

#include <cmath>
#include <cstdlib>

namespace dsm
{

namespace
{

constexpr const char* kSourceKey = "default-source";
constexpr const char* kSourceNameKey = "default-source-name";
constexpr const char* kStallKey = "page-stall-seconds";

std::string Value(const char* key)
{
    return platform::fs::ConfigValue(ConfigPath(), key);
}

bool SaveValues(const platform::fs::ConfigValues& values)
{
    return platform::fs::SaveConfigValues(ConfigPath(), values);
}

} // namespace

std::string ConfigPath()
{
    return platform::fs::ConfigFilePath("twain-dsm.conf");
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
    // strtod stops at the first character it cannot use, so "1.5s" gives 1500 ms, while "abc"
    // leaves end at the start and gets the default. NaN would pass both comparisons, hence
    // isfinite; the one-day ceiling keeps the product small enough for llround.
    if (text.empty() || end == text.c_str() || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
    {
        return kDefaultPageStallLimit;
    }
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

} // namespace dsm
