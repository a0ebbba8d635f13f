// Console control events: an interrupt (Ctrl+C, SIGINT), the terminal closing
// (SIGHUP) and a request to end (SIGTERM) are handed to registered functions.
#pragma once

#include <cstdint>

namespace platform::console
{

// The event numbers given to a handler.
enum ConsoleEvent : std::uint32_t
{
    CONSOLE_CTRL_C_EVENT = 0,   // SIGINT
    CONSOLE_CLOSE_EVENT = 2,    // SIGHUP
    CONSOLE_SHUTDOWN_EVENT = 6, // SIGTERM
};

// A handler runs inside a signal handler, on whichever thread the signal hit: it may
// only do async-signal-safe work (store to a lock-free atomic, for example). It
// answers true when it handled the event, so that the process goes on; false passes
// the event to the handler installed before it, and when none is left the signal's
// default action runs (the process ends, the terminal mode restored first).
using ConsoleHandler = bool (*)(std::uint32_t event);

// Adds handler in front of those already installed (the last added is asked first);
// adding one that is installed already changes nothing and answers true. Answers
// false when the table of handlers (16) is full or the signal disposition could not
// be set. Any thread, but not from a signal handler; never removed.
bool InstallInterruptHandler(ConsoleHandler handler);

} // namespace platform::console
