// NeroEstimateTrackSize: the size a track takes on the disc, in 2048-byte blocks.

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/IsoTrack.h"

#include <cstdint>

using namespace neroapi;

NEROAPI_EXPORT std::uint32_t NeroEstimateTrackSize(NeroIsoTrack* track, std::uint32_t flags,
                                                   void* /*reserved*/)
{
    if (!track)
    {
        SetLastError("NeroEstimateTrackSize: there is no track");
        return NETS_FAILED;
    }
    // The exact size costs little more than a guess: libisofs lays the image out as for
    // the write, and its writer is cancelled before it has read more than a few blocks.
    ImageStreamSettings settings;
    settings.forEstimate = true;
    ImageStream stream;
    if (!CreateImageStream(*track, settings, stream))
        return NETS_FAILED;
    const std::uint64_t total = static_cast<std::uint64_t>(stream.bytes) / 2048;
    ReleaseImageStream(stream);

    const std::uint64_t data = track->dataBlocks < total ? track->dataBlocks : total;
    std::uint64_t blocks = total;
    if ((flags & NETS_NO_FS_OVERHEAD) && (flags & NETS_NO_DATA))
        blocks = 0;
    else if (flags & NETS_NO_FS_OVERHEAD)
        blocks = data;
    else if (flags & NETS_NO_DATA)
        blocks = total - data;
    if (blocks >= NETS_FAILED)
    {
        SetLastError("NeroEstimateTrackSize: the track is too large to be counted in blocks");
        return NETS_FAILED;
    }
    return static_cast<std::uint32_t>(blocks);
}
