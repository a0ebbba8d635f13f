// Stand-ins for libNeroAPI.so, so that the engine's connection is tested through a
// real dlopen. FAKE_NEROAPI_VARIANT picks what the module exports:
//   0 nothing (the tests' resolver supplies the functions), 1 NeroSetExpectedAPIVersionEx
//   accepting 6.3.1.4 only, 2 only NeroSetExpectedAPIVersion accepting 6314,
//   3 NeroSetExpectedAPIVersionEx refusing every version.
#include "platform/neroapi/NeroApi.h"

NEROAPI_EXPORT int FakeNeroApiModuleVariant()
{
    return FAKE_NEROAPI_VARIANT;
}

#if FAKE_NEROAPI_VARIANT == 1
NEROAPI_BOOL NeroSetExpectedAPIVersionEx(std::uint32_t major, std::uint32_t minor,
                                         std::uint32_t release, std::uint32_t build, void* reserved)
{
    return major == 6 && minor == 3 && release == 1 && build == 4 && reserved == nullptr;
}
#elif FAKE_NEROAPI_VARIANT == 2
NEROAPI_BOOL NeroSetExpectedAPIVersion(std::uint32_t version)
{
    return version == 6314;
}
#elif FAKE_NEROAPI_VARIANT == 3
NEROAPI_BOOL NeroSetExpectedAPIVersionEx(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                         void*)
{
    return 0;
}
#endif
