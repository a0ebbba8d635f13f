// A stand-in for the recording library, for the write tests: it is reached through the
// engine's function resolver, hands out real item records, remembers what the engine
// asked for (tracks, burns, estimates, imports) and plays a script of callbacks inside
// NeroBurn. One instance at a time; the test's thread only.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace write_fake
{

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

struct BurnRequest
{
    NeroDeviceHandle device = nullptr;
    std::int32_t compilationType = -1;
    std::uint32_t flags = 0;
    std::uint32_t speed = 0;
    bool hadProgress = false;
    // The record's content as NeroBurn saw it.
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

class FakeNeroLibrary
{
public:
    // Installs the resolver; `missing` names functions the library lacks.
    explicit FakeNeroLibrary(std::set<std::string> missing = {});
    ~FakeNeroLibrary();
    FakeNeroLibrary(const FakeNeroLibrary&) = delete;
    FakeNeroLibrary& operator=(const FakeNeroLibrary&) = delete;

    // Records alive (made and not yet released).
    int LiveItems() const { return m_liveItems; }
    int LiveTracks() const { return m_liveTracks; }
    int LiveProgress() const { return m_liveProgress; }

    // Behaviour.
    bool m_refuseTrack = false;
    bool m_refuseProgress = false;
    int m_itemsBeforeFailure = -1; // -1: never fail to make an item
    // From now on, make only `count` more item records.
    void FailItemsAfter(int count) { m_itemsBeforeFailure = m_itemsMade + count; }
    std::int32_t m_burnResult = NEROAPI_BURN_OK;
    std::uint32_t m_estimate = 1234;
    std::function<void(NeroProgress*)> m_burnScript;
    // Import behaviour.
    std::function<NeroIsoItem*(std::int32_t session, NeroImportInfo* info, std::int32_t* result)>
        m_import;
    bool m_noCDInfo = false;
    std::vector<std::uint32_t> m_sessions{1};
    bool m_noVMSInfo = false;
    std::uint32_t m_vmsSessions = 1;

    // What the engine asked for.
    std::vector<TrackRequest> m_tracks;
    std::vector<BurnRequest> m_burns;
    std::vector<std::uint32_t> m_estimateFlags;
    std::vector<std::uint32_t> m_importFlags;
    std::vector<std::int32_t> m_importSessions;
    int m_stampsFreed = 0;
    // Items handed to NeroFreeIsoItemTree with their engine-owned copies still set.
    int m_unreleasedCopies = 0;

    // Makes an item as the library would for an import (a reference item).
    NeroIsoItem* MakeItem(const char* name, bool directory, bool reference);

    static FakeNeroLibrary* Current();

    // Called by the fake functions.
    NeroIsoItem* CreateItem(std::size_t size);
    void FreeTree(NeroIsoItem* list);
    NeroIsoTrack* CreateTrack(NeroIsoItem* root, const void* nameOrArgs, std::uint32_t callFlags);
    void FreeTrack(NeroIsoTrack* track);
    std::int32_t Burn(NeroDeviceHandle device, std::int32_t type, void* record, std::uint32_t flags,
                      std::uint32_t speed, NeroProgress* progress);
    NeroProgress* CreateProgress();
    void FreeMem(void* memory);

private:
    std::set<void*> m_progressRecords;
    std::set<void*> m_otherMemory;
    int m_liveItems = 0;
    int m_liveTracks = 0;
    int m_liveProgress = 0;
    int m_itemsMade = 0;

public:
    void* Remember(void* memory)
    {
        m_otherMemory.insert(memory);
        return memory;
    }
};

// The names of the items of a list, in list order; a folder as "name/" followed by its
// content in braces: "b/{x} a".
std::string DescribeTree(const NeroIsoItem* list);

} // namespace write_fake
