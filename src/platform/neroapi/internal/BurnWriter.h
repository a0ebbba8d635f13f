// One write job through libburn: the tracks of one session onto a grabbed drive (a real
// recorder, or a "stdio:" pseudo-drive over a file), watched by polling the drive's
// status, since libburn reports progress only that way.
//
// Threads: the thread that called NeroBurn. libburn's writer and fifo threads run behind
// the call; every callback of the progress record runs on the calling thread.
#pragma once

#include "platform/neroapi/internal/Libburn.h"
#include "platform/neroapi/internal/ProgressReporter.h"
#include "platform/neroapi/internal/ReadFaults.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace neroapi
{

struct BurnTrackPlan
{
    // The track's data, borrowed: the caller keeps (and releases) its reference.
    burn::burn_source* source = nullptr;
    int mode = BURN_MODE1; // BURN_MODE1 or BURN_AUDIO
    int tailPadBytes = 0;  // zeros written after the data
    int pauseBlocks = 0;   // an audio track's pause before it
    // The source is libisofs's image stream (iso_image_create_burn_source).
    bool isoImageStream = false;
};

struct BurnJob
{
    burn::burn_drive* drive = nullptr; // grabbed by the caller
    std::vector<BurnTrackPlan> tracks;
    bool simulate = false;
    bool preferDiscAtOnce = true;
    bool underrunProtection = false;
    // The drive is a real recorder (else a stdio pseudo-drive: no speed, no fsync).
    bool optical = false;
    int writeSpeedKBs = 0; // libburn's kB/s (1000 bytes); 0: the fastest
    // Size of the fifo that feeds a real recorder (file targets need none).
    int fifoBytes = 8 << 20;
    // The file a stdio pseudo-drive writes into (empty for a real recorder or a
    // simulation): its written data are handed to the disk while the write goes on,
    // so that the one sync at the end finds little left to do.
    std::string outputFile;
    // What the data track keeps for a later verify: the MD5 of every byte handed to the
    // drive (for data that record no checksum of their own), and a copy of its last
    // 2048-byte block (where libisofs records the session's checksum).
    bool computeMd5 = false;
    bool keepLastBlock = false;
    // Where the data track's file streams record files that could not be read as
    // planned (null when the data come from elsewhere). A fault stops the write, which
    // then fails with the fault's text.
    const ReadFaults* sourceFaults = nullptr;
    // The share of the burn's percentages this write covers.
    int percentFrom = 0;
    int percentTo = 100;
};

enum class BurnOutcome
{
    Written,
    Failed,  // the last error says why (a source fault's text when there was one)
    Aborted, // the caller asked to stop; libburn has stopped
};

struct BurnResult
{
    BurnOutcome outcome = BurnOutcome::Failed;
    // Bytes of the data track, when the job asked for an MD5 or the last block.
    std::int64_t bytesWritten = 0;
    // Valid when the job asked for them and the outcome is Written.
    std::array<char, 16> md5{};
    std::array<char, 2048> lastBlock{};
};

class BurnWriter
{
public:
    // Runs the job to its end. Returns when libburn has stopped and its write thread has
    // ended (not merely when the drive turned idle), whatever happened; the job's
    // libburn objects are released by then. When that thread has not ended 10 seconds
    // after the drive turned idle, the write fails with a text saying so and the objects
    // are left to libburn instead of being freed under it.
    static BurnResult Write(const BurnJob& job, ProgressReporter& report);
};

} // namespace neroapi
