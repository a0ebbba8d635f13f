// The one burn run of the process: from Burn to the end of the last worker. A run is
// started only while none is in progress, and whoever closes the wizard can ask a run
// to stop and wait until its workers have ended. Any thread unless said otherwise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class BurnRunGate
{
public:
    static BurnRunGate& Instance();

    // Starts a run when none is in progress, waiting up to `wait` for one that is
    // ending (its worker may still be returning from its last message). False when a
    // run is still in progress then. A new run is not one that is closing.
    bool TryStart(std::chrono::milliseconds wait);
    // Called by the worker that ends the run, as its last act.
    void End();
    bool InProgress() const;

    // Marks the run as closing: its first worker asks nothing more and starts no write.
    void RequestClose();
    bool IsClosing() const;

    // Waits until the run has ended or `wait` passed; true when it has ended.
    bool WaitForEnd(std::chrono::milliseconds wait) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_inProgress = false;
    bool m_closing = false;
};
