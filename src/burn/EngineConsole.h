// The engine's standard output. Everything the engine prints goes through here, so
// that the console tool, the wizard and the tests can each bind it to what they need.
// Printing is allowed from any thread; runs never overlap, so no ordering is promised
// between two threads printing at once.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace engine_console
{

// printf-style output to the engine's output (standard output unless captured).
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The printf-style text of a format and its argument list (the list is consumed).
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Writes the bytes as they are.
void Write(std::string_view text);
// Flushes standard output (a no-op while captured).
void Flush();

// While a sink is set, every printed byte goes to it instead of standard output.
// Returns the previous sink; pass nullptr to print to standard output again. Tests only.
using Sink = std::function<void(std::string_view)>;
Sink SetSink(Sink sink);

} // namespace engine_console
