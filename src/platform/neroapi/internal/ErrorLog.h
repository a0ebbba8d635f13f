// The session's error state: the last error text and the error log that NeroGetLastError
// and NeroGetErrorLog hand out.
//
// Threads: the library serves one run at a time on one thread; these functions are
// called on that thread only (a mutex still guards the state, so a stray call from
// another thread cannot corrupt it).
#pragma once

#include <string>

namespace neroapi
{

// Makes `text` the last error and appends it to the error log as one line.
void SetLastError(const std::string& text);

// Appends one line to the error log without changing the last error (notes, messages
// collected from libburn and libisofs).
void AppendLog(const std::string& line);

// The last error text; empty when there is none.
std::string LastError();

// The whole log, one line per entry, each ended by '\n'; empty when there is none.
std::string ErrorLogText();

// Forgets the last error and the log.
void ClearErrorState();

} // namespace neroapi
