// NeroEstimateTrackSize: the size a track takes on the disc, in 2048-byte blocks.

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/IsoTrack.h"

#include <cstdint>
#include <vector>

using namespace neroapi;

namespace
{

// Takes the stream's first blocks, up to where the file data begins. libisofs loses the
// attribute data of the directory record it is writing when its writer is cancelled in
// the middle of the directories (a few hundred bytes per estimate); cancelled once it
// copies file data, it frees everything.
void ReadPastTheDirectories(const ImageStream& stream, std::uint64_t blocks)
{
    std::vector<unsigned char> block(2048);
    for (std::uint64_t i = 0; i < blocks; ++i)
    {
        burn::burn_source* source = stream.source;
        const int got = source->read ? source->read(source, block.data(), 2048)
                                     : source->read_xt(source, block.data(), 2048);
        if (got != 2048)
            return;
    }
}

} // namespace

NEROAPI_EXPORT std::uint32_t NeroEstimateTrackSize(NeroIsoTrack* track, std::uint32_t flags,
                                                   void* /*reserved*/)
{
    if (!track)
    {
        SetLastError("NeroEstimateTrackSize: there is no track");
        return NETS_FAILED;
    }
    // The exact size costs little more than a guess: libisofs lays the image out as for
    // the write, and its writer is cancelled soon after it has written the directories.
    ImageStreamSettings settings;
    settings.forEstimate = true;
    ImageStream stream;
    if (!CreateImageStream(*track, settings, stream))
        return NETS_FAILED;
    const std::uint64_t total = static_cast<std::uint64_t>(stream.bytes) / 2048;
    const std::uint64_t data = track->dataBlocks < total ? track->dataBlocks : total;
    ReadPastTheDirectories(stream, total - data);
    ReleaseImageStream(stream);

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
