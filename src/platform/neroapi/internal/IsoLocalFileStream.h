// The data of an ISO file taken from a local file: a libisofs stream that opens the file
// only while the image is written and reads it in large steps.
//
// libisofs's own stream for a local file reads 2048 bytes per system call; for a whole
// disc that is over 300,000 calls, more time than writing the image takes. This stream
// reads 1 MiB per call into a buffer that exists only while the file is open, so the
// memory a write needs stays the same whatever the size of the tree.
//
// The file is the one that was planned, or nothing: it is reopened without following a
// link and without blocking (a FIFO swapped in is never read), and must be the same file
// (device and inode), of the planned size, with no change while it is read. A file that
// fails any of that, or whose read fails or comes up short, is recorded in the track's
// ReadFaults (libisofs itself would only fill it with zeros), and the burn fails.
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
}

#include <memory>
#include <string>
#include <sys/stat.h>

namespace neroapi
{

class IsoLocalFileStream
{
public:
    // A new stream (one reference, released with iso_stream_unref) over the regular file
    // at `path` (no link: the caller resolves a planned link first), whose state when
    // it was planned is `planned`; faults found while the image is written go to
    // `faults`. Null when out of memory.
    static struct iso_stream* Create(const std::string& path, const struct stat& planned,
                                     std::shared_ptr<ReadFaults> faults);

    // True when `stream` is one that Create made.
    static bool Is(struct iso_stream* stream);

    // Makes the stream (one that Create made) take its file's digest into `slot`, which
    // must outlive the stream's reads. Before the image is written.
    static void TakeDigestInto(struct iso_stream* stream, ChecksumSlot* slot);
};

} // namespace neroapi
