// The burn page's own use of the recording library outside an engine run: the listing
// of the recorders, and a look at the medium in one of them.
//
// Any thread. Each call holds the library (EngineLibraryLock) for its whole length, so
// it never overlaps an engine run, and releases it before it returns.
#pragma once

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
