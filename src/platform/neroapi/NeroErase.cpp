// Erasing: how long it takes and the erase itself.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/NeroDevice.h"
#include "platform/neroapi/internal/OpticalDrive.h"
#include "platform/neroapi/internal/VirtualDisc.h"

#include <cerrno>
#include <sys/stat.h>

using namespace neroapi;

namespace
{

std::string NameOf(const NeroDevice& device)
{
    return std::string(device.record.deviceName);
}

// A rewritable disc in a real drive: the seconds an erase takes, or a NEROAPI_ERASE_*
// answer. The times are those of a 4x CD-RW and a 1x DVD-RW; drives tell none.
std::int32_t OpticalErasingTime(NeroDevice& device, std::int32_t mode)
{
    if (!device.drive)
    {
        SetLastError("The drive " + NameOf(device) + " is not open");
        return NEROAPI_ERASE_NO_DISC;
    }
    const burn::burn_disc_status status = burn::burn_disc_get_status(device.drive);
    if (status == burn::BURN_DISC_EMPTY || status == burn::BURN_DISC_UNREADY ||
        status == burn::BURN_DISC_UNGRABBED)
        return NEROAPI_ERASE_NO_DISC;
    if (status == burn::BURN_DISC_UNSUITABLE || !burn::burn_disc_erasable(device.drive))
        return NEROAPI_ERASE_NOT_REWRITABLE;
    int profile = 0;
    char profileName[80] = {};
    burn::burn_disc_get_profile(device.drive, &profile, profileName);
    const bool dvd = profile >= 0x10 && profile < 0x40;
    if (mode == NEROAPI_ERASE_QUICK)
        return dvd ? 120 : 60;
    return dvd ? 3600 : 1200;
}

} // namespace

NEROAPI_EXPORT std::int32_t NeroGetCDRWErasingTime(NeroDeviceHandle device, std::int32_t mode)
{
    if (!device)
    {
        SetLastError("Cannot tell the erasing time: no drive is open");
        return NEROAPI_ERASE_NOT_SUPPORTED;
    }
    switch (device->kind)
    {
    case DriveKind::ImageRecorder:
        return NEROAPI_ERASE_NOT_SUPPORTED;
    case DriveKind::Virtual:
    {
        if (mode == NEROAPI_ERASE_QUICK)
            return 1;
        // An entire erase pretends to overwrite the image: a second per 100 MB written.
        struct stat info
        {
        };
        const long long bytes =
            stat(VirtualDisc::DiscPath().c_str(), &info) == 0 ? info.st_size : 0;
        return static_cast<std::int32_t>(2 + bytes / (100LL * 1024 * 1024));
    }
    case DriveKind::Optical:
        break;
    }
    return OpticalErasingTime(*device, mode);
}

NEROAPI_EXPORT std::int32_t NeroEraseDisc(NeroDeviceHandle device, std::int32_t mode,
                                          std::uint32_t flags, void* /*reserved*/)
{
    if (!device)
    {
        SetLastError("Cannot erase: no drive is open");
        return 1;
    }
    if (mode != NEROAPI_ERASE_QUICK && mode != NEROAPI_ERASE_ENTIRE)
    {
        SetLastError("Cannot erase: unknown erase mode " + std::to_string(mode));
        return 1;
    }
    const std::string name = NameOf(*device);
    switch (device->kind)
    {
    case DriveKind::ImageRecorder:
        SetLastError("The " + name + " cannot erase discs");
        return 1;
    case DriveKind::Virtual:
        // Ejecting after the erase would file nothing (the disc is blank), so the eject
        // flags change nothing here.
        if (!VirtualDisc::Empty())
            return 1;
        AppendLog("The disc of the " + name + " was erased.");
        return 0;
    case DriveKind::Optical:
        break;
    }

    const std::int32_t time = OpticalErasingTime(*device, mode);
    if (time == NEROAPI_ERASE_NO_DISC)
    {
        SetLastError("Cannot erase: there is no disc in the drive " + name);
        return 1;
    }
    if (time == NEROAPI_ERASE_NOT_REWRITABLE)
    {
        SetLastError("Cannot erase: the disc in the drive " + name + " is not rewritable");
        return 1;
    }
    const burn::burn_disc_status status = burn::burn_disc_get_status(device->drive);
    if (status == burn::BURN_DISC_BLANK)
    {
        // libburn erases only discs with data; a blank disc is what an erase makes.
        AppendLog("The disc in the drive " + name + " is already blank.");
        return 0;
    }
    if (status != burn::BURN_DISC_FULL && status != burn::BURN_DISC_APPENDABLE)
    {
        SetLastError("Cannot erase: the disc in the drive " + name + " is not ready");
        return 1;
    }
    CollectBurnMessages();
    burn::burn_disc_erase(device->drive, mode == NEROAPI_ERASE_QUICK ? 1 : 0);
    // An erase cannot be given up half-way without leaving an unusable disc, so the
    // idle callback is not asked while it runs.
    OpticalDrive::WaitUntilIdle(device->drive);
    if (!burn::burn_drive_wrote_well(device->drive))
    {
        ReportBurnError("Erasing the disc in the drive " + name + " failed", "burn_disc_erase", 0);
        return 1;
    }
    CollectBurnMessages();
    // The disc stays in the drive unless asked, so that a write can follow the erase.
    if ((flags & NEROAPI_ERASE_FORCE_EJECT) && !(flags & NEROAPI_ERASE_NO_EJECT))
        NeroEjectLoadCD(device, 1);
    return 0;
}

NEROAPI_EXPORT std::int32_t NeroEraseCDRW(NeroDeviceHandle device, std::int32_t mode)
{
    return NeroEraseDisc(device, mode, 0, nullptr);
}
