/*
 * Answers the console's informational commands by asking the recording library for a record and
 * printing it as aligned text. Each library function is looked up with NERO_FUNCTION where it is
 * needed and tested for null before the call, so a function the library lacks ends in a substitute
 * text, a skipped step or an error code. Disc and image records are stored in the run, which
 * releases them; names, speed lists, format lists and progress records are given back here once
 * used. The drive and speed commands stop when FindDrive gives a negative index.
 */
#include "burn/InformationCommands.h"

#include "burn/AsciiText.h"
#include "burn/DriveCommands.h"
#include "burn/EngineConsole.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"

#include <cstring>
#include <string>
#include <string_view>

#ifndef LEDGERLY_VERSION_MAJOR
// Used when the build sets no version. MAJOR alone is tested, so a build that defines it has to
// define the other three as well, or ShowVersion does not compile.
#define LEDGERLY_VERSION_MAJOR 0
#define LEDGERLY_VERSION_MINOR 0
#define LEDGERLY_VERSION_PATCH 0
#define LEDGERLY_VERSION_TWEAK 0
#endif

namespace
{

using engine_console::Print;

// Memory that came from the library goes back through the library's NeroFreeMem, not through
// free(). Null is accepted, so a failed call's result can be passed on unchecked.
void FreeMem(void* memory)
{
    if (memory)
        if (const auto freeMem = NERO_FUNCTION(NeroFreeMem))
            freeMem(memory);
}

// A readable name of a media bit set from the library, else the bits.
std::string MediaName(std::uint32_t media)
{
    // "0x", at most eight hex digits and the terminator take 11 bytes, so any 32-bit value fits.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", media);
    const auto typeName = NERO_FUNCTION(NeroGetTypeNameOfMedia);
    char* name = typeName ? typeName(media, ", ") : nullptr;
    if (!name)
        return buffer;
    // The name has to be copied before it is freed. A name N for the bits 0x6 becomes "N (0x6)".
    std::string text = std::string(name) + " (" + buffer + ")";
    FreeMem(name);
    return text;
}

// Copies a fixed-size character field. strnlen stops at the field's end, so a field filled to its
// last byte without a terminator is still read within bounds. The returned string lives to the end
// of the caller's full expression, which is why c_str() on it may be passed straight to Print.
std::string FixedText(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

const char* TrackTypeName(std::int32_t type)
{
    switch (type)
    {
    case NERO_TRACK_DATA_MODE1:
        return "data mode 1";
    case NERO_TRACK_DATA_MODE2:
        return "data mode 2";
    case NERO_TRACK_AUDIO:
        return "audio";
    default:
        return "unknown";
    }
}

// Prints a speed table up to its first 0 or its end, whichever comes first: {4800, 2400, 0, ...}
// gives two rows, a table without a 0 gives `size` rows. `any` is set in the loop's step, so it is
// true as soon as one row was printed.
void PrintSpeedList(const char* title, const std::uint32_t* speeds, std::size_t size)
{
    Print("%s\n", title);
    bool any = false;
    for (std::size_t i = 0; i < size && speeds[i] != 0; ++i, any = true)
        Print("  %6u KB/s\n", speeds[i]);
    if (!any)
        Print("  none\n");
}

// Compares without regard to case, so "A.WAV" has the extension ".wav". The length test must come
// first: for a shorter path the subtraction would wrap round and substr would throw.
bool HasExtension(std::string_view path, std::string_view extension)
{
    return path.size() >= extension.size() &&
           ascii_text::EqualNoCase(path.substr(path.size() - extension.size()), extension);
}

} // namespace

EngineResult ShowVersion()
{
    Print("Ledgerly burn engine version %d.%d.%d.%d\n", LEDGERLY_VERSION_MAJOR,
          LEDGERLY_VERSION_MINOR, LEDGERLY_VERSION_PATCH, LEDGERLY_VERSION_TWEAK);
    std::uint16_t major = 0, minor = 0, release = 0, build = 0;
    // A library that gives no version is reported in the text alone; the command still answers
    // EXITCODE_OK.
    const auto getVersion = NERO_FUNCTION(NeroGetAPIVersionEx);
    if (getVersion && getVersion(&major, &minor, &release, &build, nullptr))
        Print("Nero API version %d.%d.%d.%d\n\n", major, minor, release, build);
    else
        Print("Could not retrieve version information from NeroAPI!\n");
    return EngineResult(EXITCODE_OK);
}

void PrintDiscInformation(const NeroCDInfo& info)
{
    Print("Medium type:          %s\n", MediaName(info.mediaType).c_str());
    // The medium as the drive names it (libburn's profile name, or the virtual
    // recorder's medium), with its space in megabytes of 1,048,576 bytes.
    if (const std::string medium = FixedText(info.mediumName, sizeof info.mediumName);
        !medium.empty())
    {
        Print("Medium:               %s\n", medium.c_str());
        // The count is widened to 64 bits before the multiplication, because a 32-bit product
        // would overflow from 2,097,152 blocks (4 GB) on. 512 blocks make one megabyte, so 359,424
        // blocks print as 702 MB; a remainder is cut off.
        Print("Free space:           %llu MB of %llu MB\n",
              static_cast<unsigned long long>(std::uint64_t{info.freeBlocks} * 2048 >> 20),
              static_cast<unsigned long long>(std::uint64_t{info.capacityBlocks} * 2048 >> 20));
    }
    Print("Free blocks:          %u\n", info.freeBlocks);
    Print("Capacity in blocks:   %u\n", info.capacityBlocks);
    Print("Writable:             %s\n", YesNo(info.isWritable));
    Print("Rewritable:           %s\n", YesNo(info.isRewritable));
    Print("Artist:               %s\n", FixedText(info.artist, sizeof info.artist).c_str());
    Print("Title:                %s\n", FixedText(info.title, sizeof info.title).c_str());
    // The two low bits are independent: 0x1 gives "entire", 0x2 "quick", 0x3 "entire, quick", and
    // neither gives "none".
    std::string modes;
    if (info.eraseModes & 0x1)
        modes += "entire";
    if (info.eraseModes & 0x2)
        modes += modes.empty() ? "quick" : ", quick";
    Print("Erase modes:          %s\n", modes.empty() ? "none" : modes.c_str());
    std::string flags;
    // The position in this array is the bit number in mediumFlags, so the order must not change:
    // flags 0x5 print "blank, closed".
    const char* names[] = {"blank", "appendable", "closed"};
    for (int bit = 0; bit < 3; ++bit)
        if (info.mediumFlags & (1u << bit))
            flags += (flags.empty() ? "" : ", ") + std::string(names[bit]);
    Print("Medium:               %s\n", flags.empty() ? "-" : flags.c_str());
    Print("Layers:               %u\n", info.layers);
    Print("Tracks:               %u\n", info.trackCount);
    // Without tracks the table's heading is left out too.
    if (info.trackCount == 0)
        return;
    Print("  Session Track Type            Start     Length  Volume\n");
    for (std::uint32_t i = 0; i < info.trackCount; ++i)
    {
        const NeroTrackInfo& track = info.tracks[i];
        Print("  %7u %5u %-12s %9u %10u  %s\n", track.sessionNumber, track.trackNumber,
              TrackTypeName(track.trackType), track.startBlock, track.lengthBlocks,
              FixedText(track.volumeName, sizeof track.volumeName).c_str());
    }
}

EngineResult ShowDiscInformation(EngineRun& run)
{
    const auto getCDInfo = NERO_FUNCTION(NeroGetCDInfo);
    // The record is kept in the run even though it is used just here, so the run's end releases it
    // and no return path below has to.
    run.m_pCDInfo = getCDInfo ? getCDInfo(run.m_hDevice, 0) : nullptr;
    if (!run.m_pCDInfo)
        return EngineResult(EXITCODE_ERROR_GETTING_CD_INFO);
    PrintDiscInformation(*run.m_pCDInfo);
    return EngineResult(EXITCODE_OK);
}

EngineResult ShowImageInformation(EngineRun& run)
{
    const auto getImageInfo = NERO_FUNCTION(NeroGetDiscImageInfo);
    const char* image = run.m_options.GetImageInfoFile();
    // A run without an image file name takes the same path as an unreadable image: no record, and
    // the error code below.
    run.m_pCDInfo = getImageInfo && image ? getImageInfo(image, nullptr) : nullptr;
    if (!run.m_pCDInfo)
        return EngineResult(EXITCODE_ERROR_GETTING_CD_INFO);
    PrintDiscInformation(*run.m_pCDInfo);
    return EngineResult(EXITCODE_OK);
}

EngineResult ShowDriveInformation(EngineRun& run)
{
    // The index counts within run.m_pDriveList, so the list may be read only after FindDrive has
    // answered 0 or more.
    const int index = FindDrive(run, run.m_options.GetDriveName());
    if (index < 0)
        return EngineResult(EXITCODE_ERROR_OPENING_DRIVE);
    const NeroDriveRecord& drive = run.m_pDriveList->drives[index];
    // A drive record may carry no letter (0); '?' stands in, since %c would put a null character
    // into the output.
    Print("Drive letter:         %c\n", drive.driveLetter ? drive.driveLetter : '?');
    Print("Device name:          %s\n",
          FixedText(drive.deviceName, sizeof drive.deviceName).c_str());
    Print("Device path:          %s\n",
          FixedText(drive.devicePath, sizeof drive.devicePath).c_str());
    Print("Host adapter:         %d (%s)\n", drive.hostAdapterNo,
          FixedText(drive.hostAdapterName, sizeof drive.hostAdapterName).c_str());
    Print("Device id:            %d\n", drive.deviceId);
    Print("Underrun protection:  %s\n", YesNo(drive.capabilities & NERO_CAP_UNDERRUN_PROTECTION));
    Print("Buffer size:          %d KB\n", drive.bufferSizeKB);
    PrintSpeedList("Read speeds:", drive.readSpeedsKBs, std::size(drive.readSpeedsKBs));
    PrintSpeedList("Write speeds:", drive.writeSpeedsKBs, std::size(drive.writeSpeedsKBs));
    struct Capability
    {
        std::uint32_t bit;
        const char* name;
    };
    // Names are printed in the order of this table. A capability bit without a row here does not
    // show up in the output, so a new one needs its row.
    constexpr Capability capabilities[] = {
        {NERO_CAP_WRITE, "write"},
        {NERO_CAP_SIMULATE, "simulate"},
        {NERO_CAP_ERASE, "erase"},
        {NERO_CAP_EJECT, "eject"},
        {NERO_CAP_UNDERRUN_PROTECTION, "underrun protection"},
        {NERO_CAP_IMAGE_RECORDER, "image recorder"},
        {NERO_CAP_VIRTUAL_RECORDER, "virtual recorder"},
    };
    std::string names;
    for (const Capability& capability : capabilities)
        if (drive.capabilities & capability.bit)
            names += (names.empty() ? "" : ", ") + std::string(capability.name);
    Print("Capabilities:         %s\n", names.empty() ? "none" : names.c_str());
    Print("Writes media:         %s\n", MediaName(drive.writeMedia).c_str());
    Print("Reads media:          %s\n", MediaName(drive.readMedia).c_str());
    return EngineResult(EXITCODE_OK);
}

EngineResult ShowSpeeds(EngineRun& run)
{
    // FindDrive serves as a check here: its index is dropped, and the speeds are asked of the open
    // device handle for the media type in the options.
    if (FindDrive(run, run.m_options.GetDriveName()) < 0)
        return EngineResult(EXITCODE_ERROR_OPENING_DRIVE);
    const auto getSpeeds = NERO_FUNCTION(NeroGetAvailableSpeeds);
    bool any = false;
    const struct
    {
        std::int32_t access;
        const char* title;
    } kinds[] = {{NERO_ACCESS_READ, "Read speeds:"}, {NERO_ACCESS_WRITE, "Write speeds:"}};
    for (const auto& kind : kinds)
    {
        NeroSpeedInfos* speeds =
            getSpeeds ? getSpeeds(run.m_hDevice, kind.access, run.m_options.GetMediaType(), nullptr)
                      : nullptr;
        if (!speeds)
        {
            Print("%-22s not available\n", kind.title);
            continue;
        }
        // An answer counts even when its list is empty. One of the two queries answering is enough
        // for EXITCODE_OK; the error is returned when both gave null.
        any = true;
        Print("%-22s base speed (1x) %u KB/s\n", kind.title, speeds->baseSpeedKBs);
        // At most 64 entries are read whatever count the record states: a count of 70 prints 64
        // rows.
        const std::uint32_t count = std::min<std::uint32_t>(speeds->count, 64);
        for (std::uint32_t i = 0; i < count; ++i)
            Print("  %4ux %6u KB/s\n", speeds->speeds[i], speeds->speedsKBs[i]);
        if (count == 0)
            Print("  none\n");
        // Each pass gets a record of its own, so it is given back before the next query.
        FreeMem(speeds);
    }
    return EngineResult(any ? EXITCODE_OK : EXITCODE_ERROR_OPENING_DRIVE);
}

EngineResult ListAudioFormats(EngineRun&)
{
    const auto getFormats = NERO_FUNCTION(NeroAudioGetFormatInfo);
    // A missing function and a null answer are treated alike.
    NeroAudioFormatList* formats = getFormats ? getFormats() : nullptr;
    if (!formats)
    {
        Print("Could not retrieve the audio formats from NeroAPI.\n");
        return EngineResult(EXITCODE_INTERNAL_ERROR);
    }
    Print("Extension        Read Write Description\n");
    for (std::uint32_t i = 0; i < formats->count; ++i)
    {
        const NeroAudioFormat& format = formats->formats[i];
        Print("%-16s %-4s %-5s %s\n", FixedText(format.extension, sizeof format.extension).c_str(),
              YesNo(format.canRead), YesNo(format.canWrite),
              FixedText(format.description, sizeof format.description).c_str());
    }
    // The rows read straight from the list, so it is freed after the last one.
    FreeMem(formats);
    return EngineResult(EXITCODE_OK);
}

EngineResult ConfigureAudioTarget(EngineRun&)
{
    const auto createTarget = NERO_FUNCTION(NeroAudioCreateTargetItem);
    // The item alone decides the result: once it exists the command ends with EXITCODE_OK, and
    // what the configuration call answers is not looked at. The item goes back through
    // NeroAudioCloseItem, not FreeMem.
    NeroAudioItem* item = createTarget ? createTarget(8) : nullptr;
    if (!item)
    {
        Print("NeroAPI offers no configuration of the audio target.\n");
        return EngineResult(EXITCODE_INTERNAL_ERROR);
    }
    if (const auto configure = NERO_FUNCTION(NeroAudioGUIConfigure))
        configure(item, nullptr);
    if (const auto closeItem = NERO_FUNCTION(NeroAudioCloseItem))
        closeItem(item);
    return EngineResult(EXITCODE_OK);
}

EngineResult ReadAudioTracks(EngineRun& run)
{
    const auto getCDInfo = NERO_FUNCTION(NeroGetCDInfo);
    run.m_pCDInfo = getCDInfo ? getCDInfo(run.m_hDevice, 0) : nullptr;
    if (!run.m_pCDInfo)
        return EngineResult(EXITCODE_ERROR_GETTING_CD_INFO);
    const NeroCDInfo& info = *run.m_pCDInfo;
    const EngineOptions& options = run.m_options;

    // Tracks are handled in the order of the options and the first failure ends the command. The
    // checks are made track by track, so with tracks 2 and 99 asked of a ten-track disc, track 2
    // is extracted before 99 ends in EXITCODE_TRACK_NOT_FOUND.
    for (int t = 0; t < options.GetTrackCount(); ++t)
    {
        const TrackEntry& entry = options.GetTrack(t);
        const NeroTrackInfo* found = nullptr;
        // Both number and type must match: a data track with the wanted number counts as not
        // found.
        for (std::uint32_t i = 0; i < info.trackCount && !found; ++i)
            if (static_cast<std::int32_t>(info.tracks[i].trackNumber) == entry.m_iTrackNumber &&
                info.tracks[i].trackType == NERO_TRACK_AUDIO)
                found = &info.tracks[i];
        if (!found)
        {
            Print("Track %d was not found on the disc.\n", entry.m_iTrackNumber);
            return EngineResult(EXITCODE_TRACK_NOT_FOUND);
        }
        // A missing file name becomes an empty text, which has neither extension and so ends as an
        // unknown file type.
        const char* file = entry.m_pszFileName ? entry.m_pszFileName : "";
        if (!HasExtension(file, ".wav") && !HasExtension(file, ".pcm"))
        {
            Print("Unknown file type '%s'\n", file);
            return EngineResult(EXITCODE_UNKNOWN_FILE_TYPE);
        }

        const auto createProgress = NERO_FUNCTION(NeroCreateProgress);
        NeroProgress* progress = createProgress ? createProgress() : nullptr;
        // The record is what lets OnIdle stop a running extraction. When the library makes none,
        // the extraction runs with a null progress pointer.
        if (progress)
        {
            progress->abortedCallback = OnIdle;
            progress->userData = &g_neroSettings;
        }
        Print("Reading track %d into %s\n", entry.m_iTrackNumber, file);
        const auto dae = NERO_FUNCTION(NeroDAE);
        // The -1 of a missing NeroDAE falls into the same failure branch as an error from it. A
        // negative read speed is raised to 0 first, as the cast would turn -1 into 4,294,967,295.
        const std::int32_t answer =
            dae ? dae(run.m_hDevice, found->startBlock, found->lengthBlocks, file,
                      static_cast<std::uint32_t>(std::max(options.GetReadSpeed(), 0)), progress)
                : -1;
        // Freed before the answer is judged, so that success and failure both release it, and not
        // earlier, because NeroDAE was given the pointer.
        FreeMem(progress);
        if (answer != 0)
            return EngineResult(EXITCODE_DAE_FAILED);
    }
    return EngineResult(EXITCODE_OK);
}
