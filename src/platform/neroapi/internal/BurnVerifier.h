// Reading written data back and comparing it with what was written: with the session
// checksum that libisofs records at the end of an ISO image, or with an MD5 taken while
// the data were written (data that record no checksum of their own).
//
// Threads: the thread that called NeroBurn; the progress record's callbacks run on it.
#pragma once

#include "platform/neroapi/internal/ChecksumList.h"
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

// What the first `bytes` bytes read back must be: the first `md5Bytes` of them have the
// MD5 `md5`, and the rest are exactly `rest`.
struct VerifyExpectation
{
    std::int64_t bytes = 0;
    std::int64_t md5Bytes = 0;
    std::array<char, 16> md5{};
    std::string rest;

    // Data of `bytes` bytes whose MD5 was taken while they were written.
    static VerifyExpectation WithMd5(std::int64_t bytes, const std::array<char, 16>& md5);

    // An ISO image of `bytes` bytes whose last block, as it was written, is `lastBlock`:
    // libisofs's session tag there records the MD5 of every block before it. False with
    // the last error set when that block is no session tag of this image.
    static bool FromSessionTag(std::int64_t bytes, const std::array<char, 2048>& lastBlock,
                               VerifyExpectation& expectation);
};

class BurnVerifier
{
public:
    // The file at `path` against the expectation (its size must be the expectation's).
    static VerifyOutcome VerifyFile(const std::string& path, const VerifyExpectation& expected,
                                    ProgressReporter& report);

    // The start of the disc in the grabbed `drive` against the expectation.
    static VerifyOutcome VerifyDisc(burn::burn_drive* drive, const VerifyExpectation& expected,
                                    ProgressReporter& report);

    // An ISO image with a checksum list, read back once: the session checksum as
    // above and, beside it on the other cores, every file of the tree read back against
    // the digest the list gave it. `drive` (grabbed) is read when not null, else the file
    // at `path`. The expectation must come from the session tag.
    static VerifyOutcome VerifyWithList(burn::burn_drive* drive, const std::string& path,
                                        const VerifyExpectation& expected,
                                        const ChecksumList& list, ProgressReporter& report);
};

} // namespace neroapi
