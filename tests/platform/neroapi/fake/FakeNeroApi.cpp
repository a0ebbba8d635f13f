#include "FakeNeroApi.h"

#include "burn/IsoCompilation.h"
#include "burn/NeroApiConnection.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace write_fake
{
namespace
{

FakeNeroLibrary* g_current = nullptr;

struct FakeTrack
{
    int serial;
};

NeroIsoItem* FakeCreateIsoItemOfSize(std::size_t size)
{
    return g_current->CreateItem(size);
}
void FakeFreeIsoItemTree(NeroIsoItem* list)
{
    g_current->FreeTree(list);
}
NeroIsoTrack* FakeCreateIsoTrackEx(NeroIsoItem* root, const void* nameOrArgs,
                                   std::uint32_t callFlags)
{
    return g_current->CreateTrack(root, nameOrArgs, callFlags);
}
void FakeFreeIsoTrack(NeroIsoTrack* track)
{
    g_current->FreeTrack(track);
}
std::uint32_t FakeEstimateTrackSize(NeroIsoTrack*, std::uint32_t flags, void*)
{
    g_current->m_estimateFlags.push_back(flags);
    return g_current->m_estimate;
}
std::int32_t FakeBurn(NeroDeviceHandle device, std::int32_t type, void* record, std::uint32_t flags,
                      std::uint32_t speed, NeroProgress* progress)
{
    return g_current->Burn(device, type, record, flags, speed, progress);
}
NeroProgress* FakeCreateProgress()
{
    return g_current->CreateProgress();
}
void FakeFreeMem(void* memory)
{
    g_current->FreeMem(memory);
}
char* FakeGetLastError()
{
    return nullptr;
}
NeroIsoItem* FakeImportDataTrack(NeroDeviceHandle, std::int32_t session, void** stamp,
                                 NeroImportInfo* info, std::uint32_t flags, std::int32_t* result,
                                 void*)
{
    FakeNeroLibrary& fake = *g_current;
    fake.m_importFlags.push_back(flags);
    fake.m_importSessions.push_back(session);
    *result = NIIT_OK;
    NeroIsoItem* tree = fake.m_import ? fake.m_import(session, info, result) : nullptr;
    *stamp = fake.Remember(std::malloc(16));
    return tree;
}
void FakeFreeCDStamp(void* stamp)
{
    ++g_current->m_stampsFreed;
    g_current->FreeMem(stamp);
}
NeroCDInfo* FakeGetCDInfo(NeroDeviceHandle, std::uint32_t)
{
    FakeNeroLibrary& fake = *g_current;
    if (fake.m_noCDInfo)
        return nullptr;
    const std::size_t count = fake.m_sessions.size();
    auto* info = static_cast<NeroCDInfo*>(fake.Remember(std::calloc(
        1, sizeof(NeroCDInfo) + std::max<std::size_t>(count, 1) * sizeof(NeroTrackInfo))));
    info->trackCount = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        info->tracks[i].sessionNumber = fake.m_sessions[i];
        info->tracks[i].trackNumber = static_cast<std::uint32_t>(i + 1);
    }
    return info;
}
NeroVMSInfo* FakeGetVMSInfo(NeroDeviceHandle, void*)
{
    FakeNeroLibrary& fake = *g_current;
    if (fake.m_noVMSInfo)
        return nullptr;
    auto* info = static_cast<NeroVMSInfo*>(fake.Remember(std::calloc(1, sizeof(NeroVMSInfo))));
    info->sessionCount = fake.m_vmsSessions;
    return info;
}

const std::map<std::string, void*>& FunctionTable()
{
    static const std::map<std::string, void*> table = {
        {"NeroCreateIsoItemOfSize", reinterpret_cast<void*>(FakeCreateIsoItemOfSize)},
        {"NeroFreeIsoItemTree", reinterpret_cast<void*>(FakeFreeIsoItemTree)},
        {"NeroCreateIsoTrackEx", reinterpret_cast<void*>(FakeCreateIsoTrackEx)},
        {"NeroFreeIsoTrack", reinterpret_cast<void*>(FakeFreeIsoTrack)},
        {"NeroEstimateTrackSize", reinterpret_cast<void*>(FakeEstimateTrackSize)},
        {"NeroBurn", reinterpret_cast<void*>(FakeBurn)},
        {"NeroCreateProgress", reinterpret_cast<void*>(FakeCreateProgress)},
        {"NeroFreeMem", reinterpret_cast<void*>(FakeFreeMem)},
        {"NeroGetLastError", reinterpret_cast<void*>(FakeGetLastError)},
        {"NeroImportDataTrack", reinterpret_cast<void*>(FakeImportDataTrack)},
        {"NeroFreeCDStamp", reinterpret_cast<void*>(FakeFreeCDStamp)},
        {"NeroGetCDInfo", reinterpret_cast<void*>(FakeGetCDInfo)},
        {"NeroGetVMSInfo", reinterpret_cast<void*>(FakeGetVMSInfo)},
    };
    return table;
}

std::string TextOrNull(const char* text)
{
    return text ? text : "<null>";
}

void DescribeInto(const NeroIsoItem* list, std::string& out)
{
    for (const NeroIsoItem* item = list; item; item = item->nextItem)
    {
        if (!out.empty() && out.back() != '{')
            out += ' ';
        out += GetItemName(*item);
        if (item->isDirectory)
        {
            out += "/{";
            DescribeInto(item->firstChild, out);
            out += '}';
        }
    }
}

} // namespace

FakeNeroLibrary::FakeNeroLibrary(std::set<std::string> missing)
{
    if (g_current)
        throw std::logic_error("one fake library at a time");
    g_current = this;
    SetNeroFunctionResolver(
        [missing](const char* name) -> void*
        {
            if (missing.count(name))
                return nullptr;
            const auto& table = FunctionTable();
            const auto found = table.find(name);
            return found == table.end() ? nullptr : found->second;
        });
}

FakeNeroLibrary::~FakeNeroLibrary()
{
    SetNeroFunctionResolver(nullptr);
    for (void* memory : m_otherMemory)
        std::free(memory);
    for (void* memory : m_progressRecords)
        std::free(memory);
    g_current = nullptr;
}

FakeNeroLibrary* FakeNeroLibrary::Current()
{
    return g_current;
}

NeroIsoItem* FakeNeroLibrary::CreateItem(std::size_t size)
{
    if (size < sizeof(NeroIsoItem))
        throw std::logic_error("item record too small");
    if (m_itemsBeforeFailure >= 0 && m_itemsMade >= m_itemsBeforeFailure)
        return nullptr;
    ++m_itemsMade;
    ++m_liveItems;
    return static_cast<NeroIsoItem*>(std::calloc(1, size));
}

NeroIsoItem* FakeNeroLibrary::MakeItem(const char* name, bool directory, bool reference)
{
    NeroIsoItem* item = CreateItem(sizeof(NeroIsoItem));
    if (!item)
        throw std::logic_error("the fake was told to fail making items");
    std::strncpy(item->fileName, name, sizeof item->fileName - 1);
    item->isDirectory = directory ? 1 : 0;
    item->isReference = reference ? 1 : 0;
    return item;
}

void FakeNeroLibrary::FreeTree(NeroIsoItem* list)
{
    while (list)
    {
        NeroIsoItem* next = list->nextItem;
        if (list->isDirectory)
            FreeTree(list->firstChild);
        // The engine must have released its own copies before.
        if (!list->isReference && (list->longFileName || list->longSourceFilePath))
            ++m_unreleasedCopies;
        std::free(list);
        --m_liveItems;
        list = next;
    }
}

NeroIsoTrack* FakeNeroLibrary::CreateTrack(NeroIsoItem* root, const void* nameOrArgs,
                                           std::uint32_t callFlags)
{
    TrackRequest request;
    request.callFlags = callFlags;
    request.firstArgumentNull = root == nullptr;
    if (callFlags & NCITEF_USE_STRUCT)
    {
        const auto* args = static_cast<const NeroIsoTrackArgs*>(nameOrArgs);
        request.size = args->size;
        request.root = args->root;
        request.secondRoot = args->secondRoot;
        request.volumeName = TextOrNull(args->volumeName);
        request.flags = args->flags;
        for (const char* text :
             {args->systemIdentifier, args->volumeSet, args->publisher, args->dataPreparer,
              args->application, args->copyright, args->abstractFile, args->bibliographicFile})
            request.descriptors.push_back(TextOrNull(text));
    }
    m_tracks.push_back(request);
    if (m_refuseTrack)
        return nullptr;
    ++m_liveTracks;
    return reinterpret_cast<NeroIsoTrack*>(new FakeTrack{static_cast<int>(m_tracks.size())});
}

void FakeNeroLibrary::FreeTrack(NeroIsoTrack* track)
{
    if (!track)
        return;
    --m_liveTracks;
    delete reinterpret_cast<FakeTrack*>(track);
}

std::int32_t FakeNeroLibrary::Burn(NeroDeviceHandle device, std::int32_t type, void* record,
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
            if (track.sourceKind == NERO_AUDIO_SOURCE_CALLBACK)
            {
                char buffer[1000];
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
        for (std::uint32_t i = 0; i < freestyle->trackCount; ++i)
            request.items.emplace_back(freestyle->tracks[i].mode, freestyle->tracks[i].sourcePath);
    }
    m_burns.push_back(request);
    if (m_burnScript)
        m_burnScript(progress);
    return m_burnResult;
}

NeroProgress* FakeNeroLibrary::CreateProgress()
{
    if (m_refuseProgress)
        return nullptr;
    void* memory = std::calloc(1, sizeof(NeroProgress));
    m_progressRecords.insert(memory);
    ++m_liveProgress;
    return static_cast<NeroProgress*>(memory);
}

void FakeNeroLibrary::FreeMem(void* memory)
{
    if (m_progressRecords.erase(memory))
    {
        --m_liveProgress;
        std::free(memory);
        return;
    }
    if (m_otherMemory.erase(memory))
        std::free(memory);
}

std::string DescribeTree(const NeroIsoItem* list)
{
    std::string out;
    DescribeInto(list, out);
    return out;
}

} // namespace write_fake
