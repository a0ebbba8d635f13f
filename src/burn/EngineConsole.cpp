/*
 * Sends all engine output either to an installed sink or to standard output, with one mutex
 * guarding the choice.
 */
#include "burn/EngineConsole.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace engine_console
{
namespace
{

std::mutex g_sinkMutex;
Sink g_sink;

} // namespace

void Write(std::string_view text)
{
    // Held while the sink runs, so a sink must not call back into this namespace: the mutex is not
    // recursive.
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink(text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string FormatV(const char* format, va_list args)
{
    // Measuring uses up an argument list, so it works on a copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    return text;
}

void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    if (!text.empty())
        Write(text);
}

void Flush()
{
    std::lock_guard lock(g_sinkMutex);
    if (!g_sink)
        std::fflush(stdout);
}

Sink SetSink(Sink sink)
{
    std::lock_guard lock(g_sinkMutex);
    // After the swap the parameter holds the previous sink, which the caller can restore later.
    std::swap(g_sink, sink);
    return sink;
}

} // namespace engine_console
