// The one place where codes and messages of the C libraries become our error texts.
// Each Report* function sets the last error (ErrorLog.h) to "<what>: <cause>", keeps the
// original code and the name of the failed call in the text, and appends it to the log.
// Every function returns nothing and never throws. Call them on the library's thread.
#pragma once

#include <functional>
#include <string>

namespace neroapi
{

// libburn: `call` is the failed function's name, `code` what it returned (or 0 when it
// signals failure otherwise). Pending libburn messages are collected into the log first;
// the most severe of them becomes the cause.
void ReportBurnError(const std::string& what, const char* call, int code);

// libisofs: `code` is the negative error code `call` returned; iso_error_to_msg gives
// the cause.
void ReportIsoError(const std::string& what, const char* call, int code);

// The system: `error` is an errno value; strerror gives the cause.
void ReportSystemError(const std::string& what, int error);

// Receives each collected message: its severity ("FAILURE", "WARNING", "NOTE", ...), its
// text (without a line break), followed by the system's reason in parentheses when the
// library gave an errno with it, and the library's code of the message.
using LibraryMessageSink =
    std::function<void(const std::string& severity, const std::string& text, int code)>;

// Moves libburn's queued messages (any severity from NOTE upwards) into the error log,
// passing each to `each` too when given. Returns the text of the most severe one
// collected, empty when there was none.
std::string CollectBurnMessages(const LibraryMessageSink& each = {});

// Moves libisofs's queued messages into the error log (same contract as above). A message
// with the code `dropped` (non-zero) is discarded instead: the caller caused it on purpose.
std::string CollectIsoMessages(const LibraryMessageSink& each = {}, int dropped = 0);

} // namespace neroapi
