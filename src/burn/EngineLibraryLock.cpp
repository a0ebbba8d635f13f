/*
 * Serialises use of the recording library with one process-wide recursive mutex, and counts per
 * thread how deeply engine runs are nested.
 */
#include "burn/EngineLibraryLock.h"

namespace
{

std::recursive_mutex& LibraryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

thread_local int t_runDepth = 0;

} // namespace

EngineLibraryLock::EngineLibraryLock() : m_lock(LibraryMutex()) {}

EngineLibraryLock::~EngineLibraryLock() = default;

bool InsideEngineRun()
{
    return t_runDepth > 0;
}

EngineRunScope::EngineRunScope()
{
    ++t_runDepth;
}

EngineRunScope::~EngineRunScope()
{
    --t_runDepth;
}
