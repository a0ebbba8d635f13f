// The burn page's own use of the recording library outside an engine run: the listing
// of the recorders, and a look at the medium in one of them.
//
// Any thread. Each call holds the library (EngineLibraryLock) for its whole length, so
// it never overlaps an engine run, and releases it before it returns.
#pragma once

#include "burn/DiscSetPlan.h"
#include "platform/neroapi/NeroApi.h"
#include "state/DiscInHand.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Loads the library, starts a session and calls `use` with the drives that write a
// medium of `mediaMask` (NeroGetAvailableDrivesEx; 0: every drive), then ends the
// session. False (and `use` not called) when the library cannot be loaded or started
// or lists no drives at all.
bool WithRecorderList(std::uint32_t mediaMask, const std::function<void(const NeroDriveList&)>& use);

// The medium in the recorder named `recorder` (its device name as listed), as the
// library reports it: for the virtual recorder the medium it is set to hold, for an
// optical drive libburn's profile name and capacity. Nothing when the recorder is not
// listed, cannot be opened or holds no disc that can be read, and for a closed disc in
// an optical drive (what it holds is no measure of the medium).
std::optional<DiscMedium> ProbeDiscMedium(const std::string& recorder);

// A project's set of discs as the burn page plans it before a write, from one look at
// the recorder.
struct RecorderSetPlan
{
    DiscMedium medium; // the disc in the recorder
    bool virtualRecorder = false;
    ProjectSetPlan set;
};

// The documents a write of `project` puts on a disc (its folder, as the page's write
// finds them) planned for the medium in `recorder` (PlanProjectSet, with the checksum
// list the page's writes carry), for discs of at most `mostBlocks` blocks (0: no limit)
// and, on the virtual recorder, of at most its "Set Disc Blocks" setting
// (platform/media/VirtualMedia.h). Nothing when the recorder is not listed, holds no
// medium that can be measured (ProbeDiscMedium), or the project folder cannot be read.
std::optional<RecorderSetPlan> PlanSetOnRecorder(const std::string& recorder,
                                                 const std::string& project,
                                                 std::uint64_t mostBlocks);
