// Reading written data back and comparing its checksum with what was written.
//
// Threads: the thread that called NeroBurn; the progress record's callbacks run on it.
#pragma once

#include "platform/neroapi/internal/Libburn.h"
#include "platform/neroapi/internal/ProgressReporter.h"

#include <array>
#include <cstdint>
#include <string>

namespace neroapi
{

enum class VerifyOutcome
{
    Matches,
    Differs,    // the last error says where
    Unreadable, // the data could not be read back (the last error says why)
    Aborted,    // the caller asked to stop
};

class BurnVerifier
{
public:
    // The first `bytes` bytes of the file at `path` against `md5`.
    static VerifyOutcome VerifyFile(const std::string& path, std::int64_t bytes,
                                    const std::array<char, 16>& md5, ProgressReporter& report);

    // The first `bytes` bytes of the disc in the grabbed `drive` against `md5`.
    static VerifyOutcome VerifyDisc(burn::burn_drive* drive, std::int64_t bytes,
                                    const std::array<char, 16>& md5, ProgressReporter& report);
};

} // namespace neroapi
