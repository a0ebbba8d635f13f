// The progress record of a burn and the callbacks that relay the recording library's
// reports: percentages, phases and log lines go to the engine's console output, and
// percentages and phase texts to the burn page (g_wizardState.m_hBurnPage) as
// WM_BURN_NOTIFY, sent synchronously. With a null page handle (the console tool)
// nothing is sent.
//
// Threads: the library calls every callback on the thread that called NeroBurn, the
// engine's thread. m_strEngineText is written there just before the message that makes
// the page read it.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <string>

// A progress record from NeroCreateProgress with every callback installed except the
// sub-task progress, its user data the engine's settings record (g_neroSettings). Null
// when the library gives none (the burn then runs without a progress record). The
// caller releases it with NeroFreeMem.
NeroProgress* CreateEngineProgress();

// Sends the percentage to the page (wParam 0), redraws the console's progress line
// ("%03d%% ", 74 columns of "#" and ".", "\r") and returns the abort request.
NEROAPI_BOOL OnProgress(void* userData, std::uint32_t percent);

// Prints the text in 80-column pieces: a four-column tag ("[i]" info, "[#]" stop, "[!]"
// exclamation, "[?]" question, "[-]" drive, blank for any other kind) before the first
// piece, blanks before the rest; every line of the text starts a new piece and no
// character is lost; one "\n" at the end. A null text prints as an empty one.
void OnAddLogLine(void* userData, std::int32_t kind, const char* text);

// Makes the text the page's engine text, tells the page (wParam 2) and prints
// "    %-76s\n" with it.
void OnSetPhase(void* userData, const char* text);

// Makes the text the page's engine text and tells the page (wParam 2); prints nothing.
void ShowOnBurnPage(std::string text);

// Prints whether the running step can be interrupted again.
void OnDisableAbort(void* userData, NEROAPI_BOOL abortEnabled);

// Prints "    PHASE: <name>" for a phase of the major phase table and gives that text
// to the page; an unknown number prints "PHASE: unknown" and leaves the page alone.
void OnSetMajorPhase(void* userData, std::int32_t phase, void* reserved);

// The name of a major phase in the engine's table, or null when the number is not in
// it. The returned text is static.
const char* FindMajorPhaseName(std::int32_t phase);

// The four-column tag of a log line kind ("" for an unknown kind). Static text.
const char* GetLogLineTag(std::int32_t kind);
