/*
 * Defines the two process-wide flags, both clear at program start.
 */
#include "burn/EngineFlags.h"

std::atomic<bool> g_bAbort{false};
std::atomic<bool> g_bNoInteraction{false};
