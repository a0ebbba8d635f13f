// The interface version the library serves.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/ErrorLog.h"

#include <array>
#include <string>

using namespace neroapi;

namespace
{

// The newest interface this library serves; every older 6.x caller is served too.
constexpr std::array<std::uint32_t, 4> kVersion = {6, 3, 1, 4};

bool Serves(std::uint32_t major, std::uint32_t minor, std::uint32_t release, std::uint32_t build)
{
    if (major != kVersion[0])
        return false;
    const std::array<std::uint32_t, 3> asked = {minor, release, build};
    const std::array<std::uint32_t, 3> ours = {kVersion[1], kVersion[2], kVersion[3]};
    return asked <= ours;
}

std::string Text(std::uint32_t major, std::uint32_t minor, std::uint32_t release,
                 std::uint32_t build)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) +
           "." + std::to_string(build);
}

// The check behind both NeroSetExpected functions. It stores nothing: the asked version does not
// change how later calls behave, and only a refusal leaves a trace, as the last error.
bool Expect(std::uint32_t major, std::uint32_t minor, std::uint32_t release, std::uint32_t build)
{
    if (Serves(major, minor, release, build))
        return true;
    SetLastError("The recording library serves interface versions 6.0 to " +
                 Text(kVersion[0], kVersion[1], kVersion[2], kVersion[3]) + ", not " +
                 Text(major, minor, release, build));
    return false;
}

} // namespace

NEROAPI_EXPORT NEROAPI_BOOL NeroSetExpectedAPIVersionEx(std::uint32_t major, std::uint32_t minor,
                                                        std::uint32_t release, std::uint32_t build,
                                                        void* /*reserved*/)
{
    return Expect(major, minor, release, build) ? 1 : 0;
}

NEROAPI_EXPORT NEROAPI_BOOL NeroSetExpectedAPIVersion(std::uint32_t version)
{
    // One digit per part: 6314 is 6.3.1.4.
    if (version < 1000 || version > 9999)
    {
        SetLastError("The recording library does not know interface version " +
                     std::to_string(version));
        return 0;
    }
    // Each division drops the digits to the right and % 10 drops those to the left: 6209 gives 6,
    // 2, 0 and 9. A part above 9 cannot be written this way and needs the Ex function.
    return Expect(version / 1000, version / 100 % 10, version / 10 % 10, version % 10) ? 1 : 0;
}

NEROAPI_EXPORT NEROAPI_BOOL NeroGetAPIVersionEx(std::uint16_t* major, std::uint16_t* minor,
                                                std::uint16_t* release, std::uint16_t* build,
                                                void* /*reserved*/)
{
    // All four pointers are tested before the first write, so a failing call changes none of the
    // results.
    if (!major || !minor || !release || !build)
    {
        SetLastError("Cannot tell the version: a result pointer is null");
        return 0;
    }
    *major = static_cast<std::uint16_t>(kVersion[0]);
    *minor = static_cast<std::uint16_t>(kVersion[1]);
    *release = static_cast<std::uint16_t>(kVersion[2]);
    *build = static_cast<std::uint16_t>(kVersion[3]);
    return 1;
}
