// The drive list and the device handle: listing, opening, closing, eject and load.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/ImageRecorder.h"
#include "platform/neroapi/internal/MediaFilter.h"
#include "platform/neroapi/internal/NeroDevice.h"
#include "platform/neroapi/internal/OpticalDrive.h"
#include "platform/neroapi/internal/Session.h"
#include "platform/neroapi/internal/VirtualDisc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <new>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace neroapi;

namespace
{

// Speeds of the two recorders that have no hardware: a 48x CD drive.
constexpr std::array<std::uint32_t, 4> kVirtualReadSpeeds = {24, 32, 40, 48};
// The eight multiples become 600 to 7200 KB/s in the record. Both recorders without hardware use
// this table for writing.
constexpr std::array<std::uint32_t, 8> kVirtualWriteSpeeds = {4, 8, 12, 16, 24, 32, 40, 48};
constexpr std::uint32_t kCdSpeedKBs = 150;

// Turns multiples of 1x into KB/s: 24 becomes 24 * 150 = 3600. The field must come in zeroed,
// because the entries past the last multiple are not touched and readers take the first zero as
// the end of the list.
template <std::size_t N>
void FillSpeeds(std::uint32_t (&field)[32], const std::array<std::uint32_t, N>& multiples)
{
    // Stopping at 31 of the 32 entries keeps the last one zero, so that even a full list has an
    // end mark.
    for (std::size_t i = 0; i < N && i < 31; ++i)
        field[i] = multiples[i] * kCdSpeedKBs;
}

NeroDriveRecord VirtualRecorderRecord()
{
    NeroDriveRecord record{};
    CopyToField(record.deviceName, sizeof record.deviceName, VirtualDisc::kDeviceName);
    record.driveLetter = VirtualDisc::kDriveLetter;
    record.capabilities = NERO_CAP_WRITE | NERO_CAP_SIMULATE | NERO_CAP_ERASE | NERO_CAP_EJECT |
                          NERO_CAP_UNDERRUN_PROTECTION | NERO_CAP_VIRTUAL_RECORDER;
    // Every medium it can be set to hold (platform/media/VirtualMedia.h).
    record.writeMedia = MEDIA_CD | MEDIA_DVD_M | MEDIA_DVD_P | MEDIA_BD;
    record.readMedia = record.writeMedia | MEDIA_CDROM | MEDIA_DVD_ROM;
    record.hostAdapterNo = -1;
    record.deviceId = -1;
    record.bufferSizeKB = 4096;
    CopyToField(record.hostAdapterName, sizeof record.hostAdapterName, "Disc image files");
    CopyToField(record.devicePath, sizeof record.devicePath, VirtualDisc::DiscPath());
    FillSpeeds(record.readSpeedsKBs, kVirtualReadSpeeds);
    FillSpeeds(record.writeSpeedsKBs, kVirtualWriteSpeeds);
    return record;
}

// Describes the recorder that writes to a file chosen per burn. It has no tray, letter or device
// path and reads nothing, so its read speeds stay zero and NeroGetAvailableSpeeds answers a read
// query with an empty list.
NeroDriveRecord ImageRecorderRecord()
{
    NeroDriveRecord record{};
    CopyToField(record.deviceName, sizeof record.deviceName, ImageRecorder::kDeviceName);
    record.driveLetter = 0;
    record.capabilities = NERO_CAP_WRITE | NERO_CAP_SIMULATE | NERO_CAP_IMAGE_RECORDER;
    record.writeMedia = MEDIA_CD;
    record.readMedia = MEDIA_NONE;
    record.hostAdapterNo = -1;
    record.deviceId = -1;
    CopyToField(record.hostAdapterName, sizeof record.hostAdapterName, "Image file");
    FillSpeeds(record.writeSpeedsKBs, kVirtualWriteSpeeds);
    return record;
}

// Reads a fixed-size text field that may be padded with blanks and may lack a terminator; strnlen
// keeps the read within size. Blanks inside the text stay. A field of nothing but blanks gives an
// empty string.
std::string Trim(const char* text, std::size_t size)
{
    std::string result(text, strnlen(text, size));
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    while (!result.empty() && result.front() == ' ')
        result.erase(0, 1);
    return result;
}

// Translates libburn's capability flags into the interface's bits and copies all texts, so the
// record stays valid after the scan data is freed. The address is kept in devicePath, which
// NeroOpenDevice needs to grab the same drive.
NeroDriveRecord OpticalRecord(const burn::burn_drive_info& info, const std::string& address)
{
    NeroDriveRecord record{};
    std::string name = Trim(info.vendor, sizeof info.vendor);
    const std::string product = Trim(info.product, sizeof info.product);
    // Vendor "ACME" and product "RW 52" give "ACME RW 52". Without a vendor no leading blank is
    // added, and with neither text the address serves as the name, so that messages can still tell
    // which drive is meant.
    if (!product.empty())
        name += (name.empty() ? "" : " ") + product;
    if (name.empty())
        name = address;
    CopyToField(record.deviceName, sizeof record.deviceName, name);
    record.driveLetter = OpticalDrive::LetterFor(address);
    // Eject is assumed for each real drive; the other capabilities depend on the flags below.
    record.capabilities = NERO_CAP_EJECT;
    if (info.write_cdr || info.write_cdrw || info.write_dvdr || info.write_dvdram)
        record.capabilities |= NERO_CAP_WRITE | NERO_CAP_UNDERRUN_PROTECTION;
    if (info.write_simulate)
        record.capabilities |= NERO_CAP_SIMULATE;
    if (info.write_cdrw)
        record.capabilities |= NERO_CAP_ERASE;
    std::uint32_t write = 0;
    // A drive that writes both kinds gets the family value MEDIA_CD, one that writes a single kind
    // gets the narrower value. A drive with no write flag ends with a mask of 0.
    if (info.write_cdr && info.write_cdrw)
        write |= MEDIA_CD;
    else if (info.write_cdr)
        write |= MEDIA_CDR;
    else if (info.write_cdrw)
        write |= MEDIA_CDRW;
    // libburn tells DVD-R writers only; they write DVD-RW and the plus formats as well
    // in practice, which burn time checks against the inserted medium.
    if (info.write_dvdr)
        write |= MEDIA_DVD_M | MEDIA_DVD_P;
    if (info.write_dvdram)
        write |= MEDIA_DVD_RAM;
    record.writeMedia = write;
    // Reading CD-ROM is taken for granted, so this mask is never empty, unlike the write mask.
    std::uint32_t read = MEDIA_CDROM;
    if (info.read_cdr || info.read_cdrw)
        read |= MEDIA_CD;
    // Either DVD read flag is taken to cover pressed, minus and plus media alike, since no
    // separate flags for them are tested.
    if (info.read_dvdrom || info.read_dvdr)
        read |= MEDIA_DVD_ROM | MEDIA_DVD_M | MEDIA_DVD_P;
    if (info.read_dvdram)
        read |= MEDIA_DVD_RAM;
    record.readMedia = read;
    record.hostAdapterNo = 0;
    record.deviceId = 0;
    record.bufferSizeKB = info.buffer_size;
    CopyToField(record.hostAdapterName, sizeof record.hostAdapterName,
                Trim(info.location, sizeof info.location));
    CopyToField(record.devicePath, sizeof record.devicePath, address);
    return record;
}

// Every optical drive libburn finds, sorted by letter. The scanned drives are given up
// at once, so that NeroOpenDevice can grab one later and no drive stays locked.
bool ScanOpticalDrives(std::vector<NeroDriveRecord>& records)
{
    burn::burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    int result = 0;
    // burn_drive_scan scans on a thread of its own and answers 0 until that is done, so
    // it is asked again: soon at first, then less and less often, at most every 10 ms,
    // so that a listing (also one that only looks for the virtual recorder) waits about
    // as long as the scan takes rather than a whole pause; a scan that takes over a
    // minute has hung.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto pause = std::chrono::microseconds(50);
    while ((result = burn::burn_drive_scan(&infos, &count)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    if (result < 0)
    {
        ReportBurnError("Cannot look for drives", "burn_drive_scan", result);
        return false;
    }
    if (result == 0)
    {
        SetLastError("Cannot look for drives: the drive scan did not finish");
        return false;
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn::burn_drive_get_adr(&infos[i], address) > 0)
            records.push_back(OpticalRecord(infos[i], address));
        else
            CollectBurnMessages();
        burn::burn_drive_info_forget(&infos[i], 0);
    }
    // Also with no drive found: it ends libburn's scan state, so the next scan can start.
    burn::burn_drive_info_free(infos);
    std::stable_sort(records.begin(), records.end(),
                     [](const NeroDriveRecord& a, const NeroDriveRecord& b)
                     {
                         // Drives without a letter go last.
                         const int la = a.driveLetter ? a.driveLetter : 0x100;
                         const int lb = b.driveLetter ? b.driveLetter : 0x100;
                         return la < lb;
                     });
    return true;
}

bool IsVirtualRecord(const NeroDriveRecord& record)
{
    return (record.capabilities & NERO_CAP_VIRTUAL_RECORDER) != 0;
}

bool IsImageRecorderRecord(const NeroDriveRecord& record)
{
    return (record.capabilities & NERO_CAP_IMAGE_RECORDER) != 0;
}

// The length is bounded by the field, so a name that fills it without a terminator is read
// correctly.
std::string NameOf(const NeroDriveRecord& record)
{
    return std::string(record.deviceName, strnlen(record.deviceName, sizeof record.deviceName));
}

// Closes the tray without libburn. NeroEjectLoadCD uses it when a grab with load has failed, at
// which point the handle holds no drive. It sets no error text, so the text of the failed grab
// stays readable.
bool CloseTray(const std::string& address)
{
    // O_NONBLOCK lets the device open although no disc is readable, which is the normal case with
    // an open tray.
    const int fd = open(address.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool closed = ioctl(fd, CDROMCLOSETRAY, 0) == 0;
    // The descriptor is closed before returning because the caller grabs the same device next.
    close(fd);
    return closed;
}

} // namespace

// Collects all recorders, keeps those whose write media fit the mask and returns them in one block
// with a count. Null means failure; a mask that nothing fits gives a list with count 0. Real
// drives come first, then the two recorders without hardware.
NEROAPI_EXPORT NeroDriveList* NeroGetAvailableDrivesEx(std::uint32_t mediaMask, void* /*reserved*/)
{
    if (!SessionActive())
    {
        SetLastError("Cannot list the drives: the recording library is not initialised");
        return nullptr;
    }
    std::vector<NeroDriveRecord> all;
    // libburn refuses to scan while it holds a grabbed drive; the optical drives known
    // then are the open ones.
    bool opticalOpen = false;
    // Open drives are listed from the record stored in their handle. While one is open, other real
    // drives are missing from the list, as no scan is made.
    for (const NeroDevice* device : OpenDevices())
        if (device->kind == DriveKind::Optical)
        {
            opticalOpen = true;
            all.push_back(device->record);
        }
    // A failed scan fails the whole call, even though the two recorders without hardware could
    // still be listed.
    if (!opticalOpen && !ScanOpticalDrives(all))
        return nullptr;
    all.push_back(VirtualRecorderRecord());
    all.push_back(ImageRecorderRecord());

    std::vector<NeroDriveRecord> chosen;
    for (const NeroDriveRecord& record : all)
        if (DriveServesMask(record.writeMedia, mediaMask))
            chosen.push_back(record);

    // The records follow the header in the same block: three chosen drives take the offset of
    // drives plus three records. Room for one record is reserved even when none is chosen.
    const std::size_t size = offsetof(NeroDriveList, drives) +
                             std::max<std::size_t>(chosen.size(), 1) * sizeof(NeroDriveRecord);
    auto* list = static_cast<NeroDriveList*>(AllocateZeroed(size));
    if (!list)
        return nullptr;
    list->count = static_cast<std::uint32_t>(chosen.size());
    std::copy(chosen.begin(), chosen.end(), list->drives);
    return list;
}

NEROAPI_EXPORT NeroDeviceHandle NeroOpenDevice(const NeroDriveRecord* drive)
{
    if (!SessionActive())
    {
        SetLastError("Cannot open a drive: the recording library is not initialised");
        return nullptr;
    }
    if (!drive)
    {
        SetLastError("Cannot open a drive: no drive was given");
        return nullptr;
    }
    auto* device = new (std::nothrow) NeroDevice;
    if (!device)
    {
        SetLastError("Out of memory");
        return nullptr;
    }
    device->record = *drive;
    device->record.deviceName[sizeof device->record.deviceName - 1] = '\0';
    device->record.devicePath[sizeof device->record.devicePath - 1] = '\0';
    const std::string name = NameOf(device->record);

    if (IsVirtualRecord(device->record))
    {
        device->kind = DriveKind::Virtual;
        // A run that finds the drive in use says so once, so that whoever waits knows
        // why, and may give up the wait.
        bool told = false;
        const auto whileWaiting = [&told]
        {
            if (!told)
                AskUser(DLG_WAITCD, reinterpret_cast<void*>(NERO_WAIT_WAITING_FOR_DRIVE), -1);
            told = true;
            return !IdleAbortRequested();
        };
        if (!VirtualDisc::Prepare() ||
            !VirtualDisc::TakeDrive(device->driveLock, VirtualDisc::kDriveWait, whileWaiting))
        {
            SetLastError("Cannot open the " + name + ": " + LastError());
            delete device;
            return nullptr;
        }
    }
    else if (IsImageRecorderRecord(device->record))
    {
        device->kind = DriveKind::ImageRecorder;
    }
    else
    {
        device->kind = DriveKind::Optical;
        device->address = device->record.devicePath;
        if (device->address.empty())
        {
            SetLastError("Cannot open the drive " + name + ": the drive record has no device");
            delete device;
            return nullptr;
        }
        if (!OpticalDrive::Grab(device->address, name, false, device->driveInfos, device->drive))
        {
            delete device;
            return nullptr;
        }
    }
    RegisterOpenDevice(device);
    return device;
}

// Undoes NeroOpenDevice for every kind of drive. Null is accepted and does nothing. The handle is
// deleted, so it must not be used afterwards.
NEROAPI_EXPORT void NeroCloseDevice(NeroDeviceHandle device)
{
    if (!device)
        return;
    // Taken off the list first, so the list never holds a device whose drive is already released.
    ForgetOpenDevice(device);
    // Release skips null pointers, so no test of the kind is needed. The disc is not ejected.
    OpticalDrive::Release(device->driveInfos, device->drive, false);
    VirtualDisc::ReleaseDrive(device->driveLock);
    CollectBurnMessages();
    delete device;
}

NEROAPI_EXPORT std::int32_t NeroEjectLoadCD(NeroDeviceHandle device, NEROAPI_BOOL eject)
{
    std::string filedAs;
    return EjectOrLoadDevice(device, eject, filedAs);
}

std::int32_t neroapi::EjectOrLoadDevice(NeroDevice* device, NEROAPI_BOOL eject,
                                        std::string& filedAs)
{
    filedAs.clear();
    if (!device)
    {
        SetLastError("Cannot eject or load: no drive is open");
        return 1;
    }
    const std::string name = NameOf(device->record);
    switch (device->kind)
    {
    case DriveKind::Virtual:
    {
        if (!eject)
            return 0; // the virtual tray is always closed
        if (!VirtualDisc::Eject(filedAs))
        {
            SetLastError("Cannot eject the disc of the " + name + ": " + LastError());
            return 1;
        }
        AppendLog(filedAs.empty() ? "The " + name + " held a blank disc; nothing was filed."
                                  : "The disc of the " + name + " was filed as " + filedAs);
        return 0;
    }
    case DriveKind::ImageRecorder:
        // It has no tray and no disc: there is nothing to do either way.
        return 0;
    case DriveKind::Optical:
        break;
    }

    // libburn ejects when it releases a drive, and closes the tray when it grabs one;
    // the handle grabs the drive again so that it stays usable.
    OpticalDrive::Release(device->driveInfos, device->drive, eject != 0);
    const bool grabbed =
        OpticalDrive::Grab(device->address, name, eject == 0, device->driveInfos, device->drive);
    if (eject)
    {
        if (!grabbed)
            AppendLog("The drive " + name + " could not be opened again after the eject.");
        return 0;
    }
    if (grabbed)
        return 0;
    // The grab with load failed; the tray may still close by the plain ioctl, and the
    // drive can then be grabbed again.
    if (CloseTray(device->address) &&
        OpticalDrive::Grab(device->address, name, false, device->driveInfos, device->drive))
        return 0;
    SetLastError("Cannot load the disc of the drive " + name + ": " + LastError());
    return 1;
}
