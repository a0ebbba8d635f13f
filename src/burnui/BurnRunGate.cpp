/*
 * Two flags share one mutex, and a condition variable wakes waiters when a run ends, so starting
 * and closing callers sleep instead of polling.
 */
#include "burnui/BurnRunGate.h"

BurnRunGate& BurnRunGate::Instance()
{
    static BurnRunGate gate;
    return gate;
}

bool BurnRunGate::TryStart(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // The test and the set below happen under one hold of the lock, so two callers can't both
    // start; a free gate is taken without waiting.
    if (!m_ended.wait_for(lock, wait, [this] { return !m_inProgress; }))
        return false;
    m_inProgress = true;
    m_closing = false;
    return true;
}

void BurnRunGate::End()
{
    std::lock_guard lock(m_mutex);
    m_inProgress = false;
    m_ended.notify_all();
}

bool BurnRunGate::InProgress() const
{
    std::lock_guard lock(m_mutex);
    return m_inProgress;
}

void BurnRunGate::RequestClose()
{
    std::lock_guard lock(m_mutex);
    m_closing = true;
}

bool BurnRunGate::IsClosing() const
{
    std::lock_guard lock(m_mutex);
    return m_closing;
}

bool BurnRunGate::WaitForEnd(std::chrono::milliseconds wait) const
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, wait, [this] { return !m_inProgress; });
}
