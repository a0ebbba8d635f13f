#include "scan/CPageImageStore.h"

#include <utility>
#include <vector>

// What the worker and the user-interface thread share, under one mutex. Posted report
// tasks hold it too: a task that runs after the store is gone finds `alive` false.
struct CPageImageStore::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    std::vector<Stored> done;
    bool writing = false;
    bool stopping = false;
    bool alive = true;
    CPageImageStore* owner = nullptr;
};

CPageImageStore::CPageImageStore(std::shared_ptr<ui::Executor> executor, StoredCallback stored)
    : m_executor(std::move(executor)), m_stored(std::move(stored)),
      m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_worker = std::thread([this] { Work(); });
}

CPageImageStore::~CPageImageStore()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->alive = false;
    }
    m_shared->changed.notify_all();
    m_worker.join();
}

void CPageImageStore::Store(CxImage&& image, std::uint32_t number, std::string path)
{
    ++m_outstanding;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->queue.push_back(Job{std::move(image), number, std::move(path)});
    }
    m_shared->changed.notify_all();
}

std::size_t CPageImageStore::Outstanding() const
{
    return m_outstanding;
}

void CPageImageStore::WaitAll()
{
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->changed.wait(lock, [this] { return m_shared->queue.empty() && !m_shared->writing; });
    }
    Report();
}

void CPageImageStore::Report()
{
    std::vector<Stored> done;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        done.swap(m_shared->done);
    }
    for (const Stored& stored : done)
    {
        --m_outstanding;
        if (m_stored)
            m_stored(stored);
    }
}

void CPageImageStore::Work()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    for (;;)
    {
        m_shared->changed.wait(lock, [this] { return m_shared->stopping || !m_shared->queue.empty(); });
        if (m_shared->queue.empty())
            return; // stopping, and every page is written
        Job job = std::move(m_shared->queue.front());
        m_shared->queue.pop_front();
        m_shared->writing = true;
        lock.unlock();

        Stored stored{job.number, job.path, {}};
        if (!job.image.Save(job.path.c_str(), CXIMAGE_FORMAT_TIFF))
            stored.error = job.image.GetLastError();
        job.image.Destroy();

        lock.lock();
        m_shared->writing = false;
        m_shared->done.push_back(std::move(stored));
        // One report task per page; a task finds the reports of every page written by
        // then, so later tasks may find nothing left.
        if (m_shared->alive)
        {
            std::shared_ptr<Shared> shared = m_shared;
            m_executor->Post(
                [shared]
                {
                    CPageImageStore* owner = nullptr;
                    {
                        std::lock_guard<std::mutex> hold(shared->mutex);
                        owner = shared->alive ? shared->owner : nullptr;
                    }
                    // The owner lives on this thread: it cannot go away while the
                    // report runs.
                    if (owner != nullptr)
                        owner->Report();
                });
        }
        m_shared->changed.notify_all();
    }
}
