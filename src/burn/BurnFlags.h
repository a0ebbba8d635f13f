// The burn call's flag bits and the mapping of the burn's result to the engine's.
// Pure functions; any thread.
#pragma once

#include "burn/Exitcode.h"

#include <cstdint>

class EngineOptions;

// The NBF_* bits of NeroBurn for the options: simulate (0x2) without --real, write
// (0x4) with it, never both; disc-at-once (0x8) unless --tao; abort changes announced
// through the disable-abort callback (0x80) unless --enable_abort; speed in KB/s (0x800)
// when that speed field is 0 or more; one bit for each of the other burn switches.
std::uint32_t ComputeBurnFlags(const EngineOptions& options);

// The EXITCODE of a NEROAPI_BURN_* result: 0 → 0, 1 → 13, 2 → 14, 3 → 15, 4 → 16,
// 5 → 17, 6 → 30, 7 → 32; any other value → 2.
EXITCODE MapBurnResult(std::int32_t burnResult);
