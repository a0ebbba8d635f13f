// The disc stamp NeroImportDataTrack hands out (and NeroFreeCDStamp releases): which
// disc an imported tree came from, so that a burn can tell whether the disc in the
// drive is still that disc.
//
// Threads: the session's thread.
#pragma once

namespace neroapi
{

// True when `stamp` is a stamp of ours taken from the virtual recorder's disc, and that
// disc (the same image: size and volume name) is still in the drive.
bool StampMatchesVirtualDisc(const void* stamp);

} // namespace neroapi
