// Everything that loads the recording library takes this lock for as long as it holds
// the library: each run of the engine, the disc-folder provider outside a run and the
// burn page's own listing of the recorders. The library, its settings record and the
// drive list text are process-wide, so no two of them may overlap; one that comes while
// another holds the lock waits for it to end.
#pragma once

#include <mutex>

class EngineLibraryLock
{
public:
    // Waits until no other thread holds the library. The same thread may take the lock
    // again inside (a provider called during a run). Any thread.
    EngineLibraryLock();
    ~EngineLibraryLock();
    EngineLibraryLock(const EngineLibraryLock&) = delete;
    EngineLibraryLock& operator=(const EngineLibraryLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// True while the calling thread is inside RunEngine: the library is loaded and its
// session started on this thread.
bool InsideEngineRun();

// RunEngine marks its thread for its whole length with this.
class EngineRunScope
{
public:
    EngineRunScope();
    ~EngineRunScope();
    EngineRunScope(const EngineRunScope&) = delete;
    EngineRunScope& operator=(const EngineRunScope&) = delete;

private:
    EngineLibraryLock m_lock;
};
