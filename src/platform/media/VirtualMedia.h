// The media the virtual recorder can hold, and the setting that picks one. The table is
// the one place these media are named; the recording library's virtual recorder, the
// burn page's choice and the tests all read it.
//
// The setting is the registry value "Medium" of HKEY_LOCAL_MACHINE
// "SOFTWARE\Ledgerly\Virtual Recorder" (platform/registry), holding a medium's key
// ("CD", "DVD", ...). Any thread; each call reads or writes the store afresh, so a
// change made by the wizard is seen by the next engine run.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace neroapi
{

struct VirtualMedium
{
    const char* key;             // the setting's value
    const char* name;            // what a person is shown
    std::uint32_t capacityBlocks; // blocks of 2048 bytes of a blank disc
    std::uint32_t overburnBlocks; // how far an agreed overburn may go past it
    std::uint32_t mediaType;      // MEDIA_* bits the disc reports
    std::uint32_t layers;
};

// Capacities of blank media of each kind in blocks of 2048 bytes: an 80-minute CD-R
// (359,847 blocks), a single-layer DVD-R (2,298,496), a DVD+R DL (4,173,824), a BD-R
// without spare area (12,219,392) and a BD-R DL without spare area (24,438,784). Only a CD
// takes an overburn: recorders that overburn write two minutes (9,000 blocks) into
// the lead-out area of an 80-minute disc, and no further; DVD and BD media have no
// such margin that a drive would write or a reader could read. The virtual media are
// rewritable: the virtual disc can always be erased.
inline constexpr std::array<VirtualMedium, 5> kVirtualMedia = {{
    {"CD", "CD 700 MB", 359847, 2 * 60 * 75, MEDIA_CDRW, 1},
    {"DVD", "DVD 4.7 GB", 2298496, 0, MEDIA_DVD_M_RW, 1},
    {"DVD DL", "DVD DL 8.5 GB", 4173824, 0, MEDIA_DVD_P_RW, 2},
    {"BD", "BD 25 GB", 12219392, 0, MEDIA_BD_RE, 1},
    {"BD DL", "BD DL 50 GB", 24438784, 0, MEDIA_BD_RE, 2},
}};

// The medium the virtual recorder holds when nothing else was chosen.
inline constexpr const VirtualMedium& kDefaultVirtualMedium = kVirtualMedia[0];

inline constexpr std::string_view kVirtualRecorderKey = "SOFTWARE\\Ledgerly\\Virtual Recorder";
inline constexpr std::string_view kVirtualMediumValue = "Medium";

// The value "Set Disc Blocks" of the same key: when it holds a positive decimal number
// of at most 2,147,483,647, the wizard's burn plans a set of discs on the virtual
// recorder for discs of at most that many blocks of 2048 bytes (the console tool's
// --disc_blocks), so that small discs can be tried. Without it discs are as large as
// the medium.
inline constexpr std::string_view kSetDiscBlocksValue = "Set Disc Blocks";

// The blocks "Set Disc Blocks" holds; nothing when it is missing or no such number.
std::optional<std::uint32_t> SetDiscBlocksLimit();

// The medium of the key (compared without regard to case); null for any other text.
const VirtualMedium* FindVirtualMedium(std::string_view key);

// The medium the setting names; the default when the setting is missing or names no
// medium of the table.
const VirtualMedium& CurrentVirtualMedium();

// Stores `medium` (an entry of kVirtualMedia) as the setting. False when the store
// cannot be written; the setting is then as it was.
bool SetVirtualMedium(const VirtualMedium& medium);

} // namespace neroapi
