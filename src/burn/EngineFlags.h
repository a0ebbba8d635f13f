// Process-wide flags of the burn engine. They survive between runs.
#pragma once

#include <atomic>

// The abort request: answered to the recording library by the idle and progress
// callbacks. Set by the console's interrupt and by the question handler; cleared only
// by the question handler. A run does not clear it when it starts.
extern std::atomic<bool> g_bAbort;

// Set by --no_user_interaction and never cleared: menus answer their default at once.
extern std::atomic<bool> g_bNoInteraction;
