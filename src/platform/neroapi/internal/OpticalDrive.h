// Helpers for the real optical drives that libburn finds.
// Threads: the session's thread. Functions taking a burn_drive need it grabbed.
#pragma once

#include "platform/neroapi/internal/Libburn.h"

#include <cstdint>
#include <string>

namespace neroapi
{

class OpticalDrive
{
public:
    // The drive letter of a libburn address: /dev/sr0 is 'D', /dev/sr1 'E', ..., the
    // virtual recorder's 'V' skipped; 0 when the address is no /dev/srN or runs past 'Z'.
    static char LetterFor(const std::string& address);

    // The MEDIA_* bits of an MMC profile number (burn_disc_get_profile); 0 when none.
    static std::uint32_t MediaOfProfile(int profile);

    // The ISO 9660 volume name of the data track starting at block `startBlock`; empty
    // when the track holds no readable primary volume descriptor.
    static std::string ReadVolumeName(burn::burn_drive* drive, int startBlock);

    // Waits until the drive is idle again (after burn_disc_erase and the like), asking
    // burn_drive_get_status every 200 ms. Returns when idle.
    static void WaitUntilIdle(burn::burn_drive* drive);

    // Releases a grabbed drive (ejecting when `eject`) and frees its info array.
    static void Release(burn::burn_drive_info*& infos, burn::burn_drive*& drive, bool eject);

    // Grabs the drive at `address` (closing its tray when `load`). True on success; else
    // the last error says why, naming `name`.
    static bool Grab(const std::string& address, const std::string& name, bool load,
                     burn::burn_drive_info*& infos, burn::burn_drive*& drive);
};

} // namespace neroapi
