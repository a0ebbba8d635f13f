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
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink(text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
}

void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.pop_back();
        Write(text);
    }
    va_end(args);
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
    std::swap(g_sink, sink);
    return sink;
}

} // namespace engine_console
