// Error-correction data for a written disc image: dvdisaster's RS03 augmented image,
// made by the dvdisaster program run as a child process (no shell; its arguments as a
// vector), its progress read from its output and reported as a step of its own. The
// codec chooses the size: the image grows to the smallest medium it fits (a CD's
// 359,295 blocks for a CD-sized image), and `dvdisaster -i IMAGE -f` repairs the image,
// or a disc written from it, after blocks are lost.
//
// Threads: the thread that called NeroBurn; the progress record's callbacks run on it.
#pragma once

#include "platform/neroapi/internal/ProgressReporter.h"

#include <string>

namespace neroapi
{

enum class EccOutcome
{
    Added,
    Missing, // dvdisaster is not installed
    Failed,  // it ran and failed; `why` says how
    Aborted, // the caller asked to stop
};

inline constexpr const char* kEccPhaseText = "Adding error-correction data...";

// Augments the image file at `image` in place. Unless Added, the image is as it was
// before (cut back to its size), or the outcome is Failed with `why` saying that it
// could not be restored. dvdisaster is looked up on PATH.
EccOutcome AugmentImage(const std::string& image, ProgressReporter& report, std::string& why);

} // namespace neroapi
