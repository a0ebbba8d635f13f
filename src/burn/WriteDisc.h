// The write command and the track size estimate: from an open drive to the result.
#pragma once

#include "burn/EngineResult.h"

struct EngineRun;
class EngineOptions;

// The --write command handler; RunEngine calls it after the drive is open.
EngineResult WriteDisc(EngineRun& run, EngineOptions& options);

// The --estimate command handler: prints "Estimated track size: %u blocks\n".
EngineResult EstimateTrackSize(EngineRun& run, EngineOptions& options);
