// The audio tracks of a NeroWriteCD as libburn data sources, for a real CD recorder.
// A track is raw CD audio (16-bit stereo, 44.1 kHz, little-endian samples) read from a
// ".wav" file (PCM of that format), a ".pcm" or ".raw" file, or the caller's read
// function. Compressed formats (".mp3", ".wma") are refused: the library has no decoder.
//
// Threads: made on the thread that called NeroBurn; libburn reads the sources on its
// writer thread (a callback source calls the caller's read function there).
#pragma once

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/BurnWriter.h"

#include <cstdint>
#include <vector>

namespace neroapi
{

class BurnAudioTracks
{
public:
    BurnAudioTracks() = default;
    BurnAudioTracks(const BurnAudioTracks&) = delete;
    BurnAudioTracks& operator=(const BurnAudioTracks&) = delete;
    ~BurnAudioTracks();

    // Opens every audio track of `cd` (cd.trackCount entries after its header). False
    // with the last error set and `refusal` the NeroBurn result to return.
    bool Open(const NeroWriteCD& cd, std::int32_t& refusal);

    // One plan per track, in order; the sources stay owned by this object.
    const std::vector<BurnTrackPlan>& Tracks() const { return m_tracks; }
    // The CD sectors (2352 bytes) the tracks take, pauses included.
    std::int64_t Sectors() const { return m_sectors; }

private:
    std::vector<BurnTrackPlan> m_tracks;
    std::int64_t m_sectors = 0;
};

} // namespace neroapi
