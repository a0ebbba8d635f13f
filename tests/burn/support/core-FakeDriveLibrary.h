// A stand-in for the recording library's session and drive functions, for the tests of
// the engine's frame and device commands. Reached through the engine's function
// resolver; it counts what the engine opened, freed and called, so that a test can
// check the release on every path. One instance at a time; the test's thread only.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core_fake
{

struct FakeDrive
{
    std::string name;
    char letter = 0;
};

class FakeDriveLibrary
{
public:
    // Installs the resolver; `missing` names functions the library lacks.
    explicit FakeDriveLibrary(std::set<std::string> missing = {});
    ~FakeDriveLibrary();
    FakeDriveLibrary(const FakeDriveLibrary&) = delete;
    FakeDriveLibrary& operator=(const FakeDriveLibrary&) = delete;

    static FakeDriveLibrary* Current();

    // Behaviour.
    NEROAPI_BOOL m_acceptVersion = 1;
    std::int32_t m_initResult = NEROAPI_INIT_OK;
    bool m_noDriveList = false;
    std::vector<FakeDrive> m_drives;
    bool m_refuseOpen = false;
    std::int32_t m_ejectResult = 0;
    std::int32_t m_erasingTime = 12;
    std::int32_t m_eraseResult = 0;
    std::optional<std::string> m_lastError;
    std::optional<std::string> m_errorLog;
    // Disc information (NeroGetCDInfo and NeroGetDiscImageInfo); none: null.
    struct DiscInfo
    {
        std::uint32_t mediaType = MEDIA_CDRW;
        std::uint32_t freeBlocks = 0;
        std::vector<NeroTrackInfo> tracks;
    };
    std::optional<DiscInfo> m_discInfo;
    bool m_speedsAvailable = true;
    std::optional<std::vector<std::pair<std::string, std::string>>> m_audioFormats;
    bool m_audioTargetAvailable = true;
    std::int32_t m_daeResult = 0;
    // Runs inside NeroEjectLoadCD, before it answers (to ask questions, for example).
    std::function<void(const NeroSettings&)> m_duringEject;

    // What the engine did.
    const NeroSettings* m_initSettings = nullptr;
    int m_versionExCalls = 0;
    int m_initCalls = 0;
    int m_doneCalls = 0;
    int m_clearErrorsCalls = 0;
    int m_devicesOpened = 0;
    int m_devicesClosed = 0;
    int m_badFrees = 0;
    std::vector<std::uint32_t> m_driveQueries; // media masks
    std::vector<std::string> m_openedNames;    // device names opened
    std::vector<NEROAPI_BOOL> m_ejectCalls;    // 1 eject, 0 load
    std::vector<std::int32_t> m_erasingTimeModes;
    std::vector<std::pair<std::int32_t, std::uint32_t>> m_eraseCalls; // mode, flags
    std::vector<std::string> m_imageInfoPaths;
    std::vector<std::int32_t> m_speedAccess;
    int m_audioConfigured = 0;
    int m_audioItemsLive = 0;
    struct DaeCall
    {
        std::uint32_t start, length;
        std::string path;
        std::uint32_t speed;
        bool hadProgress;
    };
    std::vector<DaeCall> m_daeCalls;

    // Blocks handed out and not yet freed with NeroFreeMem.
    std::size_t LiveMemory() const { return m_live.size(); }
    int LiveDevices() const { return m_devicesOpened - m_devicesClosed; }

    // Called by the fake functions.
    void* Remember(void* memory);
    void Free(void* memory);
    char* Text(const std::string& text);
    NeroDriveList* MakeDriveList();
    NeroCDInfo* MakeDiscInfo();

private:
    std::set<void*> m_live;
};

} // namespace core_fake
