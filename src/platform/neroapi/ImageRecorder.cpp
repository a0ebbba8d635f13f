/*
 * Asks the user for the image's path and accepts it only if its folder exists and the path is not
 * itself a folder; a refusal sets the last error and returns an empty string.
 */
#include "platform/neroapi/internal/ImageRecorder.h"

#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/Session.h"

#include <array>
#include <sys/stat.h>

namespace neroapi
{

std::string ImageRecorder::AskTargetPath()
{
    std::array<char, 256> buffer{};
    const std::int32_t answer = AskUser(DLG_FILESEL_IMAGE, buffer.data(), 0);
    // An answer that fills all 256 bytes would lack a terminator, so paths end at 255 characters.
    buffer.back() = '\0';
    const std::string path(buffer.data());
    if (answer == 0 || path.empty())
    {
        SetLastError("No file name was given for the image");
        return {};
    }
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat info
    {
    };
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        SetLastError("Cannot write the image " + path + ": its folder does not exist");
        return {};
    }
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        SetLastError("Cannot write the image " + path + ": it is a folder");
        return {};
    }
    return path;
}

} // namespace neroapi
