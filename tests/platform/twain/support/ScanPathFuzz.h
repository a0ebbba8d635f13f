// The manager's scan path driven by fuzz bytes: the bytes script a fake scanner (its
// option descriptors, frames and data, see ScannerFromBytes), and the manager reads its
// offer, applies the settings the bytes choose and scans a batch. Shared by the fuzzer
// and the test that replays its corpus.
#pragma once

#include "FakeSaneBackend.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport
{

FakeScanner ScannerFromBytes(const std::uint8_t* data, std::size_t size);

struct ScanPathRun
{
    // Empty when the manager kept every rule; else what it broke (a page whose bitmap
    // is bigger than what the device sent allows, a header that does not match its
    // page, a call beside another one of the device).
    std::string broken;
    int pages = 0;
};

ScanPathRun DriveScanPath(const std::uint8_t* data, std::size_t size);

} // namespace testsupport
