// The media bits of an MMC profile number, as libburn's burn_disc_get_profile() reports
// it. Header-only so that tests check the table itself. Any thread.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>

namespace neroapi
{

// MEDIA_NONE for profiles that are no recordable or readable disc of ours (no medium,
// a stdio pseudo-drive's 0xffff, HD DVD, BD-ROM).
constexpr std::uint32_t MediaOfMmcProfile(int profile)
{
    switch (profile)
    {
    case 0x08:
        return MEDIA_CDROM;
    case 0x09:
        return MEDIA_CDR;
    case 0x0a:
        return MEDIA_CDRW;
    case 0x10:
        return MEDIA_DVD_ROM;
    case 0x11:
    case 0x15:
    case 0x16:
        return MEDIA_DVD_M_R;
    case 0x12:
        return MEDIA_DVD_RAM;
    case 0x13:
    case 0x14:
        return MEDIA_DVD_M_RW;
    case 0x1a:
    case 0x2a:
        return MEDIA_DVD_P_RW;
    case 0x1b:
    case 0x2b:
        return MEDIA_DVD_P_R;
    // BD-R in sequential or random recording mode, and BD-RE.
    case 0x41:
    case 0x42:
        return MEDIA_BD_R;
    case 0x43:
        return MEDIA_BD_RE;
    default:
        return MEDIA_NONE;
    }
}

} // namespace neroapi
