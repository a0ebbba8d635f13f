// The data of an ISO file taken from a local file: a libisofs stream that opens the file
// only while the image is written and reads it in large steps.
//
// libisofs's own stream for a local file reads 2048 bytes per system call; for a whole
// disc that is over 300,000 calls, more time than writing the image takes. This stream
// reads 1 MiB per call into a buffer that exists only while the file is open, so the
// memory a write needs stays the same whatever the size of the tree.
//
// Threads: libisofs calls the stream on its writer thread; creation happens on the
// session's thread.
#pragma once

#include <string>
#include <sys/stat.h>

struct iso_stream;

namespace neroapi
{

class IsoLocalFileStream
{
public:
    // A new stream (one reference, released with iso_stream_unref) over the regular file
    // at `path`, whose current state is `info`; null when out of memory.
    static struct iso_stream* Create(const std::string& path, const struct stat& info);
};

} // namespace neroapi
