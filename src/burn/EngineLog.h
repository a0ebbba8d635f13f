// The engine's messages and logs.
#pragma once

#include <string>

class EngineOptions;
struct EngineRun;

// Writes the formatted text to the result log (--error_log) when one is open, and
// always to the engine's output. Runs on the engine's thread.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the recording library's error log to "neroerr.txt" (or the time-stamped name)
// in the current folder, unless --no_error_log was given. Fails silently.
void WriteNeroErrorLog(const EngineOptions& options);

// Opens the result log named by --error_log (created or truncated) into the run and
// makes it the file LogMessage writes to; without a name, or when the file cannot be
// created, there is no result log and LogMessage only prints.
void OpenResultLog(EngineRun& run);

// Closes the run's result log, if any; LogMessage only prints afterwards.
void CloseResultLog(EngineRun& run);

// The error log file's name: "neroerr.txt", or with --nero_log_timestamp "neroerr"
// followed by the local time as "%Y%m%d%H%M%S" and ".txt".
std::string NeroErrorLogName(const EngineOptions& options);
