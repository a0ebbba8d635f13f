// Which drives a media mask of NeroGetAvailableDrivesEx selects. Header-only so that
// tests check the rule itself. Any thread.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <array>
#include <cstdint>

namespace neroapi
{

struct MediaFamily
{
    std::uint32_t family;
    std::uint32_t noRecordable; // the family's "not R" bit
    std::uint32_t noRewritable; // the family's "not RW" bit
};

inline constexpr std::array<MediaFamily, 4> kMediaFamilies = {{
    {MEDIA_CD, MEDIA_NO_CDR, MEDIA_NO_CDRW},
    {MEDIA_DVD_M, MEDIA_NO_DVD_M_R, MEDIA_NO_DVD_M_RW},
    {MEDIA_DVD_P, MEDIA_NO_DVD_P_R, MEDIA_NO_DVD_P_RW},
    {MEDIA_BD, MEDIA_NO_BD_R, MEDIA_NO_BD_RE},
}};

// The R and RW media of one family in a media set: bit 0 R, bit 1 RW; the NO_* bits
// take one away.
constexpr unsigned FamilyKinds(std::uint32_t media, const MediaFamily& f)
{
    if ((media & f.family) == 0)
        return 0;
    unsigned kinds = 3;
    if (media & f.noRecordable)
        kinds &= ~1u;
    if (media & f.noRewritable)
        kinds &= ~2u;
    return kinds;
}

// True when a drive that writes `writeMedia` (MEDIA_* bits) serves a medium of `mask`.
// A mask of 0 selects every drive. Within a family (CD, DVD-, DVD+) the NO_* bits
// narrow the family to its R or RW media: MEDIA_CDRW (CD | NO_CDR) asks for CD-RW, so
// a drive that writes CD-R only (CD | NO_CDRW) does not serve it. Every other media
// bit selects a drive that has the same bit.
constexpr bool DriveServesMask(std::uint32_t writeMedia, std::uint32_t mask)
{
    if (mask == 0)
        return true;
    std::uint32_t familyBits = 0;
    for (const MediaFamily& f : kMediaFamilies)
    {
        familyBits |= f.family | f.noRecordable | f.noRewritable;
        if ((FamilyKinds(writeMedia, f) & FamilyKinds(mask, f)) != 0)
            return true;
    }
    return (writeMedia & mask & ~familyBits) != 0;
}

} // namespace neroapi
