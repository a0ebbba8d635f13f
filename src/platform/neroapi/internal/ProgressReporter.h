// Reports of one burn to the caller's progress record (NeroProgress), and the questions
// whether the caller wants to stop. Every call runs the caller's callbacks on the calling
// thread, which must be the thread that called NeroBurn.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <string>

namespace neroapi
{

class ProgressReporter
{
public:
    // `progress` may be null (nothing is reported); it must outlive the reporter.
    // `announceAbort` (burn flag NBF_DISABLE_ABORT) makes AbortPossible tell the caller
    // through the disable-abort callback.
    ProgressReporter(const NeroProgress* progress, bool announceAbort);

    // A percentage 0 to 100 of the whole burn. Values are kept monotone: a lower value
    // than the last one reported is raised to it, and a repeated value is not sent
    // again. The callback's answer is remembered (see AbortRequested).
    void Percent(int percent);
    // Sends the last percentage again and remembers the answer; used while waiting.
    void PollPercent();
    int LastPercent() const { return m_percent; }
    // A step of its own after the write (adding error-correction data): the bar starts
    // again from 0, and Percent counts that step's progress.
    void RestartPercent() { m_percent = -1; }

    // A major phase (NERO_PHASE_*).
    void MajorPhase(std::int32_t phase);
    // A short text for the current step.
    void Phase(const std::string& text);
    // A log line of kind NERO_TEXT_*.
    void Log(std::int32_t kind, const std::string& text);
    // Moves pending libburn and libisofs messages into the log lines (and the error log).
    void CollectLibraryMessages();
    // The first message of severity SORRY or worse that CollectLibraryMessages moved, with
    // its library's name ("libburn: ..."); empty when there was none. Usually the cause
    // of a failure: the messages after it tell only that the operation failed.
    const std::string& FirstLibraryError() const { return m_firstError; }

    // Tells the caller whether the burn can be interrupted now; only when the burn flags
    // asked for it, and only on a change.
    void AbortPossible(bool possible);

    // True when the caller asked to stop: a progress callback answered non-zero, the
    // aborted callback answers non-zero, or the session's idle callback does.
    bool AbortRequested();

private:
    const NeroProgress* m_progress;
    bool m_announceAbort;
    bool m_abortPossible = true;
    bool m_abortAnswered = false;
    int m_percent = -1;
    std::string m_firstError;
};

} // namespace neroapi
