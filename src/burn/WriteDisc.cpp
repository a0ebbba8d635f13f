#include "burn/WriteDisc.h"

#include "burn/BurnFlags.h"
#include "burn/BurnProgress.h"
#include "burn/EngineConsole.h"
#include "burn/EngineLog.h"
#include "burn/EngineOptions.h"
#include "burn/EngineRun.h"
#include "burn/Exitcode.h"
#include "burn/IsoCompilation.h"
#include "burn/NeroApiConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Counted in blocks; at the CD's 75 blocks per second this is two seconds. The first track gets it
// and later tracks get 0.
constexpr std::uint32_t kFirstTrackPause = 150;
// The size of one CD audio sector. PCM lengths are rounded up to a multiple of it.
constexpr std::uint64_t kAudioBlockBytes = 2352;

// Raw PCM that the engine feeds to the library itself: the file's bytes, then silence up
// to the whole block the length was rounded to.
struct PcmSource
{
    // Null until the file is opened; closed by the WriteResources that holds the source.
    std::FILE* file = nullptr;
    // Bytes still to be delivered to the library, padding silence included, so it can be more than
    // what is left in the file.
    std::uint64_t remaining = 0;
};

// Delivers the rounded length exactly and then answers 0. A file of 5000 bytes is announced as
// 7056: a request for 4096 gets 4096 bytes, the next gets 2960, made of the last 904 file bytes
// and 2056 zeros, and the one after that gets 0.
std::uint32_t ReadPcm(void* userData, void* buffer, std::uint32_t size)
{
    auto* source = static_cast<PcmSource*>(userData);
    const std::uint64_t wanted = std::min<std::uint64_t>(size, source->remaining);
    if (wanted == 0)
        return 0;
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(wanted), source->file);
    // A short read is filled with zeros, which are silence in PCM, so the number of bytes always
    // agrees with the length given in the track.
    if (got < wanted)
    {
        std::memset(static_cast<char*>(buffer) + got, 0, static_cast<std::size_t>(wanted) - got);
        got = static_cast<std::size_t>(wanted);
    }
    source->remaining -= got;
    return static_cast<std::uint32_t>(got);
}

// The ISO track of a write or an estimate and the item tree it was made from; frees the
// track, then the tree, on every path.
class IsoTrackOwner
{
public:
    IsoTrackOwner() = default;
    // Copying is ruled out because two owners would free the same track and tree.
    IsoTrackOwner(const IsoTrackOwner&) = delete;
    IsoTrackOwner& operator=(const IsoTrackOwner&) = delete;
    ~IsoTrackOwner()
    {
        if (m_track)
        {
            if (auto* freeTrack = NERO_FUNCTION(NeroFreeIsoTrack))
                freeTrack(m_track);
        }
        FreeItemTree(m_root);
    }

    // Builds the track of the options' file specifications (MakeIsoTrack); with no files
    // there is no track and Get() stays null.
    EXITCODE Make(EngineRun& run, const EngineOptions& options)
    {
        // Both members are filled in by the call, so whatever it stored before a failure is still
        // released by the destructor.
        return MakeIsoTrack(run, options, m_track, m_root);
    }
    NeroIsoTrack* Get() const { return m_track; }

private:
    NeroIsoTrack* m_track = nullptr;
    NeroIsoItem* m_root = nullptr;
};

// What one write holds from its start to its end, released on every path.
class WriteResources
{
public:
    WriteResources() = default;
    WriteResources(const WriteResources&) = delete;
    WriteResources& operator=(const WriteResources&) = delete;
    // The body closes the files and frees the record; after it the members go in reverse order,
    // the sources and then the ISO track. The record that points to them is gone by then, so no
    // freed address stays reachable through it.
    ~WriteResources()
    {
        for (PcmSource& source : m_pcmSources)
        {
            // A source is added before its file is opened, so after a failed open it is here
            // without a file.
            if (source.file)
                std::fclose(source.file);
        }
        std::free(m_record);
    }

    // A zero-filled record of the size; null when out of memory.
    void* AllocateRecord(std::size_t size)
    {
        // The zero fill matters: fields a write function does not set reach the library as 0 or
        // null. Call it once per object, since a second call would replace the pointer without
        // freeing the first block.
        m_record = std::calloc(1, size);
        return m_record;
    }

    EXITCODE MakeTrack(EngineRun& run, const EngineOptions& options)
    {
        return m_isoTrack.Make(run, options);
    }
    NeroIsoTrack* GetTrack() const { return m_isoTrack.Get(); }

    // Room for every source up front, so that the addresses given to the library hold.
    void ReservePcmSources(std::size_t count) { m_pcmSources.reserve(count); }
    // The returned reference is handed to the library as an address. It stays valid only while no
    // more sources are added than ReservePcmSources made room for; one more could move the whole
    // vector.
    PcmSource& AddPcmSource()
    {
        m_pcmSources.emplace_back();
        return m_pcmSources.back();
    }

private:
    void* m_record = nullptr;
    IsoTrackOwner m_isoTrack;
    std::vector<PcmSource> m_pcmSources;
};

// Returns the last dot and what follows it, as in ".wav". A dot before the last slash belongs to a
// directory, so "/a.b/track" has no extension and gives an empty string.
std::string Extension(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    if (!dot || (slash && dot < slash))
        return {};
    return dot;
}

// Upper and lower case count as equal, so ".WAV" matches ".wav". An empty extension matches none
// of the names used here.
bool HasExtension(const std::string& extension, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (strcasecmp(extension.c_str(), name) == 0)
            return true;
    }
    return false;
}

// The DVD option adds its bits to the chosen media type and does not replace it.
std::uint32_t BurnMediaType(const EngineOptions& options)
{
    return options.GetMediaType() | (options.GetDVD() ? MEDIA_DVD_ANY : 0);
}

// Copies a path into a record's fixed 256-byte field. A longer path cannot reach the
// library whole, so it is refused like a file that cannot be opened.
bool CopySourcePath(char (&field)[256], const char* path)
{
    const std::size_t length = std::strlen(path);
    // The longest accepted path has 255 bytes, which leaves room for the terminator copied along
    // with it.
    if (length >= sizeof field)
    {
        LogMessage("Cannot open source file %s\n", path);
        return false;
    }
    std::memcpy(field, path, length + 1);
    return true;
}

// The record travels as an untyped pointer, so the caller must pass the compilation type that
// belongs to its layout; the compiler cannot check the pair. Returns after the burn call is over,
// which is what lets callers keep their resources in local variables.
EXITCODE Burn(EngineRun& run, const EngineOptions& options, std::int32_t compilationType,
              void* record)
{
    auto* burn = NERO_FUNCTION(NeroBurn);
    if (!burn)
        return EXITCODE_INTERNAL_ERROR;
    // Must stay allocated for the whole burn call, so it is freed only afterwards, through the
    // library's release function.
    NeroProgress* progress = CreateEngineProgress();
    const auto speed = static_cast<std::uint32_t>(options.GetEffectiveSpeed());
    const std::int32_t result =
        burn(run.m_hDevice, compilationType, record, ComputeBurnFlags(options), speed, progress);
    if (progress)
    {
        if (auto* freeMem = NERO_FUNCTION(NeroFreeMem))
            freeMem(progress);
    }
    return MapBurnResult(result);
}

// The extension decides who reads the audio. For .wav, .mp3 and .wma the library gets the path and
// opens the file itself; for .pcm the file is opened here and fed through ReadPcm. A missing name
// has no extension and is refused as an unknown type.
EXITCODE FillAudioTrack(const TrackEntry& entry, NeroAudioTrack& track, WriteResources& resources)
{
    const char* path = entry.m_pszFileName ? entry.m_pszFileName : "";
    const std::string extension = Extension(path);
    if (HasExtension(extension, {".wav", ".mp3", ".wma"}))
    {
        track.sourceKind = NERO_AUDIO_SOURCE_FILE;
        return CopySourcePath(track.sourcePath, path) ? EXITCODE_OK : EXITCODE_ERROR_OPENNING_FILE;
    }
    if (!HasExtension(extension, {".pcm"}))
    {
        LogMessage("Unknown file type '%s'\n", path);
        return EXITCODE_UNKNOWN_FILE_TYPE;
    }
    PcmSource& source = resources.AddPcmSource();
    source.file = std::fopen(path, "rb");
    if (!source.file)
    {
        LogMessage("Cannot open source file %s\n", path);
        return EXITCODE_ERROR_OPENNING_FILE;
    }
    struct stat status
    {
    };
    // The length must be known before the burn starts, and only a regular file has a dependable
    // one; a pipe or a directory is refused here.
    if (fstat(fileno(source.file), &status) != 0 || !S_ISREG(status.st_mode))
    {
        LogMessage("Cannot determine length of file %s\n", path);
        return EXITCODE_ERROR_DETERMINING_LENGTH_OF_FILE;
    }
    // A partial last block is completed with silence rather than dropped.
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Adding one byte less than a block before dividing rounds up: 5000 bytes give 3 blocks, 4704
    // give exactly 2, and an empty file gives 0.
    const std::uint64_t blocks = (size + kAudioBlockBytes - 1) / kAudioBlockBytes;
    source.remaining = blocks * kAudioBlockBytes;
    track.sourceKind = NERO_AUDIO_SOURCE_CALLBACK;
    // A longer path is cut here and not refused, because the file is already open and its bytes
    // come through the callback. The last byte keeps the zero from the record's allocation, so the
    // text is terminated.
    std::strncpy(track.sourcePath, path, sizeof track.sourcePath - 1);
    track.read = ReadPcm;
    // The library hands this address back to ReadPcm during the burn, so the source may not move
    // from here on.
    track.readData = &source;
    track.lengthBytes = source.remaining;
    return EXITCODE_OK;
}

// Fills one item per track, then adds the ISO track. The items are checked first, so a wrong
// extension or a path that is too long ends the write before the ISO track is built.
EXITCODE WriteVideoCD(EngineRun& run, const EngineOptions& options)
{
    WriteResources resources;
    const auto count = static_cast<std::size_t>(options.GetTrackCount());
    // The items follow the header in the same block, so the size is the header up to items plus
    // one item per track. At least one item is allotted, even with no tracks.
    auto* record = static_cast<NeroWriteVideoCD*>(
        resources.AllocateRecord(offsetof(NeroWriteVideoCD, items) +
                                 std::max<std::size_t>(count, 1) * sizeof(NeroVideoItem)));
    if (!record)
        return EXITCODE_OUT_OF_MEMORY;
    record->superVideoCD = options.GetBurnKind() == BURN_SVIDEOCD ? 1 : 0;
    // Only resolution value 1 selects NTSC; any other value leaves the field 0.
    record->ntsc = options.GetVideoResolution() == 1 ? 1 : 0;
    record->itemCount = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const char* path = options.GetTrack(static_cast<int>(i)).m_pszFileName;
        path = path ? path : "";
        const std::string extension = Extension(path);
        NeroVideoItem& item = record->items[i];
        if (HasExtension(extension, {".mpg", ".mpeg", ".avi"}))
            item.itemType = 0;
        else if (HasExtension(extension, {".jpg", ".jpeg"}))
            item.itemType = 1;
        else
        {
            LogMessage("Unknown file type '%s'\n", path);
            return EXITCODE_UNKNOWN_FILE_TYPE;
        }
        item.pauseBlocks = i == 0 ? kFirstTrackPause : 0;
        if (!CopySourcePath(item.sourcePath, path))
            return EXITCODE_ERROR_OPENNING_FILE;
    }
    if (const EXITCODE code = resources.MakeTrack(run, options); code != EXITCODE_OK)
        return code;
    // Null when the options name no files. The track stays owned by resources; the record just
    // borrows it.
    record->isoTrack = resources.GetTrack();
    return Burn(run, options, NERO_VIDEO_CD, record);
}

// The image path and the media type are all this record needs; no ISO track is made from the file
// specifications.
EXITCODE WriteImage(EngineRun& run, const EngineOptions& options)
{
    WriteResources resources;
    auto* record = static_cast<NeroWriteImage*>(resources.AllocateRecord(sizeof(NeroWriteImage)));
    if (!record)
        return EXITCODE_OUT_OF_MEMORY;
    if (!CopySourcePath(record->imagePath, options.GetImageFile() ? options.GetImageFile() : ""))
        return EXITCODE_ERROR_OPENNING_FILE;
    record->mediaType = BurnMediaType(options);
    return Burn(run, options, NERO_BURN_IMAGE, record);
}

// Unlike the audio tracks of WriteIsoAudio, the sources are neither opened nor checked by
// extension here: each track carries its path and the mode stored in its track entry.
EXITCODE WriteFreestyle(EngineRun& run, const EngineOptions& options)
{
    WriteResources resources;
    const auto count = static_cast<std::size_t>(options.GetTrackCount());
    auto* record = static_cast<NeroWriteFreestyleCD*>(
        resources.AllocateRecord(offsetof(NeroWriteFreestyleCD, tracks) +
                                 std::max<std::size_t>(count, 1) * sizeof(NeroFreestyleTrack)));
    if (!record)
        return EXITCODE_OUT_OF_MEMORY;
    record->artist = options.GetArtist();
    record->title = options.GetTitle();
    record->trackCount = static_cast<std::uint32_t>(count);
    record->mediaType = BurnMediaType(options);
    for (std::size_t i = 0; i < count; ++i)
    {
        const TrackEntry& entry = options.GetTrack(static_cast<int>(i));
        NeroFreestyleTrack& track = record->tracks[i];
        track.mode = entry.m_iFreestyleMode;
        track.pauseBlocks = i == 0 ? kFirstTrackPause : 0;
        if (!CopySourcePath(track.sourcePath, entry.m_pszFileName ? entry.m_pszFileName : ""))
            return EXITCODE_ERROR_OPENNING_FILE;
    }
    if (const EXITCODE code = resources.MakeTrack(run, options); code != EXITCODE_OK)
        return code;
    record->isoTrack = resources.GetTrack();
    return Burn(run, options, NERO_FREESTYLE_CD, record);
}

// The ISO track of the file specifications and the audio tracks of the track table in
// one NeroWriteCD.
EXITCODE WriteIsoAudio(EngineRun& run, const EngineOptions& options)
{
    WriteResources resources;
    const auto count = static_cast<std::size_t>(options.GetTrackCount());
    // The header is followed by one 800-byte entry per audio track.
    auto* record = static_cast<NeroWriteCD*>(resources.AllocateRecord(
        offsetof(NeroWriteCD, tracks) + std::max<std::size_t>(count, 1) * sizeof(NeroAudioTrack)));
    if (!record)
        return EXITCODE_OUT_OF_MEMORY;
    record->artist = options.GetArtist();
    record->title = options.GetTitle();
    record->cdExtra = options.GetCDExtra() ? 1 : 0;
    record->trackCount = static_cast<std::uint32_t>(count);
    record->mediaType = BurnMediaType(options);

    // Built before any PCM file is opened, so a failure here leaves no audio source to close.
    if (const EXITCODE code = resources.MakeTrack(run, options); code != EXITCODE_OK)
        return code;
    record->isoTrack = resources.GetTrack();
    record->cdStamp = run.m_pCDStamp;

    // Has to come before the loop: each track adds at most one source, so with room for count of
    // them the addresses stored in earlier tracks stay valid.
    resources.ReservePcmSources(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        NeroAudioTrack& track = record->tracks[i];
        track.pauseBlocks = i == 0 ? kFirstTrackPause : 0;
        // Leaving on the first bad track is enough; files opened for earlier tracks are closed by
        // the destructor of resources.
        if (const EXITCODE code =
                FillAudioTrack(options.GetTrack(static_cast<int>(i)), track, resources);
            code != EXITCODE_OK)
            return code;
    }
    return Burn(run, options, NERO_ISO_AUDIO_CD, record);
}

// VideoCD and Super VideoCD share one function, which reads the kind again to set the record's
// flag. A run without a burn kind ends as an internal error before anything is allocated.
EXITCODE WriteByKind(EngineRun& run, const EngineOptions& options)
{
    switch (options.GetBurnKind())
    {
    case BURN_ISO_AUDIO:
        return WriteIsoAudio(run, options);
    case BURN_VIDEOCD:
    case BURN_SVIDEOCD:
        return WriteVideoCD(run, options);
    case BURN_IMAGE:
        return WriteImage(run, options);
    case BURN_FREESTYLE:
        return WriteFreestyle(run, options);
    case BURN_NONE:
    default:
        return EXITCODE_INTERNAL_ERROR;
    }
}

// Builds the same ISO track a write would use and asks the library for its size. Tracks of the
// track table are not counted.
EXITCODE Estimate(EngineRun& run, const EngineOptions& options)
{
    IsoTrackOwner track;
    if (const EXITCODE code = track.Make(run, options); code != EXITCODE_OK)
        return code;
    // With nothing to burn no track is written at all, and its size is 0.
    std::uint32_t blocks = 0;
    if (track.Get())
    {
        std::uint32_t flags = 0;
        if (options.GetEstimateNoFsOverhead())
            flags |= NETS_NO_FS_OVERHEAD;
        if (options.GetEstimateNoData())
            flags |= NETS_NO_DATA;
        // This option works the other way round from the two above: exact sizing is on unless it
        // is switched off. With none of the three options set, flags hold just NETS_EXACT_SIZE.
        if (!options.GetEstimateNoExactSize())
            flags |= NETS_EXACT_SIZE;
        auto* estimate = NERO_FUNCTION(NeroEstimateTrackSize);
        // A missing library function is turned into the library's own failure value, so one test
        // covers both cases.
        blocks = estimate ? estimate(track.Get(), flags, nullptr) : NETS_FAILED;
        if (blocks == NETS_FAILED)
            return EXITCODE_ERROR_DOING_ESTIMATION;
    }
    engine_console::Print("Estimated track size: %u blocks\n", blocks);
    return EXITCODE_OK;
}

// The index of a set lives as long as the write that reads it.
void RemoveSetIndexFile(EngineRun& run)
{
    if (!run.m_setIndexFile.empty())
        unlink(run.m_setIndexFile.c_str());
    run.m_setIndexFile.clear();
}

} // namespace

// The write's and the estimate's codes become the run's result here and only here: the
// result reads the library's last error text, after the write has released everything.
EngineResult WriteDisc(EngineRun& run, EngineOptions& options)
{
    const EXITCODE code = WriteByKind(run, options);
    RemoveSetIndexFile(run);
    return EngineResult(code);
}

EngineResult EstimateTrackSize(EngineRun& run, EngineOptions& options)
{
    const EXITCODE code = Estimate(run, options);
    RemoveSetIndexFile(run);
    return EngineResult(code);
}
