// A configurable fake of the recording library's interface (NeroApi.h) for the tests of
// its callers. Lookup hands out its functions by name, as the module's dlsym would; a
// test sets what the functions answer, and reads back what its caller asked for, freed
// and left alive. Item records are real; devices, tracks, stamps and audio items are
// tokens the fake counts. One instance at a time; the test's thread only.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace neroapi_fake
{

struct FakeDrive
{
    std::string name;
    char letter = 0;
};

// The disc NeroGetCDInfo and NeroGetDiscImageInfo describe.
struct DiscInfo
{
    std::uint32_t mediaType = MEDIA_CDRW;
    std::uint32_t freeBlocks = 0;
    std::vector<NeroTrackInfo> tracks;

    // A disc with one data track per entry, in the given sessions.
    static DiscInfo WithSessions(const std::vector<std::uint32_t>& sessions);
};

// NeroCreateIsoTrackEx's arguments as the fake saw them.
struct TrackRequest
{
    std::uint32_t callFlags = 0;
    std::uint32_t size = 0;
    bool firstArgumentNull = false;
    NeroIsoItem* root = nullptr;
    NeroIsoItem* secondRoot = nullptr;
    std::string volumeName;
    std::uint32_t flags = 0;
    std::vector<std::string> descriptors; // system identifier ... bibliographic, "<null>"
};

struct AudioTrackCopy
{
    std::uint32_t pauseBlocks = 0;
    std::int32_t sourceKind = 0;
    std::string sourcePath;
    std::uint64_t lengthBytes = 0;
    std::string data; // read through the callback for a callback source
};

// NeroBurn's arguments and the write record's content as the fake saw them.
struct BurnRequest
{
    NeroDeviceHandle device = nullptr;
    std::int32_t compilationType = -1;
    std::uint32_t flags = 0;
    std::uint32_t speed = 0;
    bool hadProgress = false;
    bool hadIsoTrack = false;
    std::uint32_t mediaType = 0;
    std::uint32_t trackCount = 0;
    std::int32_t cdExtra = 0;
    void* cdStamp = nullptr;
    std::string artist, title;
    std::vector<AudioTrackCopy> audioTracks;
    std::string imagePath;
    std::vector<std::pair<std::int32_t, std::string>> items; // video items, freestyle tracks
    NEROAPI_BOOL superVideoCD = 0, ntsc = 0;
};

class FakeNeroApi
{
public:
    // `missing` names functions the fake library lacks (Lookup answers null for them).
    // Throws std::logic_error while another instance lives.
    explicit FakeNeroApi(std::set<std::string> missing = {});
    virtual ~FakeNeroApi();
    FakeNeroApi(const FakeNeroApi&) = delete;
    FakeNeroApi& operator=(const FakeNeroApi&) = delete;

    static FakeNeroApi* Current();
    // The living instance's function `name`: null when there is no instance, when the
    // interface has no such function or when the instance lacks it.
    static void* Lookup(const char* name);
    // Every function name the fake serves.
    static std::vector<std::string> FunctionNames();

    // ---- Behaviour: what the functions answer.
    // Version and session.
    NEROAPI_BOOL m_acceptVersion = 1;
    std::int32_t m_initResult = NEROAPI_INIT_OK;
    // Errors: texts handed out by NeroGetLastError and NeroGetErrorLog (none: null).
    std::optional<std::string> m_lastError;
    std::optional<std::string> m_errorLog;
    // The text of every wait reason (null: none).
    const char* m_waitText = "Please insert a blank disc.";
    // Drives and devices.
    bool m_noDriveList = false;
    std::vector<FakeDrive> m_drives;
    bool m_refuseOpen = false;
    std::int32_t m_ejectResult = 0;
    // Runs inside NeroEjectLoadCD before it answers (to ask questions, for example).
    std::function<void(const NeroSettings&)> m_duringEject;
    std::int32_t m_erasingTime = 12;
    std::int32_t m_eraseResult = 0;
    bool m_speedsAvailable = true;
    // The disc in the drive; none: NeroGetCDInfo and NeroGetDiscImageInfo answer null.
    std::optional<DiscInfo> m_discInfo;
    // The entries (name, folder or not) of every folder NeroGetDiscFolder is asked for;
    // none: it answers null.
    std::optional<std::vector<std::pair<std::string, bool>>> m_discFolder;
    bool m_noVMSInfo = false;
    std::uint32_t m_vmsSessions = 1;
    // Items and tracks.
    bool m_refuseTrack = false;
    // From now on, make only `count` more item records.
    void FailItemsAfter(int count) { m_itemsBeforeFailure = m_itemsMade + count; }
    std::uint32_t m_estimate = 1234;
    // Import: the tree (and *result) for a session; none: a null tree.
    std::function<NeroIsoItem*(std::int32_t session, NeroImportInfo* info, std::int32_t* result)>
        m_import;
    // Burn.
    bool m_refuseProgress = false;
    std::int32_t m_burnResult = NEROAPI_BURN_OK;
    // Runs inside NeroBurn after the request was recorded (to call the callbacks).
    std::function<void(NeroProgress*)> m_burnScript;
    // Audio.
    std::optional<std::vector<std::pair<std::string, std::string>>> m_audioFormats;
    bool m_audioTargetAvailable = true;
    std::int32_t m_daeResult = 0;

    // ---- What the caller did.
    const NeroSettings* m_initSettings = nullptr;
    int m_versionExCalls = 0;
    int m_versionCalls = 0; // the older NeroSetExpectedAPIVersion
    int m_initCalls = 0;
    int m_doneCalls = 0;
    int m_clearErrorsCalls = 0;
    // Every non-null pointer given to NeroFreeMem, and those the fake had not handed out.
    std::vector<void*> m_freed;
    int m_badFrees = 0;
    std::vector<std::int32_t> m_waitReasons;
    std::vector<std::uint32_t> m_driveQueries; // media masks
    std::vector<std::string> m_openedNames;    // device names opened
    int m_devicesOpened = 0;
    int m_devicesClosed = 0;
    std::vector<NEROAPI_BOOL> m_ejectCalls; // 1 eject, 0 load
    struct ErasingTimeCall
    {
        NeroDeviceHandle device;
        std::int32_t mode;
    };
    std::vector<ErasingTimeCall> m_erasingTimeCalls;
    struct EraseCall
    {
        NeroDeviceHandle device;
        std::int32_t mode;
        std::uint32_t flags;
        void* reserved;
    };
    std::vector<EraseCall> m_eraseCalls; // NeroEraseCDRW's too, with flags 0
    std::vector<std::string> m_imageInfoPaths;
    // NeroGetDiscFolder's letter and folder, one "X:folder" per call.
    std::vector<std::string> m_discFolderRequests;
    std::vector<std::int32_t> m_speedAccess;
    std::vector<TrackRequest> m_tracks;
    std::vector<std::uint32_t> m_estimateFlags;
    std::vector<std::uint32_t> m_importFlags;
    std::vector<std::int32_t> m_importSessions;
    int m_stampsFreed = 0;
    // Items handed to NeroFreeIsoItemTree with the caller's own copies still set.
    int m_unreleasedCopies = 0;
    std::vector<BurnRequest> m_burns;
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

    // ---- Alive now.
    // Blocks handed out for NeroFreeMem and not yet freed (progress records included).
    std::size_t LiveMemory() const { return m_memory.size(); }
    int LiveProgress() const;
    int LiveDevices() const { return m_devicesOpened - m_devicesClosed; }
    int LiveItems() const { return m_liveItems; }
    int LiveTracks() const { return m_liveTracks; }

    // Makes an item as the library would for an import (a reference item when asked).
    NeroIsoItem* MakeItem(const char* name, bool directory, bool reference);

    // ---- Used by the fake functions.
    enum class Block
    {
        Memory,   // anything for NeroFreeMem
        Progress, // a progress record
        Stamp,    // a disc stamp, for NeroFreeCDStamp
    };
    // Keeps a calloc/malloc block the fake hands out; answers it.
    void* Remember(void* memory, Block kind = Block::Memory);
    // Releases a block of that kind; false when the fake did not hand it out as such.
    bool Release(void* memory, Block kind);
    // What NeroFreeMem does: records the pointer and releases it; a pointer the fake did
    // not hand out for NeroFreeMem counts as a bad free. Null is allowed.
    void FreeMem(void* memory);
    char* Text(const std::string& text);
    NeroDriveList* MakeDriveList();
    NeroCDInfo* MakeDiscInfo();
    NeroIsoItem* CreateItem(std::size_t size);
    void FreeTree(NeroIsoItem* list);
    NeroIsoTrack* CreateTrack(NeroIsoItem* root, const void* nameOrArgs, std::uint32_t callFlags);
    void FreeTrack(NeroIsoTrack* track);
    std::int32_t Burn(NeroDeviceHandle device, std::int32_t type, void* record, std::uint32_t flags,
                      std::uint32_t speed, NeroProgress* progress);

private:
    std::set<std::string> m_missing;
    std::map<void*, Block> m_memory;
    int m_liveItems = 0;
    int m_liveTracks = 0;
    int m_itemsMade = 0;
    int m_itemsBeforeFailure = -1; // -1: never fail to make an item
};

// The names of the items of a list, in list order; a folder as "name/" followed by its
// content in braces: "b/{x} a".
std::string DescribeTree(const NeroIsoItem* list);

} // namespace neroapi_fake
