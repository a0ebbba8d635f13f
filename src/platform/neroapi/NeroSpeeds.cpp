// The speeds a drive offers.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/NeroDevice.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace neroapi;

namespace
{

// libburn counts 1x as 176.4 kB/s for CD (audio sectors) and 1385 kB/s for DVD; the
// interface counts 150 KB/s (data sectors) and 1385 KB/s.
constexpr double kLibburnCdSpeed = 176.4;
constexpr double kLibburnDvdSpeed = 1385.0;
constexpr std::uint32_t kCdSpeedKBs = 150;
constexpr std::uint32_t kDvdSpeedKBs = 1385;

// Builds the result from multiples of 1x in any order, repeats allowed. The vector is taken by
// value, so sorting leaves the caller's list alone. No usable multiple gives a result with count
// 0, not null.
NeroSpeedInfos* MakeInfos(std::uint32_t base, std::vector<std::uint32_t> multiples)
{
    std::sort(multiples.begin(), multiples.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    multiples.erase(std::unique(multiples.begin(), multiples.end()), multiples.end());
    auto* infos = static_cast<NeroSpeedInfos*>(AllocateZeroed(sizeof(NeroSpeedInfos)));
    if (!infos)
        return nullptr;
    infos->baseSpeedKBs = base;
    for (const std::uint32_t x : multiples)
    {
        // Zero is no speed, and 64 is the limit for entries. As the list ascends, the fastest ones
        // would be cut.
        if (x == 0 || infos->count >= 64)
            continue;
        infos->speeds[infos->count] = x;
        infos->speedsKBs[infos->count] = x * base;
        ++infos->count;
    }
    return infos;
}

} // namespace

NEROAPI_EXPORT NeroSpeedInfos* NeroGetAvailableSpeeds(NeroDeviceHandle device, std::int32_t access,
                                                      std::uint32_t /*media*/, void* /*reserved*/)
{
    if (!device)
    {
        SetLastError("Cannot tell the speeds: no drive is open");
        return nullptr;
    }
    // Recorders without hardware take their speeds from the record instead of a drive.
    if (device->kind != DriveKind::Optical)
    {
        const std::uint32_t* speeds = access == NERO_ACCESS_READ ? device->record.readSpeedsKBs
                                                                 : device->record.writeSpeedsKBs;
        std::vector<std::uint32_t> multiples;
        // Undoes FillSpeeds: 7200 / 150 = 48. The first zero ends the list.
        for (int i = 0; i < 32 && speeds[i] != 0; ++i)
            multiples.push_back(speeds[i] / kCdSpeedKBs);
        return MakeInfos(kCdSpeedKBs, multiples);
    }
    if (!device->drive)
    {
        SetLastError("The drive " + std::string(device->record.deviceName) + " is not open");
        return nullptr;
    }

    int profile = 0;
    char profileName[80] = {};
    burn::burn_disc_get_profile(device->drive, &profile, profileName);
    // The medium decides the unit. A profile still at 0 counts as CD.
    const bool dvd = profile >= 0x10 && profile < 0x40;
    const double factor = dvd ? kLibburnDvdSpeed : kLibburnCdSpeed;
    std::vector<std::uint32_t> multiples;
    burn::burn_speed_descriptor* list = nullptr;
    if (burn::burn_drive_get_speedlist(device->drive, &list) > 0)
    {
        for (burn::burn_speed_descriptor* s = list; s; s = s->next)
        {
            const int kBs = access == NERO_ACCESS_READ ? s->read_speed : s->write_speed;
            // Rounding matters: 8467 / 176.4 is just under 48, and cutting it off would give 47.
            // MakeInfos then reports 48 * 150 = 7200 KB/s.
            if (kBs > 0)
                multiples.push_back(static_cast<std::uint32_t>(std::lround(kBs / factor)));
        }
        burn::burn_drive_free_speedlist(&list);
    }
    // Also reached when a list came back but held no positive speed for this kind of access.
    if (multiples.empty())
    {
        // No speed descriptors: the drive's current maximum is all it tells.
        const int kBs = access == NERO_ACCESS_READ
                            ? burn::burn_drive_get_read_speed(device->drive)
                            : burn::burn_drive_get_write_speed(device->drive);
        if (kBs > 0)
            multiples.push_back(static_cast<std::uint32_t>(std::lround(kBs / factor)));
    }
    CollectBurnMessages();
    // The base must match the factor chosen above, or the KB/s values would belong to the other
    // kind of medium.
    return MakeInfos(dvd ? kDvdSpeedKBs : kCdSpeedKBs, multiples);
}
