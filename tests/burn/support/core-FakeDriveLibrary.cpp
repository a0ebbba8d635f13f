#include "core-FakeDriveLibrary.h"

#include "burn/NeroApiConnection.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace core_fake
{
namespace
{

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
    return g_current->m_lastError ? g_current->Text(*g_current->m_lastError) : nullptr;
}
char* FakeGetErrorLog()
{
    return g_current->m_errorLog ? g_current->Text(*g_current->m_errorLog) : nullptr;
}
void FakeClearErrors()
{
    ++g_current->m_clearErrorsCalls;
}
void FakeFreeMem(void* memory)
{
    g_current->Free(memory);
}
NeroDriveList* FakeGetAvailableDrivesEx(std::uint32_t mask, void*)
{
    g_current->m_driveQueries.push_back(mask);
    return g_current->m_noDriveList ? nullptr : g_current->MakeDriveList();
}
NeroDeviceHandle FakeOpenDevice(const NeroDriveRecord* drive)
{
    g_current->m_openedNames.emplace_back(drive->deviceName);
    if (g_current->m_refuseOpen)
        return nullptr;
    ++g_current->m_devicesOpened;
    return reinterpret_cast<NeroDeviceHandle>(new FakeDevice{0});
}
void FakeCloseDevice(NeroDeviceHandle device)
{
    if (device)
    {
        ++g_current->m_devicesClosed;
        delete reinterpret_cast<FakeDevice*>(device);
    }
}
std::int32_t FakeEjectLoadCD(NeroDeviceHandle, NEROAPI_BOOL eject)
{
    g_current->m_ejectCalls.push_back(eject);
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
    };
    return functions;
}

} // namespace

FakeDriveLibrary::FakeDriveLibrary(std::set<std::string> missing)
{
    g_current = this;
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
    SetNeroFunctionResolver(nullptr);
    for (void* memory : m_live)
        std::free(memory);
    g_current = nullptr;
}

FakeDriveLibrary* FakeDriveLibrary::Current()
{
    return g_current;
}

void* FakeDriveLibrary::Remember(void* memory)
{
    m_live.insert(memory);
    return memory;
}

void FakeDriveLibrary::Free(void* memory)
{
    if (!memory)
        return;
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
        std::strncpy(list->drives[i].deviceName, m_drives[i].name.c_str(),
                     sizeof list->drives[i].deviceName - 1);
        list->drives[i].driveLetter = m_drives[i].letter;
    }
    return static_cast<NeroDriveList*>(Remember(list));
}

} // namespace core_fake
