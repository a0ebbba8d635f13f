/*
 * Formats each message once and sends it to the open result log and to the engine's output; the
 * library's own error text goes to a separate file. The result log handle is held twice, in the
 * run and in a file-level pointer that lets LogMessage work without a run. OpenResultLog and
 * CloseResultLog keep the two in step.
 */
#include "burn/EngineLog.h"

#include "burn/EngineConsole.h"
#include "burn/EngineOptions.h"
#include "burn/EngineRun.h"
#include "burn/NeroApiConnection.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace
{

// The open result log of the current run; runs never overlap.
std::FILE* g_resultLog = nullptr;

} // namespace

void LogMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = engine_console::FormatV(format, args);
    va_end(args);
    if (text.empty())
        return;
    if (g_resultLog)
    {
        std::fwrite(text.data(), 1, text.size(), g_resultLog);
        // Flushed per message, so what was logged so far is in the file even if the process dies
        // later.
        std::fflush(g_resultLog);
    }
    engine_console::Write(text);
}

void OpenResultLog(EngineRun& run)
{
    const char* name = run.m_options.GetResultLogFile();
    if (!name)
        return;
    run.m_pResultLog = std::fopen(name, "w");
    g_resultLog = run.m_pResultLog;
}

void CloseResultLog(EngineRun& run)
{
    if (run.m_pResultLog)
    {
        // Cleared before the close, so that LogMessage cannot write to a closed file.
        if (g_resultLog == run.m_pResultLog)
            g_resultLog = nullptr;
        std::fclose(run.m_pResultLog);
        run.m_pResultLog = nullptr;
    }
}

std::string NeroErrorLogName(const EngineOptions& options)
{
    if (!options.GetNeroLogTimestamp())
        return "neroerr.txt";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    // The stamp is 14 digits, so names sort by time, but two calls within one second give the same
    // name.
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    return std::string("neroerr") + stamp + ".txt";
}

void WriteNeroErrorLog(const EngineOptions& options)
{
    if (!options.GetWriteErrorLogFile())
        return;
    std::FILE* file = std::fopen(NeroErrorLogName(options).c_str(), "w");
    if (!file)
        return;
    const auto getErrorLog = NERO_FUNCTION(NeroGetErrorLog);
    char* log = getErrorLog ? getErrorLog() : nullptr;
    if (log)
        std::fputs(log, file);
    std::fclose(file);
    if (log)
        if (const auto freeMem = NERO_FUNCTION(NeroFreeMem))
            freeMem(log);
}
