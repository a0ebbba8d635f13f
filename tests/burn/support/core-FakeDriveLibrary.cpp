/*
 * Answers the engine's library calls from the settings of one live FakeDriveLibrary and records
 * each call's effect there. The constructor installs a resolver that looks names up in a table of
 * plain functions, and these reach the instance through g_current. Results handed out as memory
 * are registered in m_live, and NeroFreeMem takes them out again, so what remains shows what the
 * engine has not released. Device handles and audio items are counted separately. A test sets the
 * behaviour fields before the engine calls in, and reads the counters before the instance is
 * destroyed.
 */
#include "core-FakeDriveLibrary.h"

#include "burn/NeroApiConnection.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace core_fake
{
namespace
{

// The library's functions carry no context argument for the fake, so they find their instance
// here. It is null outside an instance's lifetime, and the functions use it without a check.
FakeDriveLibrary* g_current = nullptr;

struct FakeDevice
{
    int index;
};

NEROAPI_BOOL FakeSetExpectedAPIVersionEx(std::uint32_t major, std::uint32_t minor,
                                         std::uint32_t release, std::uint32_t build, void*)
{
    ++g_current->m_versionExCalls;
    return g_current->m_acceptVersion && major == 6 && minor == 3 && release == 1 && build == 4;
}
NEROAPI_BOOL FakeGetAPIVersionEx(std::uint16_t* major, std::uint16_t* minor, std::uint16_t* release,
                                 std::uint16_t* build, void*)
{
    *major = 6;
    *minor = 3;
    *release = 1;
    *build = 4;
    return 1;
}
std::int32_t FakeInit(const NeroSettings* settings, const char*)
{
    ++g_current->m_initCalls;
    // Keeps the engine's pointer, not a copy, so the settings must stay alive for as long as
    // m_duringEject may use them.
    g_current->m_initSettings = settings;
    return g_current->m_initResult;
}
std::int32_t FakeDone()
{
    ++g_current->m_doneCalls;
    return 0;
}
char* FakeGetLastError()
{
    // An unset error gives null, while an empty one gives an allocated empty text. Each call makes
    // a new block that the caller must free.
    return g_current->m_lastError ? g_current->Text(*g_current->m_lastError) : nullptr;
}
char* FakeGetErrorLog()
{
    return g_current->m_errorLog ? g_current->Text(*g_current->m_errorLog) : nullptr;
}
void FakeClearErrors()
{
    // Only counts: m_lastError and m_errorLog stay as the test set them.
    ++g_current->m_clearErrorsCalls;
}
void FakeFreeMem(void* memory)
{
    g_current->Free(memory);
}
NeroDriveList* FakeGetAvailableDrivesEx(std::uint32_t mask, void*)
{
    g_current->m_driveQueries.push_back(mask);
    // Null and an empty list are different answers: with m_drives empty and m_noDriveList false,
    // the engine gets a list whose count is 0.
    return g_current->m_noDriveList ? nullptr : g_current->MakeDriveList();
}
NeroDeviceHandle FakeOpenDevice(const NeroDriveRecord* drive)
{
    // The name is recorded even when the open is refused, but m_devicesOpened rises only on
    // success, so LiveDevices stays balanced.
    g_current->m_openedNames.emplace_back(drive->deviceName);
    if (g_current->m_refuseOpen)
        return nullptr;
    ++g_current->m_devicesOpened;
    // The handle is not registered in m_live, so it has to go back through NeroCloseDevice;
    // passing it to NeroFreeMem would count as a bad free.
    return reinterpret_cast<NeroDeviceHandle>(new FakeDevice{0});
}
void FakeCloseDevice(NeroDeviceHandle device)
{
    // Closing a null handle is ignored and not counted.
    if (device)
    {
        ++g_current->m_devicesClosed;
        delete reinterpret_cast<FakeDevice*>(device);
    }
}
std::int32_t FakeEjectLoadCD(NeroDeviceHandle, NEROAPI_BOOL eject)
{
    g_current->m_ejectCalls.push_back(eject);
    // The callback needs the settings from NeroInit, so it is skipped if the engine has not called
    // that yet.
    if (g_current->m_duringEject && g_current->m_initSettings)
        g_current->m_duringEject(*g_current->m_initSettings);
    return g_current->m_ejectResult;
}
std::int32_t FakeGetCDRWErasingTime(NeroDeviceHandle, std::int32_t mode)
{
    g_current->m_erasingTimeModes.push_back(mode);
    return g_current->m_erasingTime;
}
std::int32_t FakeEraseDisc(NeroDeviceHandle, std::int32_t mode, std::uint32_t flags, void*)
{
    g_current->m_eraseCalls.emplace_back(mode, flags);
    return g_current->m_eraseResult;
}

NeroCDInfo* FakeGetCDInfo(NeroDeviceHandle, std::uint32_t)
{
    return g_current->MakeDiscInfo();
}
NeroCDInfo* FakeGetDiscImageInfo(const char* path, void*)
{
    // A std::string cannot be built from a null pointer, so a null path is recorded as a marker
    // text.
    g_current->m_imageInfoPaths.emplace_back(path ? path : "<null>");
    return g_current->MakeDiscInfo();
}
char* FakeGetTypeNameOfMedia(std::uint32_t media, const char*)
{
    return g_current->Text(media == MEDIA_CDRW ? "CD-RW" : "some media");
}
NeroSpeedInfos* FakeGetAvailableSpeeds(NeroDeviceHandle, std::int32_t access, std::uint32_t, void*)
{
    g_current->m_speedAccess.push_back(access);
    if (!g_current->m_speedsAvailable)
        return nullptr;
    auto* speeds = static_cast<NeroSpeedInfos*>(std::calloc(1, sizeof(NeroSpeedInfos)));
    // The two tables agree through the base speed: 1200 / 150 = 8 and 2400 / 150 = 16.
    speeds->baseSpeedKBs = 150;
    speeds->count = 2;
    speeds->speedsKBs[0] = 1200;
    speeds->speeds[0] = 8;
    speeds->speedsKBs[1] = 2400;
    speeds->speeds[1] = 16;
    return static_cast<NeroSpeedInfos*>(g_current->Remember(speeds));
}
NeroAudioFormatList* FakeAudioGetFormatInfo()
{
    if (!g_current->m_audioFormats)
        return nullptr;
    const auto& formats = *g_current->m_audioFormats;
    // The list ends in an array sized at run time: three formats take the header plus three
    // elements. An empty list still gets room for one.
    const std::size_t bytes = offsetof(NeroAudioFormatList, formats) +
                              std::max<std::size_t>(formats.size(), 1) * sizeof(NeroAudioFormat);
    auto* list = static_cast<NeroAudioFormatList*>(std::calloc(1, bytes));
    list->count = static_cast<std::uint32_t>(formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i)
    {
        std::strncpy(list->formats[i].extension, formats[i].first.c_str(), 15);
        std::strncpy(list->formats[i].description, formats[i].second.c_str(), 63);
        list->formats[i].canRead = 1;
    }
    return static_cast<NeroAudioFormatList*>(g_current->Remember(list));
}
struct FakeAudioItem
{
    int type;
};
NeroAudioItem* FakeAudioCreateTargetItem(std::int32_t type)
{
    // Only type 8 yields an item; a refusal leaves m_audioItemsLive unchanged.
    if (!g_current->m_audioTargetAvailable || type != 8)
        return nullptr;
    ++g_current->m_audioItemsLive;
    return reinterpret_cast<NeroAudioItem*>(new FakeAudioItem{type});
}
NEROAPI_BOOL FakeAudioGUIConfigure(NeroAudioItem*, void*)
{
    ++g_current->m_audioConfigured;
    return 0;
}
void FakeAudioCloseItem(NeroAudioItem* item)
{
    // Pairs with the increment on creation, so the count is back at 0 once each item has been
    // closed exactly once.
    --g_current->m_audioItemsLive;
    delete reinterpret_cast<FakeAudioItem*>(item);
}
NeroProgress* FakeCreateProgress()
{
    // A zeroed block, so the engine starts with every field of the progress structure cleared. It
    // is released with NeroFreeMem.
    return static_cast<NeroProgress*>(g_current->Remember(std::calloc(1, sizeof(NeroProgress))));
}
std::int32_t FakeDAE(NeroDeviceHandle, std::uint32_t start, std::uint32_t length, const char* path,
                     std::uint32_t speed, NeroProgress* progress)
{
    // The path is copied into the record and must not be null. Of the progress structure only its
    // presence is kept, and none of its callbacks are run.
    g_current->m_daeCalls.push_back({start, length, path, speed, progress != nullptr});
    return g_current->m_daeResult;
}

// Maps exported names to functions with their types erased. The caller has to cast each pointer
// back to the exact signature before calling it.
const std::map<std::string, void*>& Functions()
{
    static const std::map<std::string, void*> functions = {
        {"NeroSetExpectedAPIVersionEx", reinterpret_cast<void*>(&FakeSetExpectedAPIVersionEx)},
        {"NeroGetAPIVersionEx", reinterpret_cast<void*>(&FakeGetAPIVersionEx)},
        {"NeroInit", reinterpret_cast<void*>(&FakeInit)},
        {"NeroDone", reinterpret_cast<void*>(&FakeDone)},
        {"NeroGetLastError", reinterpret_cast<void*>(&FakeGetLastError)},
        {"NeroGetErrorLog", reinterpret_cast<void*>(&FakeGetErrorLog)},
        {"NeroClearErrors", reinterpret_cast<void*>(&FakeClearErrors)},
        {"NeroFreeMem", reinterpret_cast<void*>(&FakeFreeMem)},
        {"NeroGetAvailableDrivesEx", reinterpret_cast<void*>(&FakeGetAvailableDrivesEx)},
        {"NeroOpenDevice", reinterpret_cast<void*>(&FakeOpenDevice)},
        {"NeroCloseDevice", reinterpret_cast<void*>(&FakeCloseDevice)},
        {"NeroEjectLoadCD", reinterpret_cast<void*>(&FakeEjectLoadCD)},
        {"NeroGetCDRWErasingTime", reinterpret_cast<void*>(&FakeGetCDRWErasingTime)},
        {"NeroEraseDisc", reinterpret_cast<void*>(&FakeEraseDisc)},
        {"NeroGetCDInfo", reinterpret_cast<void*>(&FakeGetCDInfo)},
        {"NeroGetDiscImageInfo", reinterpret_cast<void*>(&FakeGetDiscImageInfo)},
        {"NeroGetTypeNameOfMedia", reinterpret_cast<void*>(&FakeGetTypeNameOfMedia)},
        {"NeroGetAvailableSpeeds", reinterpret_cast<void*>(&FakeGetAvailableSpeeds)},
        {"NeroAudioGetFormatInfo", reinterpret_cast<void*>(&FakeAudioGetFormatInfo)},
        {"NeroAudioCreateTargetItem", reinterpret_cast<void*>(&FakeAudioCreateTargetItem)},
        {"NeroAudioGUIConfigure", reinterpret_cast<void*>(&FakeAudioGUIConfigure)},
        {"NeroAudioCloseItem", reinterpret_cast<void*>(&FakeAudioCloseItem)},
        {"NeroCreateProgress", reinterpret_cast<void*>(&FakeCreateProgress)},
        {"NeroDAE", reinterpret_cast<void*>(&FakeDAE)},
    };
    return functions;
}

} // namespace

FakeDriveLibrary::FakeDriveLibrary(std::set<std::string> missing)
{
    g_current = this;
    // The lambda owns a copy of the set, since the resolver outlives the constructor's argument. A
    // name listed as missing and a name absent from the table both resolve to null.
    SetNeroFunctionResolver(
        [missing](const char* name) -> void*
        {
            if (missing.count(name))
                return nullptr;
            const auto found = Functions().find(name);
            return found == Functions().end() ? nullptr : found->second;
        });
}

FakeDriveLibrary::~FakeDriveLibrary()
{
    // The resolver goes first, so no new lookup can reach the fakes while the instance is taken
    // down. Blocks the engine did not free are released here.
    SetNeroFunctionResolver(nullptr);
    for (void* memory : m_live)
        std::free(memory);
    g_current = nullptr;
}

FakeDriveLibrary* FakeDriveLibrary::Current()
{
    return g_current;
}

// Takes ownership of a block from malloc or calloc, as it will end in std::free.
void* FakeDriveLibrary::Remember(void* memory)
{
    m_live.insert(memory);
    return memory;
}

void FakeDriveLibrary::Free(void* memory)
{
    if (!memory)
        return;
    // Erasing from the set doubles as the ownership check. Freeing one block twice in a row erases
    // 1 entry, then 0, so the second call raises m_badFrees and never reaches std::free.
    if (m_live.erase(memory) == 0)
    {
        ++m_badFrees;
        return;
    }
    std::free(memory);
}

char* FakeDriveLibrary::Text(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return static_cast<char*>(Remember(copy));
}

NeroDriveList* FakeDriveLibrary::MakeDriveList()
{
    const std::size_t count = m_drives.size();
    const std::size_t bytes =
        offsetof(NeroDriveList, drives) + std::max<std::size_t>(count, 1) * sizeof(NeroDriveRecord);
    auto* list = static_cast<NeroDriveList*>(std::calloc(1, bytes));
    list->count = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // strncpy adds no terminator when the name fills the limit; the last byte, zeroed by
        // calloc, ends a name that was cut.
        std::strncpy(list->drives[i].deviceName, m_drives[i].name.c_str(),
                     sizeof list->drives[i].deviceName - 1);
        list->drives[i].driveLetter = m_drives[i].letter;
    }
    return static_cast<NeroDriveList*>(Remember(list));
}

NeroCDInfo* FakeDriveLibrary::MakeDiscInfo()
{
    // Serves both the drive and the image query, so an unset m_discInfo makes both answer null.
    if (!m_discInfo)
        return nullptr;
    const std::size_t count = m_discInfo->tracks.size();
    const std::size_t bytes =
        offsetof(NeroCDInfo, tracks) + std::max<std::size_t>(count, 1) * sizeof(NeroTrackInfo);
    auto* info = static_cast<NeroCDInfo*>(std::calloc(1, bytes));
    info->mediaType = m_discInfo->mediaType;
    info->freeBlocks = m_discInfo->freeBlocks;
    info->capacityBlocks = 359847;
    info->isWritable = 1;
    info->isRewritable = 1;
    info->eraseModes = 3;
    // Derived from the tracks so that the two cannot disagree: no tracks give 1, one or more give
    // 2.
    info->mediumFlags = count ? 2 : 1;
    info->layers = 1;
    info->trackCount = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        info->tracks[i] = m_discInfo->tracks[i];
    return static_cast<NeroCDInfo*>(Remember(info));
}

} // namespace core_fake
