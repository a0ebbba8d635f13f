// Which drives a media mask of NeroGetAvailableDrivesEx selects. Any thread.
#pragma once

#include <cstdint>

namespace neroapi
{

// True when a drive that writes `writeMedia` (MEDIA_* bits) serves a medium of `mask`.
// A mask of 0 selects every drive. Within a family (CD, DVD-, DVD+) the NO_* bits
// narrow the family to its R or RW media: MEDIA_CDRW (CD | NO_CDR) asks for CD-RW, so
// a drive that writes CD-R only (CD | NO_CDRW) does not serve it. Every other media
// bit selects a drive that has the same bit.
bool DriveServesMask(std::uint32_t writeMedia, std::uint32_t mask);

} // namespace neroapi
