// The engine's messages and logs.
#pragma once

class EngineOptions;

// Writes the formatted text to the result log (--error_log) when one is open, and
// always to the engine's output. Runs on the engine's thread.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the recording library's error log to "neroerr.txt" (or the time-stamped name)
// in the current folder, unless --no_error_log was given. Fails silently.
void WriteNeroErrorLog(const EngineOptions& options);
