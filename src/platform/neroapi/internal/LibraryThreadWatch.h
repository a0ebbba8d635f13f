// The end of libburn's own threads, seen from the callbacks they run in our code.
//
// libburn reports a write's drive as idle while its write thread is still running: the
// thread then still releases its reference to the write options (a plain counter, not
// atomic) and unregisters itself, and until it has done so the next drive operation of
// the process is refused. libburn offers no call that waits for that thread, so a write
// ends only when every libburn thread that ran our callbacks has ended: each such thread
// enlists itself here, and a thread-exit hook of its own marks its end.
//
// Threads: Create and WaitUntilEnded on the thread that runs the write (that thread is
// never enlisted); Enlist on any thread, typically libburn's, from a callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace neroapi
{

class LibraryThreadWatch : public std::enable_shared_from_this<LibraryThreadWatch>
{
public:
    // A watch owned by the calling thread; each enlisted thread keeps a share of it until
    // it ends, so the watch outlives a thread that runs longer than the wait.
    static std::shared_ptr<LibraryThreadWatch> Create();

    // Records that the calling thread runs our code (once per thread and watch; cheap
    // after the first call). Does nothing on the watch's own thread.
    void Enlist();

    // Whether a thread other than the watch's own was ever enlisted.
    bool Observed() const;

    // Waits until every enlisted thread has ended. True when they have (or none was
    // enlisted); false when `timeout` passed first. Everything those threads did before
    // they ended happens before this returns true.
    bool WaitUntilEnded(std::chrono::milliseconds timeout);

    // Called by the thread-exit hook of an enlisted thread.
    void ThreadEnded();

    explicit LibraryThreadWatch(std::thread::id owner) : m_owner(owner) {}

private:
    const std::thread::id m_owner;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_running = 0;
    bool m_observed = false;
};

} // namespace neroapi
