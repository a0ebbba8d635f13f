/*
 * Keeps the latest error text and a running log in one state that the whole process shares.
 * Setting an error replaces the previous one and also adds it to the log, while plain log lines
 * leave the error alone. Readers get copies, so nothing refers to the state once its mutex is
 * released.
 */
#include "platform/neroapi/internal/ErrorLog.h"

#include <mutex>

namespace neroapi
{
namespace
{

struct ErrorState
{
    std::mutex mutex;
    std::string lastError;
    std::string log;
};

ErrorState& State()
{
    static ErrorState state;
    return state;
}

// The caller must already hold the mutex, which is not recursive: locking again here would
// deadlock.
void AppendLocked(ErrorState& state, const std::string& line)
{
    state.log += line;
    if (line.empty() || line.back() != '\n')
        state.log += '\n';
}

} // namespace

void SetLastError(const std::string& text)
{
    ErrorState& state = State();
    std::lock_guard lock(state.mutex);
    state.lastError = text;
    while (!state.lastError.empty() && state.lastError.back() == '\n')
        state.lastError.pop_back();
    AppendLocked(state, state.lastError);
}

void AppendLog(const std::string& line)
{
    ErrorState& state = State();
    std::lock_guard lock(state.mutex);
    AppendLocked(state, line);
}

std::string LastError()
{
    ErrorState& state = State();
    std::lock_guard lock(state.mutex);
    return state.lastError;
}

std::string ErrorLogText()
{
    ErrorState& state = State();
    std::lock_guard lock(state.mutex);
    return state.log;
}

void ClearErrorState()
{
    ErrorState& state = State();
    std::lock_guard lock(state.mutex);
    state.lastError.clear();
    state.log.clear();
}

} // namespace neroapi
