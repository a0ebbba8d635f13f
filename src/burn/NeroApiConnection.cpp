/*
 * Finds the recording library's folder in the registry, puts it on PATH, loads the module and
 * agrees on an interface version with it. ConnectNeroApi drives the sequence: it unloads an
 * earlier copy, asks LocateNeroApiFolder for the folder, and stores the module handle before its
 * first function lookup, because lookups search that handle. A failed connection leaves no module
 * loaded, but a changed PATH stays changed.
 */
#include "burn/NeroApiConnection.h"

#include "burn/AsciiText.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/neroapi/NeroApi.h"
#include "platform/registry/Registry.h"
#include "platform/text/Utf8.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

namespace registry = platform::registry;

constexpr std::string_view kSharedKey = "SOFTWARE\\ahead\\Shared";
constexpr std::string_view kSharedValue = "NeroAPI";
constexpr std::string_view kAppPathsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Nero.exe";
constexpr std::string_view kAppPathsValue = "Path";
// Values are read into 255 bytes: a longer one does not fit and counts as not there.
constexpr std::size_t kValueBufferBytes = 255;
// A folder of this many characters or more leaves no room for the module's name.
constexpr std::size_t kMaxFolderCharacters = 243;
constexpr const char* kModuleName = "/libNeroAPI.so";

std::string ReadValue(std::string_view key, std::string_view name)
{
    // A missing, an oversized and an empty value all come back as an empty string. 254 bytes still
    // fit, 255 do not.
    const std::optional<std::string> value =
        registry::ReadString(registry::HKEY_LOCAL_MACHINE, key, name);
    if (!value || value->size() >= kValueBufferBytes)
        return {};
    // The registry hands out C strings: a NUL ends the value.
    return value->substr(0, value->find('\0'));
}

std::string_view WithoutTrailingSeparator(std::string_view folder)
{
    if (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    return folder;
}

bool PathHoldsFolder(std::string_view path, std::string_view folder)
{
    folder = WithoutTrailingSeparator(folder);
    // For the path "/usr/bin:/opt/Nero/" and the folder "/opt/nero" the second entry matches. The
    // last entry has no colon after it, so substr takes the rest and the loop ends there.
    while (true)
    {
        const auto colon = path.find(':');
        if (ascii_text::EqualNoCase(WithoutTrailingSeparator(path.substr(0, colon)), folder))
            return true;
        if (colon == std::string_view::npos)
            return false;
        path.remove_prefix(colon + 1);
    }
}

} // namespace

bool NeroApiFolderInPath(const char* path, const char* folder)
{
    return PathHoldsFolder(path ? path : "", folder ? folder : "");
}

std::string LocateNeroApiFolder()
{
    std::string folder = ReadValue(kSharedKey, kSharedValue);
    if (!folder.empty() && folder.back() == '/')
    {
        folder.pop_back();
        registry::WriteString(registry::HKEY_LOCAL_MACHINE, kSharedKey, kSharedValue, folder);
    }
    if (folder.empty())
    {
        // This value is stored and returned with a trailing separator still on it; the next call
        // reads it from the shared key and strips it there.
        folder = ReadValue(kAppPathsKey, kAppPathsValue);
        if (!folder.empty())
            registry::WriteString(registry::HKEY_LOCAL_MACHINE, kSharedKey, kSharedValue, folder);
    }
    if (text::CountCharacters(folder) >= kMaxFolderCharacters)
        return {};
    return folder;
}

bool ConnectNeroApi()
{
    ReleaseNeroApi();

    const std::string folder = LocateNeroApiFolder();
    if (folder.empty())
        return false;

    const char* oldPath = std::getenv("PATH");
    if (!PathHoldsFolder(oldPath ? oldPath : "", folder))
    {
        // Built before setenv, which may invalidate oldPath. Without a PATH no colon is added,
        // since an empty entry would mean the current directory.
        const std::string newPath = oldPath ? folder + ":" + oldPath : folder;
        setenv("PATH", newPath.c_str(), 1);
    }

    void* module = platform::dynlib::Load(folder + kModuleName);
    if (!module)
        return false;
    SetLoadedNeroModule(module);

    // Stays 0 when the module has neither function, so such a module is unloaded as well.
    NEROAPI_BOOL accepted = 0;
    if (const auto expectEx = NERO_FUNCTION(NeroSetExpectedAPIVersionEx))
        accepted = expectEx(6, 3, 1, 4, nullptr);
    else if (const auto expect = NERO_FUNCTION(NeroSetExpectedAPIVersion))
        accepted = expect(6314);
    if (!accepted)
    {
        ReleaseNeroApi();
        return false;
    }
    return true;
}

void ReleaseNeroApi()
{
    void* module = GetLoadedNeroModule();
    if (!module)
        return;
    // Cleared before the unload, so that a later lookup cannot search a handle that is already
    // closed.
    SetLoadedNeroModule(nullptr);
    platform::dynlib::Unload(module);
}
