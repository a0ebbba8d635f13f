// The ISO track behind NeroIsoTrack: a libisofs image built from the engine's item tree
// by NeroCreateIsoTrackEx, and the image streams made from it for a burn or an estimate.
//
// Threads: the session's thread (libisofs's own writer thread runs behind a stream).
#pragma once

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/ChecksumList.h"
#include "platform/neroapi/internal/Libburn.h"
#include "platform/neroapi/internal/ReadFaults.h"

#include <cstdint>
#include <memory>
#include <string>

struct Iso_Image;
namespace neroapi
{
class IsoFileReading;
class IsoFilePrefetch;
}
struct iso_write_opts;

namespace neroapi
{

// Settings of one image stream.
struct ImageStreamSettings
{
    // A stream that is only measured and then cancelled. It is laid out exactly as a
    // write's (checksum area and every file's checksum index included) and its writer
    // stops after the first few blocks, before it reads much file data.
    bool forEstimate = false;
    // Size of libisofs's ring buffer between its writer thread and the reader, in bytes.
    std::size_t ringBytes = 4u << 20;
};

// The image stream of a track, and its exact size.
struct ImageStream
{
    // Owned by the caller: cancel (when unfinished) and release with ReleaseImageStream.
    // libisofs hands out a libburn data source (libburn.h's type, in namespace burn).
    burn::burn_source* source = nullptr;
    std::int64_t bytes = 0;
    // Made for an estimate: its cancel is expected and not worth a log line.
    bool forEstimate = false;
    // The image ends in libisofs's session tag (its last block), which records the MD5
    // of every block before it.
    bool sessionChecksum = false;
    // The read-ahead of the image's small files while it is written (null for an
    // estimate); it goes with the stream.
    std::shared_ptr<IsoFilePrefetch> prefetch;
};

} // namespace neroapi

struct NeroIsoTrack
{
    // The file system tree (one reference). Files point to their source paths (or to an
    // imported image); no file data is read before a stream is made.
    struct Iso_Image* image = nullptr;
    // NCITEF_* flags of the track.
    std::uint32_t flags = 0;
    // Bytes of file data in the tree (the sum of the files' sizes) and the same in
    // 2048-byte blocks, each file rounded up.
    std::uint64_t dataBytes = 0;
    std::uint64_t dataBlocks = 0;
    std::uint64_t fileCount = 0;
    std::string volumeName;
    // Faults of the files while an image of the track is written; a burn clears it
    // before its write and fails when it holds one afterwards.
    std::shared_ptr<neroapi::ReadFaults> readFaults = std::make_shared<neroapi::ReadFaults>();
    // The buffers and read-ahead its file streams share.
    std::shared_ptr<neroapi::IsoFileReading> fileReading;
    // The checksum list at the root (NCITEF_CHECKSUM_LIST), else null. Its slots are
    // filled while an image of the track is written.
    std::shared_ptr<neroapi::ChecksumList> checksums;
};

namespace neroapi
{

// Starts libisofs's image generation for the track. True with `stream` filled; false
// with the last error set. The generator thread runs until the stream is read to its
// end or cancelled.
bool CreateImageStream(const NeroIsoTrack& track, const ImageStreamSettings& settings,
                       ImageStream& stream);

// Cancels an unfinished stream (safe on a finished one) and drops the caller's
// reference. Afterwards `stream.source` is null.
void ReleaseImageStream(ImageStream& stream);

} // namespace neroapi
