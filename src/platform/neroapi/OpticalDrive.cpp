/*
 * Wraps libburn's handling of one drive: finding and opening it, waiting for it, reading a disc's
 * volume name and letting it go. Grab fills two variables of the caller, the info array and the
 * drive from its first entry; both go back together through Release. In between, the drive can be
 * passed to WaitUntilIdle and ReadVolumeName.
 */
#include "platform/neroapi/internal/OpticalDrive.h"

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/DriveLetters.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/ProfileMedia.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace neroapi
{

char OpticalDrive::LetterFor(const std::string& address)
{
    return DriveLetterFor(address);
}

std::uint32_t OpticalDrive::MediaOfProfile(int profile)
{
    return MediaOfMmcProfile(profile);
}

// Volume descriptors start 16 blocks into a track: startBlock 0 gives byte 16 * 2048 = 32768. A
// failed or short read and a block of another kind all give an empty name.
std::string OpticalDrive::ReadVolumeName(burn::burn_drive* drive, int startBlock)
{
    std::array<char, 2048> block{};
    off_t count = 0;
    // Bit 1: a track without a file system is no error worth a message.
    const off_t address = static_cast<off_t>(startBlock + 16) * 2048;
    if (burn::burn_read_data(drive, address, block.data(), 2048, &count, 2) != 1 || count != 2048)
        return {};
    // Type 1 with the identifier CD001 marks an ISO 9660 primary volume descriptor.
    if (block[0] != 1 || std::memcmp(block.data() + 1, "CD001", 5) != 0)
        return {};
    // The volume identifier is a fixed 32-byte field without a terminator, so its padding is
    // stripped here.
    std::string name(block.data() + 40, 32);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    return name;
}

// Polls five times a second with no time limit; the calling thread blocks until libburn reports
// idle.
void OpticalDrive::WaitUntilIdle(burn::burn_drive* drive)
{
    burn::burn_progress progress{};
    while (burn::burn_drive_get_status(drive, &progress) != burn::BURN_DRIVE_IDLE)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// The drive goes first because it came out of the info array freed after it. Both pointers end
// null, so a second call does nothing.
void OpticalDrive::Release(burn::burn_drive_info*& infos, burn::burn_drive*& drive, bool eject)
{
    if (drive)
        burn::burn_drive_release(drive, eject ? 1 : 0);
    if (infos)
        burn::burn_drive_info_free(infos);
    drive = nullptr;
    infos = nullptr;
}

bool OpticalDrive::Grab(const std::string& address, const std::string& name, bool load,
                        burn::burn_drive_info*& infos, burn::burn_drive*& drive)
{
    infos = nullptr;
    drive = nullptr;
    // libburn takes the address as a non-const char pointer, hence a writable, terminated copy.
    std::vector<char> adr(address.begin(), address.end());
    adr.push_back('\0');
    const int result = burn::burn_drive_scan_and_grab(&infos, adr.data(), load ? 1 : 0);
    if (result == 1 && infos && infos[0].drive)
    {
        drive = infos[0].drive;
        return true;
    }
    if (infos)
        burn::burn_drive_info_free(infos);
    infos = nullptr;
    if (result == 0)
    {
        CollectBurnMessages();
        SetLastError("The drive " + name + " (" + address +
                     ") is no longer available: it was removed or is used by another program");
        return false;
    }
    ReportBurnError("Cannot open the drive " + name + " (" + address + ")",
                    "burn_drive_scan_and_grab", result);
    return false;
}

} // namespace neroapi
