/*
 * A scripted replacement for the Nero API with which tests steer and observe its caller. Lookup
 * turns an exported name into the address of a C function, which reaches the one living
 * FakeNeroApi through g_current, notes its arguments there and answers from members the test has
 * set. Text and list records are heap blocks remembered with their kind, so a wrong or repeated
 * free is counted and does not crash, while items, tracks and audio items have live counters. The
 * object must be created before a function is called and must outlive the last call.
 */
#include "FakeNeroApi.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace neroapi_fake
{
namespace
{

// The living fake, set by the constructor and cleared by the destructor. C functions have no
// object argument, so this is how they find their state. It is a plain pointer with no lock around
// it.
FakeNeroApi* g_current = nullptr;

// Does not check for null: a function address obtained from Lookup may be called only while the
// fake it came from is alive.
FakeNeroApi& Fake()
{
    return *g_current;
}

// The tokens behind handles the fake hands out.
struct FakeDevice
{
    // Counts from 1, because m_devicesOpened is raised before the device is made.
    int serial;
};
struct FakeTrack
{
    // The number of track requests so far. Refused requests count as well, so numbers may be
    // skipped.
    int serial;
};
struct FakeAudioItem
{
    int type;
};

// Keeps a null pointer apart from an empty text in the recorded requests.
std::string TextOrNull(const char* text)
{
    return text ? text : "<null>";
}

// ---- Version, session, errors and memory.

NEROAPI_BOOL FakeSetExpectedAPIVersionEx(std::uint32_t major, std::uint32_t minor,
                                         std::uint32_t release, std::uint32_t build, void*)
{
    // Counted before the answer is worked out, so a test can tell which of the two version calls
    // was tried even when it was refused.
    ++Fake().m_versionExCalls;
    return Fake().m_acceptVersion && major == 6 && minor == 3 && release == 1 && build == 4;
}
NEROAPI_BOOL FakeSetExpectedAPIVersion(std::uint32_t version)
{
    ++Fake().m_versionCalls;
    // The same version with one decimal digit for each part.
    return Fake().m_acceptVersion && version == 6314;
}
NEROAPI_BOOL FakeGetAPIVersionEx(std::uint16_t* major, std::uint16_t* minor, std::uint16_t* release,
                                 std::uint16_t* build, void*)
{
    *major = 6;
    *minor = 3;
    *release = 1;
    *build = 4;
    // Reports success after writing all four outputs. They are not checked for null, so the caller
    // has to pass four valid pointers.
    return 1;
}
std::int32_t FakeInit(const NeroSettings* settings, const char*)
{
    ++Fake().m_initCalls;
    // Keeps the pointer and not a copy. The caller's settings must stay alive, since an eject may
    // later hand them to m_duringEject.
    Fake().m_initSettings = settings;
    return Fake().m_initResult;
}
std::int32_t FakeDone()
{
    ++Fake().m_doneCalls;
    return 0;
}
char* FakeGetLastError()
{
    // With no error set the answer is null. Otherwise each call makes a new copy, which the caller
    // must return through NeroFreeMem.
    return Fake().m_lastError ? Fake().Text(*Fake().m_lastError) : nullptr;
}
char* FakeGetErrorLog()
{
    return Fake().m_errorLog ? Fake().Text(*Fake().m_errorLog) : nullptr;
}
void FakeClearErrors()
{
    // Only counts. The prepared last error and log stay set, so they are still reported after a
    // clear.
    ++Fake().m_clearErrorsCalls;
}
void FakeFreeMem(void* memory)
{
    Fake().FreeMem(memory);
}
char* FakeGetLocalizedWaitCDTexts(std::int32_t reason)
{
    // Recorded first, so the reason is visible to the test even when no text is prepared.
    Fake().m_waitReasons.push_back(reason);
    return Fake().m_waitText ? Fake().Text(Fake().m_waitText) : nullptr;
}

// ---- Drives and devices.

NeroDriveList* FakeGetAvailableDrivesEx(std::uint32_t mask, void*)
{
    // The mask is recorded but not applied: the list holds all of m_drives whatever was asked for.
    Fake().m_driveQueries.push_back(mask);
    return Fake().m_noDriveList ? nullptr : Fake().MakeDriveList();
}
NeroDeviceHandle FakeOpenDevice(const NeroDriveRecord* drive)
{
    // Noted before a refusal, so a test sees which drive was tried even if no handle came back.
    Fake().m_openedNames.emplace_back(drive->deviceName);
    if (Fake().m_refuseOpen)
        return nullptr;
    // Counts successful opens only. Compared with m_devicesClosed, it shows whether handles were
    // left open.
    ++Fake().m_devicesOpened;
    return reinterpret_cast<NeroDeviceHandle>(new FakeDevice{Fake().m_devicesOpened});
}
void FakeCloseDevice(NeroDeviceHandle device)
{
    // A null handle is ignored and does not count as a close, which keeps the two counters
    // comparable.
    if (!device)
        return;
    ++Fake().m_devicesClosed;
    delete reinterpret_cast<FakeDevice*>(device);
}
std::int32_t FakeEjectLoadCD(NeroDeviceHandle, NEROAPI_BOOL eject)
{
    Fake().m_ejectCalls.push_back(eject);
    // Runs in the middle of the eject, before the result is returned, so a test can act through
    // the caller's own settings as the library would. Without an earlier FakeInit there are no
    // settings and the step is skipped.
    if (Fake().m_duringEject && Fake().m_initSettings)
        Fake().m_duringEject(*Fake().m_initSettings);
    return Fake().m_ejectResult;
}
std::int32_t FakeGetCDRWErasingTime(NeroDeviceHandle device, std::int32_t mode)
{
    Fake().m_erasingTimeCalls.push_back({device, mode});
    return Fake().m_erasingTime;
}
std::int32_t FakeEraseDisc(NeroDeviceHandle device, std::int32_t mode, std::uint32_t flags,
                           void* reserved)
{
    Fake().m_eraseCalls.push_back({device, mode, flags, reserved});
    return Fake().m_eraseResult;
}
std::int32_t FakeEraseCDRW(NeroDeviceHandle device, std::int32_t mode)
{
    // Recorded in the same list as the newer call, with flags 0 and a null reserved argument, and
    // answered with the same m_eraseResult.
    return FakeEraseDisc(device, mode, 0, nullptr);
}
NeroSpeedInfos* FakeGetAvailableSpeeds(NeroDeviceHandle, std::int32_t access, std::uint32_t, void*)
{
    Fake().m_speedAccess.push_back(access);
    if (!Fake().m_speedsAvailable)
        return nullptr;
    auto* speeds =
        static_cast<NeroSpeedInfos*>(Fake().Remember(std::calloc(1, sizeof(NeroSpeedInfos))));
    // The KB/s values are multiples of this base: 8 x 150 = 1200 and 16 x 150 = 2400. The rest of
    // the record stays zero from calloc.
    speeds->baseSpeedKBs = 150;
    speeds->count = 2;
    speeds->speedsKBs[0] = 1200;
    speeds->speeds[0] = 8;
    speeds->speedsKBs[1] = 2400;
    speeds->speeds[1] = 16;
    return speeds;
}
char* FakeGetTypeNameOfMedia(std::uint32_t media, const char*)
{
    return Fake().Text(media == MEDIA_CDRW ? "CD-RW" : "some media");
}

// ---- Disc information and import.

NeroCDInfo* FakeGetCDInfo(NeroDeviceHandle, std::uint32_t)
{
    return Fake().MakeDiscInfo();
}
NeroCDInfo* FakeGetDiscImageInfo(const char* path, void*)
{
    Fake().m_imageInfoPaths.emplace_back(path ? path : "<null>");
    return Fake().MakeDiscInfo();
}
NeroDiscFolder* FakeGetDiscFolder(char letter, const char* folder, void*)
{
    // Joins both arguments into one text: letter D with folder "Music" gives "D:Music", and a null
    // folder gives "D:".
    Fake().m_discFolderRequests.push_back(std::string(1, letter) + ":" + (folder ? folder : ""));
    // No prepared folder means failure and null. A prepared but empty one gives a record with a
    // count of 0.
    if (!Fake().m_discFolder)
        return nullptr;
    const auto& entries = *Fake().m_discFolder;
    // The record ends in an array of variable length, so its size is the part before the array
    // plus the entries. Room for at least one entry is kept even when there are none.
    const std::size_t bytes = offsetof(NeroDiscFolder, entries) +
                              std::max<std::size_t>(entries.size(), 1) * sizeof(NeroDiscEntry);
    auto* list = static_cast<NeroDiscFolder*>(Fake().Remember(std::calloc(1, bytes)));
    list->count = static_cast<std::uint32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // snprintf cuts a name that is too long and still ends it with a zero.
        std::snprintf(list->entries[i].name, sizeof list->entries[i].name, "%s",
                      entries[i].first.c_str());
        list->entries[i].isDirectory = entries[i].second ? 1 : 0;
    }
    return list;
}
NeroVMSInfo* FakeGetVMSInfo(NeroDeviceHandle, void*)
{
    if (Fake().m_noVMSInfo)
        return nullptr;
    auto* info = static_cast<NeroVMSInfo*>(Fake().Remember(std::calloc(1, sizeof(NeroVMSInfo))));
    info->sessionCount = Fake().m_vmsSessions;
    return info;
}
NeroIsoItem* FakeImportDataTrack(NeroDeviceHandle, std::int32_t session, void** stamp,
                                 NeroImportInfo* info, std::uint32_t flags, std::int32_t* result,
                                 void*)
{
    Fake().m_importFlags.push_back(flags);
    Fake().m_importSessions.push_back(session);
    *result = NIIT_OK;
    // The result already holds NIIT_OK, so the script needs to write it only when it wants another
    // outcome. The script may also return no tree. A stamp is handed out in either case, so the
    // caller has to free it even after a failed import.
    NeroIsoItem* tree = Fake().m_import ? Fake().m_import(session, info, result) : nullptr;
    *stamp = Fake().Remember(std::malloc(16), FakeNeroApi::Block::Stamp);
    return tree;
}
void FakeFreeCDStamp(void* stamp)
{
    // Counts calls with null too. Only a stamp that is unknown, already freed or of another kind
    // is a bad free.
    ++Fake().m_stampsFreed;
    if (stamp && !Fake().Release(stamp, FakeNeroApi::Block::Stamp))
        ++Fake().m_badFrees;
}

// ---- Items, tracks and the estimate.

NeroIsoItem* FakeCreateIsoItemOfSize(std::size_t size)
{
    return Fake().CreateItem(size);
}
void FakeFreeIsoItemTree(NeroIsoItem* list)
{
    Fake().FreeTree(list);
}
NeroIsoTrack* FakeCreateIsoTrackEx(NeroIsoItem* root, const void* nameOrArgs,
                                   std::uint32_t callFlags)
{
    return Fake().CreateTrack(root, nameOrArgs, callFlags);
}
void FakeFreeIsoTrack(NeroIsoTrack* track)
{
    Fake().FreeTrack(track);
}
std::uint32_t FakeEstimateTrackSize(NeroIsoTrack*, std::uint32_t flags, void*)
{
    // The estimate is a fixed number that does not depend on the track. The flags are what a test
    // can check here.
    Fake().m_estimateFlags.push_back(flags);
    return Fake().m_estimate;
}

// ---- Burn and progress.

NeroProgress* FakeCreateProgress()
{
    // Lets a test play the case where the library cannot supply a progress record, which the
    // caller must survive.
    if (Fake().m_refuseProgress)
        return nullptr;
    return static_cast<NeroProgress*>(
        Fake().Remember(std::calloc(1, sizeof(NeroProgress)), FakeNeroApi::Block::Progress));
}
std::int32_t FakeBurn(NeroDeviceHandle device, std::int32_t type, void* record, std::uint32_t flags,
                      std::uint32_t speed, NeroProgress* progress)
{
    return Fake().Burn(device, type, record, flags, speed, progress);
}

// ---- Audio.

NeroAudioFormatList* FakeAudioGetFormatInfo()
{
    // Unset formats give null, while an empty list gives a record with a count of 0.
    if (!Fake().m_audioFormats)
        return nullptr;
    const auto& formats = *Fake().m_audioFormats;
    const std::size_t bytes = offsetof(NeroAudioFormatList, formats) +
                              std::max<std::size_t>(formats.size(), 1) * sizeof(NeroAudioFormat);
    auto* list = static_cast<NeroAudioFormatList*>(Fake().Remember(std::calloc(1, bytes)));
    list->count = static_cast<std::uint32_t>(formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i)
    {
        // The block comes zeroed from calloc and at most 15 and 63 characters are copied, so a
        // longer text is cut and still ends in a zero.
        std::strncpy(list->formats[i].extension, formats[i].first.c_str(), 15);
        std::strncpy(list->formats[i].description, formats[i].second.c_str(), 63);
        list->formats[i].canRead = 1;
    }
    return list;
}
NeroAudioItem* FakeAudioCreateTargetItem(std::int32_t type)
{
    // Type 8 is the one target the fake can make, and only when the test has made it available.
    if (!Fake().m_audioTargetAvailable || type != 8)
        return nullptr;
    // Goes down again in FakeAudioCloseItem, so a value other than 0 at the end means an item was
    // not closed.
    ++Fake().m_audioItemsLive;
    return reinterpret_cast<NeroAudioItem*>(new FakeAudioItem{type});
}
NEROAPI_BOOL FakeAudioGUIConfigure(NeroAudioItem*, void*)
{
    ++Fake().m_audioConfigured;
    return 0;
}
void FakeAudioCloseItem(NeroAudioItem* item)
{
    if (!item)
        return;
    --Fake().m_audioItemsLive;
    delete reinterpret_cast<FakeAudioItem*>(item);
}
std::int32_t FakeDAE(NeroDeviceHandle, std::uint32_t start, std::uint32_t length, const char* path,
                     std::uint32_t speed, NeroProgress* progress)
{
    // Only records the request: no file is written to the path, whatever result is returned. Of
    // the progress record just its presence is kept.
    Fake().m_daeCalls.push_back({start, length, path, speed, progress != nullptr});
    return Fake().m_daeResult;
}

// The table from exported name to function, built on first use and shared by all fakes. The casts
// drop the function's type, so a signature that differs from the one the caller casts back to is
// not noticed by the compiler. A function without an entry here cannot be found by Lookup.
const std::map<std::string, void*>& Functions()
{
    static const std::map<std::string, void*> functions = {
        {"NeroSetExpectedAPIVersionEx", reinterpret_cast<void*>(&FakeSetExpectedAPIVersionEx)},
        {"NeroSetExpectedAPIVersion", reinterpret_cast<void*>(&FakeSetExpectedAPIVersion)},
        {"NeroGetAPIVersionEx", reinterpret_cast<void*>(&FakeGetAPIVersionEx)},
        {"NeroInit", reinterpret_cast<void*>(&FakeInit)},
        {"NeroDone", reinterpret_cast<void*>(&FakeDone)},
        {"NeroGetLastError", reinterpret_cast<void*>(&FakeGetLastError)},
        {"NeroGetErrorLog", reinterpret_cast<void*>(&FakeGetErrorLog)},
        {"NeroClearErrors", reinterpret_cast<void*>(&FakeClearErrors)},
        {"NeroFreeMem", reinterpret_cast<void*>(&FakeFreeMem)},
        {"NeroGetLocalizedWaitCDTexts", reinterpret_cast<void*>(&FakeGetLocalizedWaitCDTexts)},
        {"NeroGetAvailableDrivesEx", reinterpret_cast<void*>(&FakeGetAvailableDrivesEx)},
        {"NeroOpenDevice", reinterpret_cast<void*>(&FakeOpenDevice)},
        {"NeroCloseDevice", reinterpret_cast<void*>(&FakeCloseDevice)},
        {"NeroEjectLoadCD", reinterpret_cast<void*>(&FakeEjectLoadCD)},
        {"NeroGetCDRWErasingTime", reinterpret_cast<void*>(&FakeGetCDRWErasingTime)},
        {"NeroEraseDisc", reinterpret_cast<void*>(&FakeEraseDisc)},
        {"NeroEraseCDRW", reinterpret_cast<void*>(&FakeEraseCDRW)},
        {"NeroGetAvailableSpeeds", reinterpret_cast<void*>(&FakeGetAvailableSpeeds)},
        {"NeroGetTypeNameOfMedia", reinterpret_cast<void*>(&FakeGetTypeNameOfMedia)},
        {"NeroGetCDInfo", reinterpret_cast<void*>(&FakeGetCDInfo)},
        {"NeroGetDiscImageInfo", reinterpret_cast<void*>(&FakeGetDiscImageInfo)},
        {"NeroGetVMSInfo", reinterpret_cast<void*>(&FakeGetVMSInfo)},
        {"NeroGetDiscFolder", reinterpret_cast<void*>(&FakeGetDiscFolder)},
        {"NeroImportDataTrack", reinterpret_cast<void*>(&FakeImportDataTrack)},
        {"NeroFreeCDStamp", reinterpret_cast<void*>(&FakeFreeCDStamp)},
        {"NeroCreateIsoItemOfSize", reinterpret_cast<void*>(&FakeCreateIsoItemOfSize)},
        {"NeroFreeIsoItemTree", reinterpret_cast<void*>(&FakeFreeIsoItemTree)},
        {"NeroCreateIsoTrackEx", reinterpret_cast<void*>(&FakeCreateIsoTrackEx)},
        {"NeroFreeIsoTrack", reinterpret_cast<void*>(&FakeFreeIsoTrack)},
        {"NeroEstimateTrackSize", reinterpret_cast<void*>(&FakeEstimateTrackSize)},
        {"NeroCreateProgress", reinterpret_cast<void*>(&FakeCreateProgress)},
        {"NeroBurn", reinterpret_cast<void*>(&FakeBurn)},
        {"NeroAudioGetFormatInfo", reinterpret_cast<void*>(&FakeAudioGetFormatInfo)},
        {"NeroAudioCreateTargetItem", reinterpret_cast<void*>(&FakeAudioCreateTargetItem)},
        {"NeroAudioGUIConfigure", reinterpret_cast<void*>(&FakeAudioGUIConfigure)},
        {"NeroAudioCloseItem", reinterpret_cast<void*>(&FakeAudioCloseItem)},
        {"NeroDAE", reinterpret_cast<void*>(&FakeDAE)},
    };
    return functions;
}

// Appends names depth first, with a folder's content in braces. Folder A holding B and C, followed
// by a file D, becomes "A/{B C} D", and an empty folder becomes "A/{}".
void DescribeInto(const NeroIsoItem* list, std::string& out)
{
    for (const NeroIsoItem* item = list; item; item = item->nextItem)
    {
        // Separates siblings. Nothing is put at the very start or right after an opening brace.
        if (!out.empty() && out.back() != '{')
            out += ' ';
        // The long name wins when there is one, since it is the fuller of the two.
        out += item->longFileName ? item->longFileName : item->fileName;
        if (item->isDirectory)
        {
            out += "/{";
            DescribeInto(item->firstChild, out);
            out += '}';
        }
    }
}

} // namespace

// Makes one data track for each number given and numbers the tracks from 1. For {1, 1, 2} tracks 1
// and 2 lie in session 1 and track 3 in session 2.
DiscInfo DiscInfo::WithSessions(const std::vector<std::uint32_t>& sessions)
{
    DiscInfo disc;
    for (std::size_t i = 0; i < sessions.size(); ++i)
    {
        NeroTrackInfo track{};
        track.sessionNumber = sessions[i];
        track.trackNumber = static_cast<std::uint32_t>(i + 1);
        track.trackType = NERO_TRACK_DATA_MODE1;
        disc.tracks.push_back(track);
    }
    return disc;
}

FakeNeroApi::FakeNeroApi(std::set<std::string> missing) : m_missing(std::move(missing))
{
    // Two fakes would fight over g_current. The throw comes before the assignment, and the
    // destructor of a half-built object does not run, so the first fake stays current.
    if (g_current)
        throw std::logic_error("one fake library at a time");
    g_current = this;
}

FakeNeroApi::~FakeNeroApi()
{
    // Frees the remembered blocks that were not handed back, so a test that finds a leak does not
    // cause one itself. Items and handles are not in m_memory.
    for (const auto& [memory, kind] : m_memory)
        std::free(memory);
    g_current = nullptr;
}

FakeNeroApi* FakeNeroApi::Current()
{
    return g_current;
}

// Answers null with no living fake, a null name, an unknown name or one listed in m_missing. The
// last lets a test play a library that lacks a function.
void* FakeNeroApi::Lookup(const char* name)
{
    if (!g_current || !name || g_current->m_missing.count(name))
        return nullptr;
    const auto found = Functions().find(name);
    return found == Functions().end() ? nullptr : found->second;
}

// Lists the whole table in alphabetical order, as the map keeps it, including names that a given
// fake reports as missing.
std::vector<std::string> FakeNeroApi::FunctionNames()
{
    std::vector<std::string> names;
    for (const auto& [name, function] : Functions())
        names.push_back(name);
    return names;
}

// Counts the progress records still remembered, meaning created and not yet freed. This shows
// whether the caller returns them after a burn.
int FakeNeroApi::LiveProgress() const
{
    return static_cast<int>(std::count_if(m_memory.begin(), m_memory.end(),
                                          [](const auto& entry)
                                          { return entry.second == Block::Progress; }));
}

void* FakeNeroApi::Remember(void* memory, Block kind)
{
    // A failed allocation throws here, so the functions that fill a block can use the returned
    // pointer without a check.
    if (!memory)
        throw std::bad_alloc();
    m_memory[memory] = kind;
    return memory;
}

// Frees a block only if it is known and of the given kind. Otherwise it changes nothing and
// returns false, which lets callers try another kind or count a bad free.
bool FakeNeroApi::Release(void* memory, Block kind)
{
    const auto found = m_memory.find(memory);
    if (found == m_memory.end() || found->second != kind)
        return false;
    // Forgotten before it is freed, so a second release of the same pointer finds no entry and
    // does not reach free again.
    m_memory.erase(found);
    std::free(memory);
    return true;
}

void FakeNeroApi::FreeMem(void* memory)
{
    if (!memory)
        return;
    // Keeps the address for comparison only. Bad frees are listed too, and the memory behind an
    // entry may be gone.
    m_freed.push_back(memory);
    // NeroFreeMem is the right call for ordinary blocks and progress records. A stamp matches
    // neither kind, so passing one here is a bad free and the stamp stays allocated.
    if (!Release(memory, Block::Memory) && !Release(memory, Block::Progress))
        ++m_badFrees;
}

char* FakeNeroApi::Text(const std::string& text)
{
    // One byte more than the text, for the terminating zero that is copied with it.
    char* copy = static_cast<char*>(Remember(std::malloc(text.size() + 1)));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

NeroDriveList* FakeNeroApi::MakeDriveList()
{
    const std::size_t count = m_drives.size();
    const std::size_t bytes =
        offsetof(NeroDriveList, drives) + std::max<std::size_t>(count, 1) * sizeof(NeroDriveRecord);
    auto* list = static_cast<NeroDriveList*>(Remember(std::calloc(1, bytes)));
    list->count = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // One character less than the field, so the last byte keeps its zero from calloc and a
        // long name is cut, not left open. Fields not set here stay zero.
        std::strncpy(list->drives[i].deviceName, m_drives[i].name.c_str(),
                     sizeof list->drives[i].deviceName - 1);
        list->drives[i].driveLetter = m_drives[i].letter;
    }
    return list;
}

NeroCDInfo* FakeNeroApi::MakeDiscInfo()
{
    // With no disc prepared, the information calls fail with null. A disc without tracks is
    // something else: it gives a record.
    if (!m_discInfo)
        return nullptr;
    const std::size_t count = m_discInfo->tracks.size();
    const std::size_t bytes =
        offsetof(NeroCDInfo, tracks) + std::max<std::size_t>(count, 1) * sizeof(NeroTrackInfo);
    auto* info = static_cast<NeroCDInfo*>(Remember(std::calloc(1, bytes)));
    info->mediaType = m_discInfo->mediaType;
    info->freeBlocks = m_discInfo->freeBlocks;
    info->capacityBlocks = 359847;
    info->isWritable = 1;
    info->isRewritable = 1;
    info->eraseModes = 3;
    // Follows from the tracks: 1 for a disc without any, 2 as soon as there is one. The other
    // values around it are the same for all discs, except the media type and the free blocks.
    info->mediumFlags = count ? 2 : 1;
    info->layers = 1;
    info->trackCount = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        info->tracks[i] = m_discInfo->tracks[i];
    return info;
}

NeroIsoItem* FakeNeroApi::CreateItem(std::size_t size)
{
    // The caller may ask for more than the plain record to keep data of its own behind it, but
    // less would let the fake write past the end.
    if (size < sizeof(NeroIsoItem))
        throw std::logic_error("item record too small");
    // A negative limit turns the failure off. With a limit of 2 the first two calls succeed, and
    // the third finds m_itemsMade at 2 and returns null.
    if (m_itemsBeforeFailure >= 0 && m_itemsMade >= m_itemsBeforeFailure)
        return nullptr;
    ++m_itemsMade;
    // Goes down in FreeTree. If it is above 0 at the end, a tree or part of one was not freed.
    ++m_liveItems;
    return static_cast<NeroIsoItem*>(std::calloc(1, size));
}

NeroIsoItem* FakeNeroApi::MakeItem(const char* name, bool directory, bool reference)
{
    // Goes through CreateItem, so items a test builds itself also count as live and use up the
    // limit on m_itemsBeforeFailure.
    NeroIsoItem* item = CreateItem(sizeof(NeroIsoItem));
    if (!item)
        throw std::logic_error("the fake was told to fail making items");
    std::strncpy(item->fileName, name, sizeof item->fileName - 1);
    item->isDirectory = directory ? 1 : 0;
    item->isReference = reference ? 1 : 0;
    return item;
}

// Frees a list of siblings with everything below them. Siblings are handled in the loop and
// folders by recursion, so the depth of the calls follows the nesting and not the number of files.
void FakeNeroApi::FreeTree(NeroIsoItem* list)
{
    while (list)
    {
        // Read before the item is freed, as the link lies inside it.
        NeroIsoItem* next = list->nextItem;
        if (list->isDirectory)
            FreeTree(list->firstChild);
        // The caller must have released its own copies before.
        if (!list->isReference && (list->longFileName || list->longSourceFilePath))
            ++m_unreleasedCopies;
        // Plain free is right here because items come from calloc in CreateItem and are not in
        // m_memory.
        std::free(list);
        --m_liveItems;
        list = next;
    }
}

NeroIsoTrack* FakeNeroApi::CreateTrack(NeroIsoItem* root, const void* nameOrArgs,
                                       std::uint32_t callFlags)
{
    TrackRequest request;
    request.callFlags = callFlags;
    // Recorded apart from the root inside the argument record, so a test can see which of the two
    // ways the caller used.
    request.firstArgumentNull = root == nullptr;
    // The second argument is a record only when this flag is set. Without it the pointer means
    // something else, so it is not read and those fields of the request keep their defaults.
    if (callFlags & NCITEF_USE_STRUCT)
    {
        const auto* args = static_cast<const NeroIsoTrackArgs*>(nameOrArgs);
        request.size = args->size;
        request.root = args->root;
        request.secondRoot = args->secondRoot;
        request.volumeName = TextOrNull(args->volumeName);
        request.flags = args->flags;
        // The order of this list is the order in m_tracks' descriptors, so tests that index them
        // depend on it. A null text is stored as "<null>" and keeps its place.
        for (const char* text :
             {args->systemIdentifier, args->volumeSet, args->publisher, args->dataPreparer,
              args->application, args->copyright, args->abstractFile, args->bibliographicFile})
            request.descriptors.push_back(TextOrNull(text));
    }
    // Stored before the refusal, so a request that fails can still be examined.
    m_tracks.push_back(request);
    if (m_refuseTrack)
        return nullptr;
    ++m_liveTracks;
    return reinterpret_cast<NeroIsoTrack*>(new FakeTrack{static_cast<int>(m_tracks.size())});
}

void FakeNeroApi::FreeTrack(NeroIsoTrack* track)
{
    if (!track)
        return;
    --m_liveTracks;
    delete reinterpret_cast<FakeTrack*>(track);
}

// Copies what the burn was asked to do while the caller's record is still valid, since that record
// may be gone once the call returns. The compilation type decides what the record pointer is cast
// to. For a type not handled below only the general fields are kept.
std::int32_t FakeNeroApi::Burn(NeroDeviceHandle device, std::int32_t type, void* record,
                               std::uint32_t flags, std::uint32_t speed, NeroProgress* progress)
{
    BurnRequest request;
    request.device = device;
    request.compilationType = type;
    request.flags = flags;
    request.speed = speed;
    request.hadProgress = progress != nullptr;
    if (type == NERO_ISO_AUDIO_CD)
    {
        auto* cd = static_cast<NeroWriteCD*>(record);
        request.hadIsoTrack = cd->isoTrack != nullptr;
        request.mediaType = cd->mediaType;
        request.trackCount = cd->trackCount;
        request.cdExtra = cd->cdExtra;
        request.cdStamp = cd->cdStamp;
        request.artist = TextOrNull(cd->artist);
        request.title = TextOrNull(cd->title);
        for (std::uint32_t i = 0; i < cd->trackCount; ++i)
        {
            const NeroAudioTrack& track = cd->tracks[i];
            AudioTrackCopy copy;
            copy.pauseBlocks = track.pauseBlocks;
            copy.sourceKind = track.sourceKind;
            copy.sourcePath = track.sourcePath;
            copy.lengthBytes = track.lengthBytes;
            // Audio from a callback exists only while it is being read, so the fake drains it as a
            // real burn would.
            if (track.sourceKind == NERO_AUDIO_SOURCE_CALLBACK)
            {
                char buffer[1000];
                // Reads until the callback returns 0. A source of 2500 bytes that fills the buffer
                // gives 1000, 1000, 500 and then 0. The odd buffer size also tests callbacks that
                // expect whole blocks.
                while (const std::uint32_t got = track.read(track.readData, buffer, sizeof buffer))
                    copy.data.append(buffer, got);
            }
            request.audioTracks.push_back(copy);
        }
    }
    else if (type == NERO_BURN_IMAGE)
    {
        auto* image = static_cast<NeroWriteImage*>(record);
        request.imagePath = image->imagePath;
        request.mediaType = image->mediaType;
    }
    else if (type == NERO_VIDEO_CD)
    {
        auto* video = static_cast<NeroWriteVideoCD*>(record);
        request.hadIsoTrack = video->isoTrack != nullptr;
        request.superVideoCD = video->superVideoCD;
        request.ntsc = video->ntsc;
        // A video disc has items and not tracks. Their number goes into the same field so that
        // tests can check all types alike.
        request.trackCount = video->itemCount;
        for (std::uint32_t i = 0; i < video->itemCount; ++i)
            request.items.emplace_back(video->items[i].itemType, video->items[i].sourcePath);
    }
    else if (type == NERO_FREESTYLE_CD)
    {
        auto* freestyle = static_cast<NeroWriteFreestyleCD*>(record);
        request.hadIsoTrack = freestyle->isoTrack != nullptr;
        request.mediaType = freestyle->mediaType;
        request.trackCount = freestyle->trackCount;
        // Stores the track mode in the place where a video disc has its item type, so the meaning
        // of the first value depends on the compilation type.
        for (std::uint32_t i = 0; i < freestyle->trackCount; ++i)
            request.items.emplace_back(freestyle->tracks[i].mode, freestyle->tracks[i].sourcePath);
    }
    // Stored before the script runs, so the script can already find this burn as the last entry.
    m_burns.push_back(request);
    // The script plays the library's part during the burn, such as calling back through the
    // progress record. It gets null if the caller passed none.
    if (m_burnScript)
        m_burnScript(progress);
    return m_burnResult;
}

// Gives the tree as one line of text, so a test can compare a whole structure at once. An empty
// list gives an empty text.
std::string DescribeTree(const NeroIsoItem* list)
{
    std::string out;
    DescribeInto(list, out);
    return out;
}

} // namespace neroapi_fake
