// What the disc in a drive, or an image file, holds.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/DiscImageFile.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/NeroDevice.h"
#include "platform/neroapi/internal/OpticalDrive.h"
#include "platform/neroapi/internal/VirtualDisc.h"
#include "platform/media/VirtualMedia.h"

#include <algorithm>
#include <vector>

using namespace neroapi;

namespace
{

// Builds the record that describes a disc: its medium, free and total blocks, erase modes and
// tracks. NeroGetCDInfo picks a builder by device kind: a blank record for the image recorder, a
// blank or single-track one for the virtual drive, and one read through libburn for a real drive.
// NeroGetDiscImageInfo uses the single-track builder for an image file, and NeroGetVMSInfo
// condenses the track list from NeroGetCDInfo into volume names per session. A failure gives null;
// otherwise the caller owns the result and releases it with NeroFreeMem.
constexpr std::uint32_t kMediumBlank = 0x1;
constexpr std::uint32_t kMediumAppendable = 0x2;
constexpr std::uint32_t kMediumClosed = 0x4;
constexpr std::uint32_t kEraseEntire = 0x1;
constexpr std::uint32_t kEraseQuick = 0x2;

// The struct already contains one track entry, so only the tracks beyond the first add to the
// size: 3 tracks need room for 2 more. The max keeps a count of 0 from wrapping around in the
// unsigned subtraction.
NeroCDInfo* AllocateInfo(std::size_t tracks)
{
    const std::size_t size =
        sizeof(NeroCDInfo) + (std::max<std::size_t>(tracks, 1) - 1) * sizeof(NeroTrackInfo);
    return static_cast<NeroCDInfo*>(AllocateZeroed(size));
}

// One closed session with one data track: what a virtual disc or an image file holds,
// on a medium of that type and capacity (more when the data are larger).
NeroCDInfo* ImageInfo(const DiscImageContent& content, std::uint32_t mediaType, bool rewritable,
                      std::uint32_t capacityBlocks)
{
    NeroCDInfo* info = AllocateInfo(1);
    if (!info)
        return nullptr;
    info->mediaType = mediaType;
    info->freeBlocks = 0;
    // Data larger than the nominal medium raise the capacity, so the track never ends past it:
    // 400000 blocks on a 360000-block medium report 400000.
    info->capacityBlocks = std::max(content.blocks, capacityBlocks);
    info->isWritable = 0;
    info->isRewritable = rewritable ? 1 : 0;
    info->eraseModes = rewritable ? (kEraseEntire | kEraseQuick) : 0;
    info->mediumFlags = kMediumClosed;
    info->layers = 1;
    info->trackCount = 1;
    NeroTrackInfo& track = info->tracks[0];
    track.sessionNumber = 1;
    track.trackNumber = 1;
    track.trackType = NERO_TRACK_DATA_MODE1;
    track.startBlock = 0;
    track.lengthBlocks = content.blocks;
    CopyToField(track.volumeName, sizeof track.volumeName, content.volumeName);
    return info;
}

NeroCDInfo* BlankInfo(std::uint32_t mediaType, bool rewritable, std::uint32_t capacityBlocks)
{
    // Even with no tracks the record has one zeroed entry, so readers must go by trackCount.
    NeroCDInfo* info = AllocateInfo(0);
    if (!info)
        return nullptr;
    info->mediaType = mediaType;
    info->freeBlocks = capacityBlocks;
    info->capacityBlocks = capacityBlocks;
    info->isWritable = 1;
    info->isRewritable = rewritable ? 1 : 0;
    info->eraseModes = rewritable ? (kEraseEntire | kEraseQuick) : 0;
    info->mediumFlags = kMediumBlank;
    info->layers = 1;
    info->trackCount = 0;
    return info;
}

// The table of contents of the disc in a grabbed drive.
std::vector<NeroTrackInfo> ReadTracks(burn::burn_drive* drive)
{
    std::vector<NeroTrackInfo> tracks;
    burn::burn_disc* disc = burn::burn_drive_get_disc(drive);
    if (!disc)
        return tracks;
    int sessionCount = 0;
    burn::burn_session** sessions = burn::burn_disc_get_sessions(disc, &sessionCount);
    // Track numbers run on across sessions: if session 1 has two tracks, the first track of
    // session 2 is number 3.
    std::uint32_t number = 0;
    for (int s = 0; s < sessionCount; ++s)
    {
        int trackCount = 0;
        burn::burn_track** list = burn::burn_session_get_tracks(sessions[s], &trackCount);
        for (int t = 0; t < trackCount; ++t)
        {
            burn::burn_toc_entry entry{};
            burn::burn_track_get_entry(list[t], &entry);
            NeroTrackInfo track{};
            track.sessionNumber = static_cast<std::uint32_t>(s + 1);
            track.trackNumber = ++number;
            // Bit 2 of the control nibble marks a data track.
            const bool data = (entry.control & 4) != 0;
            track.trackType = data ? NERO_TRACK_DATA_MODE1 : NERO_TRACK_AUDIO;
            // A negative address or length would become a huge value when cast to unsigned, so
            // both are cut off at 0.
            track.startBlock = static_cast<std::uint32_t>(std::max(entry.start_lba, 0));
            track.lengthBlocks = static_cast<std::uint32_t>(std::max(entry.track_blocks, 0));
            // Only data tracks can have a volume name; for audio the field stays empty. The drive
            // is read here, so it must still be grabbed.
            if (data)
                CopyToField(track.volumeName, sizeof track.volumeName,
                            OpticalDrive::ReadVolumeName(drive, entry.start_lba));
            tracks.push_back(track);
        }
    }
    // The entries were copied by value, so the list outlives the libburn disc object, which has to
    // be given back here.
    burn::burn_disc_free(disc);
    return tracks;
}

NeroCDInfo* OpticalInfo(NeroDevice& device)
{
    const std::string name = device.record.deviceName;
    // A handle can outlive its drive: an eject that fails to grab the drive again still leaves the
    // device open.
    if (!device.drive)
    {
        SetLastError("The drive " + name + " is not open");
        return nullptr;
    }
    const burn::burn_disc_status status = burn::burn_disc_get_status(device.drive);
    switch (status)
    {
    case burn::BURN_DISC_EMPTY:
        SetLastError("There is no disc in the drive " + name);
        return nullptr;
    case burn::BURN_DISC_UNREADY:
    case burn::BURN_DISC_UNGRABBED:
        SetLastError("The disc in the drive " + name + " is not ready");
        return nullptr;
    case burn::BURN_DISC_UNSUITABLE:
        SetLastError("The disc in the drive " + name + " cannot be used");
        return nullptr;
    // Blank, appendable and full discs go on from here.
    default:
        break;
    }
    int profile = 0;
    char profileName[80] = {};
    burn::burn_disc_get_profile(device.drive, &profile, profileName);
    profileName[sizeof profileName - 1] = '\0';
    // A blank disc has no table of contents to read, so its track list stays empty.
    const std::vector<NeroTrackInfo> tracks =
        status == burn::BURN_DISC_BLANK ? std::vector<NeroTrackInfo>{} : ReadTracks(device.drive);
    // Sized from the same list that is copied in at the end; the two must stay in step or the copy
    // would run past the allocation.
    NeroCDInfo* info = AllocateInfo(tracks.size());
    if (!info)
        return nullptr;
    info->mediaType = OpticalDrive::MediaOfProfile(profile);
    CopyToField(info->mediumName, sizeof info->mediumName, profileName);
    const bool writable = status == burn::BURN_DISC_BLANK || status == burn::BURN_DISC_APPENDABLE;
    // The highest track end, not the sum of the lengths, so gaps between tracks count as used:
    // tracks at 0 with 1000 blocks and at 12000 with 5000 give 17000.
    std::uint32_t used = 0;
    for (const NeroTrackInfo& track : tracks)
        used = std::max(used, track.startBlock + track.lengthBlocks);
    // libburn answers in bytes, and a block here is 2048 of them: 4096000 bytes make 2000 free
    // blocks. A closed disc is not asked and has 0 free, so its capacity equals what is used.
    const off_t space = writable ? burn::burn_disc_available_space(device.drive, nullptr) : 0;
    info->freeBlocks = static_cast<std::uint32_t>(std::max<off_t>(space, 0) / 2048);
    info->capacityBlocks = info->freeBlocks + used;
    info->isWritable = writable ? 1 : 0;
    info->isRewritable = burn::burn_disc_erasable(device.drive) ? 1 : 0;
    info->eraseModes = info->isRewritable ? (kEraseEntire | kEraseQuick) : 0;
    info->mediumFlags = status == burn::BURN_DISC_BLANK        ? kMediumBlank
                        : status == burn::BURN_DISC_APPENDABLE ? kMediumAppendable
                                                               : kMediumClosed;
    // The double-layer profiles.
    info->layers = (profile == 0x15 || profile == 0x16 || profile == 0x2b) ? 2 : 1;
    info->trackCount = static_cast<std::uint32_t>(tracks.size());
    std::copy(tracks.begin(), tracks.end(), info->tracks);
    CollectBurnMessages();
    return info;
}

} // namespace

NEROAPI_EXPORT NeroCDInfo* NeroGetCDInfo(NeroDeviceHandle device, std::uint32_t /*flags*/)
{
    if (!device)
    {
        SetLastError("Cannot read the disc: no drive is open");
        return nullptr;
    }
    switch (device->kind)
    {
    case DriveKind::ImageRecorder:
        // Each image it writes starts on a fresh, blank recordable CD.
        return BlankInfo(MEDIA_CDR, false, kDefaultVirtualMedium.capacityBlocks);
    case DriveKind::Virtual:
    {
        // The disc is of the medium the setting names now.
        const VirtualMedium& medium = CurrentVirtualMedium();
        // Stays null when the disc has data that cannot be read, and the caller then gets null
        // rather than a blank disc.
        NeroCDInfo* info = nullptr;
        if (!VirtualDisc::HasData())
            info = BlankInfo(medium.mediaType, true, medium.capacityBlocks);
        else if (VirtualDiscContent content; VirtualDisc::ReadContent(content))
            info = ImageInfo(content, medium.mediaType, true, medium.capacityBlocks);
        // The builders assume one layer and leave the medium name empty; the medium in the setting
        // supplies both.
        if (info)
        {
            info->layers = medium.layers;
            CopyToField(info->mediumName, sizeof info->mediumName, medium.name);
        }
        return info;
    }
    case DriveKind::Optical:
        break;
    }
    return OpticalInfo(*device);
}

NEROAPI_EXPORT NeroCDInfo* NeroGetDiscImageInfo(const char* imagePath, void* /*reserved*/)
{
    if (!imagePath || !*imagePath)
    {
        SetLastError("Cannot read the image: no file was given");
        return nullptr;
    }
    DiscImageContent content;
    if (!DiscImageFile::Read(imagePath, "Cannot read the image", content))
        return nullptr;
    // An image file is shown as a pressed disc: not writable, not rewritable and without erase
    // modes.
    return ImageInfo(content, MEDIA_CDROM, false, kDefaultVirtualMedium.capacityBlocks);
}

NEROAPI_EXPORT NeroVMSInfo* NeroGetVMSInfo(NeroDeviceHandle device, void* /*reserved*/)
{
    if (!device)
    {
        SetLastError("Cannot read the sessions: no drive is open");
        return nullptr;
    }
    // NeroGetCDInfo would answer with a blank CD for this device, so it has to be refused before
    // that call.
    if (device->kind == DriveKind::ImageRecorder)
    {
        SetLastError("The Image Recorder holds no disc");
        return nullptr;
    }
    // Used only as a source of tracks; it is freed on both ways out below. A blank disc has no
    // tracks and so gives a zeroed record with 0 sessions, not null.
    NeroCDInfo* disc = NeroGetCDInfo(device, 0);
    if (!disc)
        return nullptr;
    auto* info = static_cast<NeroVMSInfo*>(AllocateZeroed(sizeof(NeroVMSInfo)));
    if (!info)
    {
        NeroFreeMem(disc);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < disc->trackCount; ++i)
    {
        const NeroTrackInfo& track = disc->tracks[i];
        if (track.trackType == NERO_TRACK_AUDIO || track.sessionNumber == 0)
            continue;
        const std::uint32_t session = track.sessionNumber;
        // The session number indexes volumeNames, so 32 is the last one taken, at index 31. Tracks
        // come in ascending session order, so nothing usable follows.
        if (session > 32)
            break;
        // The first data track of each session names it.
        if (session > info->sessionCount)
        {
            // This is the highest session with a data track, not a count of such sessions. With
            // data in sessions 1 and 3 and audio in 2, it ends as 3, volumeNames[1] stays empty
            // and lastSessionStart is the first data track of session 3.
            info->sessionCount = session;
            info->lastSessionStart = track.startBlock;
            CopyToField(info->volumeNames[session - 1], 64, track.volumeName);
        }
    }
    NeroFreeMem(disc);
    return info;
}
