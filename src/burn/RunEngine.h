// The engine's single entry: one command from argument vector to EXITCODE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs one command: parses the vector (no program name in it), loads and initialises
// the recording library, opens the drive when the command needs one, runs the command,
// reports and releases everything it acquired, on every path. Returns the EXITCODE.
// Runs on the caller's thread and returns when the command has finished; runs must not
// overlap (the settings record, the library handle and the drive list text are
// process-wide): a run holds the engine's library lock (EngineLibraryLock.h) from start
// to end, so a run started while another is in progress waits for it. Throws nothing.
int RunEngine(int argc, const char* const argv[]);

// How the last run on the calling thread ended, as the console tool prints it at the
// end: the EXITCODE's message, then "NeroAPI reports: <reason>." when the run failed
// and the library gave a reason. Empty before the first run on this thread.
std::string LastRunResultText();

// What the last run on the calling thread told the person besides its result (the
// links it left off the disc, one sentence each), in the order printed. Empty before the
// first run on this thread.
std::vector<std::string> LastRunNotes();

// The console's interrupt handler, installed at every run and never removed. Runs
// inside a signal handler: it only sets g_bAbort (and reads whether a run is in
// progress). While a run is in progress it answers true (handled) for an interrupt, so
// the process goes on and the library gives up its operation; the terminal closing
// (SIGHUP) and a request to end (SIGTERM) are handled the same way, so that the run ends
// as an aborted run does, with its temporary files removed and the drive let go.
// Outside a run it answers false for every event and sets nothing, and the process ends
// as it would without the engine. Every run starts with g_bAbort cleared.
bool OnConsoleControl(std::uint32_t event);

// A program that goes on after its runs (the wizard) must still end when it was asked
// to while a run held the signal back. EndWasRequested is true from such a SIGTERM or
// SIGHUP on; EndProcessIfRequested, called once no run is in progress, raises that
// signal again, so that the process ends as it would have without the run. The console
// tool ends after its run anyway and calls neither. Any thread.
bool EndWasRequested();
void EndProcessIfRequested();
