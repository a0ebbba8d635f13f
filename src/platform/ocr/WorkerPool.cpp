/*
 * Reads page images on a set of threads and holds each result until it is taken. A submitted path
 * goes through m_queue to a worker, and its entry in m_pages stays empty until a result is stored;
 * taking that result erases the entry. One mutex guards the queue, the map and the unread count,
 * and it is released while a page is being recognised.
 */
#include "platform/ocr/WorkerPool.h"

namespace ocr
{

WorkerPool::WorkerPool(std::string languages, unsigned workers)
    : m_languages(std::move(languages))
{
    try
    {
        for (unsigned i = 0; i < std::max(workers, 1U); ++i)
        {
            m_workers.emplace_back([this] { Work(); });
        }
    }
    catch (...)
    {
        // A thread the system would not start: the ones started end before the
        // failure goes on (a running thread left unjoined would end the process).
        Stop();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    Stop();
}

void WorkerPool::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    // Joined without the mutex held: a worker in the middle of a page needs it once more before it
    // can see m_stopping and return.
    for (std::thread& worker : m_workers)
    {
        worker.join();
    }
}

void WorkerPool::Submit(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel = false;
        auto [it, added] = m_pages.try_emplace(path);
        if (!added && !it->second)
        {
            return; // already queued or being read
        }
        // A result not yet taken is dropped here, and the page is queued anew.
        it->second.reset();
        ++m_unread;
        m_queue.push_back(path);
    }
    m_wake.notify_one();
}

bool WorkerPool::Has(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pages.count(path) != 0;
}

// An unknown path gives nothing at once. A timeout gives nothing too, but the entry stays, so a
// later call can still take the page.
std::optional<PageText> WorkerPool::Take(const std::string& path,
                                              std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [&]
    {
        const auto it = m_pages.find(path);
        return it == m_pages.end() || it->second.has_value();
    };
    m_done.wait_for(lock, timeout, ready);
    // Looked up afresh, as the map may have changed while the wait had released the mutex.
    const auto it = m_pages.find(path);
    if (it == m_pages.end() || !it->second)
    {
        return std::nullopt;
    }
    std::optional<PageText> text = std::move(it->second);
    m_pages.erase(it);
    return text;
}

std::size_t WorkerPool::Unread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unread;
}

void WorkerPool::CancelAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel = true;
        // Only queued pages get their result here; one being read stays unread until its worker
        // stores what Read returns.
        for (const std::string& path : m_queue)
        {
            PageText cancelled;
            cancelled.error = "cancelled";
            m_pages[path] = std::move(cancelled);
            --m_unread;
        }
        m_queue.clear();
    }
    m_done.notify_all();
}

void WorkerPool::Work()
{
    // Made here because a Recognizer may be used only by the thread that made it.
    Recognizer recognizer(m_languages);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
        {
            return;
        }
        const std::string path = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        PageText text = recognizer.Read(path, m_cancel);
        lock.lock();
        // A page submitted again meanwhile is read again; this result is its.
        auto it = m_pages.find(path);
        if (it != m_pages.end() && !it->second)
        {
            it->second = std::move(text);
        }
        --m_unread;
        m_done.notify_all();
    }
}

} // namespace ocr
