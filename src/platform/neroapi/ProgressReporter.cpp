/*
 * Passes percentages, phases and log lines to the callbacks in the caller's progress record,
 * skipping a callback that is not set and staying silent when there is no record. The same
 * callbacks bring back the caller's wish to stop: a yes from the percent, abort or idle callback
 * sets one flag that nothing here clears, so a single yes holds from then on. Messages queued by
 * libburn and libisofs leave through the same log callback.
 */
#include "platform/neroapi/internal/ProgressReporter.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/Session.h"

#include <string_view>

namespace neroapi
{
namespace
{

std::int32_t KindOfSeverity(std::string_view severity)
{
    if (severity == "ABORT" || severity == "FATAL" || severity == "FAILURE")
        return NERO_TEXT_STOP;
    if (severity == "SORRY" || severity == "WARNING")
        return NERO_TEXT_EXCLAMATION;
    return NERO_TEXT_INFO;
}

} // namespace

ProgressReporter::ProgressReporter(const NeroProgress* progress, bool announceAbort)
    : m_progress(progress), m_announceAbort(announceAbort)
{
}

void ProgressReporter::Percent(int percent)
{
    // Clamped before the comparison, so 130 counts as 100 and a second 130 is dropped. After 40, a
    // 35 is dropped too and 41 goes out: the caller never sees the percentage fall.
    if (percent > 100)
        percent = 100;
    if (percent <= m_percent)
        return;
    m_percent = percent;
    PollPercent();
}

void ProgressReporter::PollPercent()
{
    // A negative percentage is not sent, because the cast below would turn -1 into 4294967295.
    if (m_percent < 0 || !m_progress || !m_progress->progressCallback)
        return;
    if (m_progress->progressCallback(m_progress->userData, static_cast<std::uint32_t>(m_percent)))
        m_abortAnswered = true;
}

void ProgressReporter::MajorPhase(std::int32_t phase)
{
    if (m_progress && m_progress->setMajorPhaseCallback)
        m_progress->setMajorPhaseCallback(m_progress->userData, phase, nullptr);
}

void ProgressReporter::Phase(const std::string& text)
{
    if (m_progress && m_progress->setPhaseCallback)
        m_progress->setPhaseCallback(m_progress->userData, text.c_str());
}

void ProgressReporter::Log(std::int32_t kind, const std::string& text)
{
    if (m_progress && m_progress->addLogLineCallback)
        m_progress->addLogLineCallback(m_progress->userData, kind, text.c_str());
}

void ProgressReporter::CollectLibraryMessages()
{
    const auto take =
        [this](const char* library, const std::string& severity, const std::string& text)
    {
        const std::string line = library + (": " + text);
        Log(KindOfSeverity(severity), line);
        const bool error = severity == "SORRY" || severity == "FAILURE" || severity == "FATAL" ||
                           severity == "ABORT";
        // Later errors are still logged, but only the first is kept. libburn's messages are taken
        // before libisofs's, so within one call a libburn error wins.
        if (error && m_firstError.empty())
            m_firstError = line;
    };
    CollectBurnMessages([&](const std::string& severity, const std::string& text, int)
                        { take("libburn", severity, text); });
    CollectIsoMessages([&](const std::string& severity, const std::string& text, int)
                       { take("libisofs", severity, text); });
}

void ProgressReporter::AbortPossible(bool possible)
{
    if (!m_announceAbort || possible == m_abortPossible)
        return;
    m_abortPossible = possible;
    if (m_progress && m_progress->disableAbortCallback)
        m_progress->disableAbortCallback(m_progress->userData, possible ? 1 : 0);
}

bool ProgressReporter::AbortRequested()
{
    if (m_abortAnswered)
        return true;
    // The idle callback is asked only when the abort callback is not set or answers no.
    if (m_progress && m_progress->abortedCallback &&
        m_progress->abortedCallback(m_progress->userData))
        m_abortAnswered = true;
    else if (IdleAbortRequested())
        m_abortAnswered = true;
    return m_abortAnswered;
}

} // namespace neroapi
