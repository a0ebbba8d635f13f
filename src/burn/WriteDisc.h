// The write command and the track size estimate: from an open drive to the result.
#pragma once

#include "burn/EngineResult.h"

#include <cstdint>

struct EngineRun;
class EngineOptions;

// The --write command handler; RunEngine calls it after the drive is open.
EngineResult WriteDisc(EngineRun& run, EngineOptions& options);

// The --estimate command handler: prints "Estimated track size: %u blocks\n".
EngineResult EstimateTrackSize(EngineRun& run, EngineOptions& options);

// The write of burn kind ISO/audio: the ISO track of the file specifications and the audio
// tracks of the track table in one NeroWriteCD, burnt with NeroBurn. Returns an EXITCODE.
std::int32_t WriteIsoAudio(EngineRun& run, EngineOptions& options);
