// The data of an ISO file taken from a local file: a libisofs stream that opens the file
// only while the image is written and reads it in large steps.
//
// libisofs's own stream for a local file reads 2048 bytes per system call; for a whole
// disc that is over 300,000 calls, more time than writing the image takes. This stream
// reads 128 KiB per call into a buffer it holds only while the file is open; the buffers
// and the read-ahead of large files belong to the track's IsoFileReading and pass from
// file to file, so the memory a write needs stays the same whatever the size of the tree.
//
// The file is the one that was planned, or nothing. It is opened once, by its path,
// without following a link and without blocking (a FIFO swapped in is never read), and
// told by its descriptor: it must be the same file (device and inode), of the planned
// size and time, and nothing may change while it is read. A file that fails any of
// that, or whose read fails or comes up short, is recorded in the track's ReadFaults
// (libisofs itself would only fill it with zeros), and the burn fails.
//
// While an image is written, a prefetch (StartPrefetch) may read the small files ahead
// on threads of its own, in the order libisofs opens them, with the same checks; the
// stream then hands out what was read, and reads the file itself only when the prefetch
// has not come to it yet.
//
// A stream given a checksum slot takes the SHA-256 of the bytes it hands to libisofs
// (on the read-ahead thread for a large file) and fills the slot when a read of the whole
// file ends.
//
// Threads: libisofs calls the stream on its writer thread; creation happens on the
// session's thread.
#pragma once

#include "platform/neroapi/internal/ReadFaults.h"

struct iso_stream;

namespace neroapi
{
struct ChecksumSlot;
class IsoFileReading;
class IsoFilePrefetch;
} // namespace neroapi

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace neroapi
{

class IsoLocalFileStream
{
public:
    // A new stream (one reference, released with iso_stream_unref) over the regular file
    // at `path` (no link: the caller resolves a planned link first), whose state when
    // it was planned is `planned`; faults found while the image is written go to
    // `faults`. `reading` is shared by the streams of one track (null: the stream gets
    // its own). Null when out of memory.
    static struct iso_stream* Create(const std::string& path, const struct stat& planned,
                                     std::shared_ptr<ReadFaults> faults,
                                     std::shared_ptr<IsoFileReading> reading = {});

    // Starts reading the small files of `inOrder` ahead (streams of other kinds, and
    // files already being read ahead, are passed over), in that order, which should be
    // the order libisofs's writer opens them. The prefetch holds a reference to each
    // stream it reads; dropping it stops its threads and releases them, and must wait
    // until the writer no longer reads the streams. Null when there is nothing to read.
    // The largest file a prefetch reads ahead.
    static constexpr std::size_t kPrefetchLargest = (1u << 20) - 1;
    static std::shared_ptr<IsoFilePrefetch>
    StartPrefetch(const std::vector<struct iso_stream*>& inOrder);

    // What the streams of one track share while they are read.
    static std::shared_ptr<IsoFileReading> NewReading();

    // True when `stream` is one that Create made.
    static bool Is(struct iso_stream* stream);

    // Makes the stream (one that Create made) take its file's digest into `slot`, which
    // must outlive the stream's reads. Before the image is written.
    static void TakeDigestInto(struct iso_stream* stream, ChecksumSlot* slot);
};

} // namespace neroapi
