#include "platform/pdflib/DataCheck.h"

#include <libdeflate.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace pdflib
{

unsigned char* ScratchBuffer::Room(std::size_t size, std::size_t keep)
{
    if (size > m_size)
    {
        // Grown by half again at least, so that a buffer filled a block at a time is
        // copied a few times only. Pages never written are never taken from the system.
        const std::size_t grown = std::max(size, m_size + m_size / 2);
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[grown]);
        if (keep > 0)
        {
            std::memcpy(bytes.get(), m_bytes.get(), std::min(keep, m_size));
        }
        m_bytes = std::move(bytes);
        m_size = grown;
    }
    return m_bytes.get();
}

void ScratchBuffer::Trim(std::size_t most)
{
    if (m_size > most)
    {
        m_bytes.reset();
        m_size = 0;
    }
}

CheckScratch::~CheckScratch()
{
    if (m_inflater != nullptr)
    {
        libdeflate_free_decompressor(m_inflater);
    }
}

libdeflate_decompressor* CheckScratch::Inflater()
{
    if (m_inflater == nullptr)
    {
        m_inflater = libdeflate_alloc_decompressor();
        if (m_inflater == nullptr)
        {
            throw std::bad_alloc();
        }
    }
    return m_inflater;
}

namespace
{

class FunctionCheck final : public DataCheck
{
public:
    explicit FunctionCheck(std::function<std::string(CheckScratch&)> check)
        : m_check(std::move(check))
    {
    }
    std::size_t Parts() const override { return 1; }
    void RunPart(std::size_t, CheckScratch& scratch) override { m_found = m_check(scratch); }
    std::string Verdict(CheckScratch&) override { return m_found; }

private:
    std::function<std::string(CheckScratch&)> m_check;
    std::string m_found;
};

} // namespace

std::shared_ptr<DataCheck> OnePartCheck(std::function<std::string(CheckScratch&)> check)
{
    return std::make_shared<FunctionCheck>(std::move(check));
}

namespace
{

struct WorkerStart
{
    std::function<void()> body;
    cpu_set_t anywhere; // where the process may run
    bool placed = false;
};

void* RunWorker(void* argument)
{
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    if (start->placed)
    {
        ::pthread_setaffinity_np(::pthread_self(), sizeof start->anywhere, &start->anywhere);
    }
    start->body();
    return nullptr;
}

// Starts `body` on a new thread that begins on another core than the calling thread's:
// a new thread otherwise waits on its starter's core, which goes on loading pages, until
// the scheduler moves it, a millisecond and more later. Once running it may run on any
// core the process may. False when no thread could be started.
bool StartThread(std::function<void()> body, pthread_t& thread)
{
    auto start = std::make_unique<WorkerStart>();
    start->body = std::move(body);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
    {
        return false;
    }
    const int here = ::sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE &&
        ::pthread_getaffinity_np(::pthread_self(), sizeof start->anywhere, &start->anywhere) == 0 &&
        CPU_COUNT(&start->anywhere) > 1)
    {
        cpu_set_t elsewhere = start->anywhere;
        CPU_CLR(here, &elsewhere);
        start->placed = CPU_COUNT(&elsewhere) > 0 &&
                        ::pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
    }
    const int made = ::pthread_create(&thread, &attributes, RunWorker, start.get());
    ::pthread_attr_destroy(&attributes);
    if (made != 0)
    {
        return false;
    }
    start.release(); // the thread's now
    return true;
}

} // namespace

struct CheckPool::Run
{
    std::shared_ptr<DataCheck> check;
    std::atomic<std::size_t> left{0};
    std::promise<std::string> verdict;
    std::mutex errorMutex;
    std::exception_ptr error; // the first a part raised
};

CheckPool::CheckPool(unsigned threads) : m_most(std::max(1U, threads)) {}

CheckPool::~CheckPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (const pthread_t worker : m_workers)
    {
        ::pthread_join(worker, nullptr);
    }
}

std::shared_future<std::string> CheckPool::Submit(std::shared_ptr<DataCheck> check)
{
    auto run = std::make_shared<Run>();
    run->check = std::move(check);
    const std::size_t parts = run->check->Parts();
    run->left = parts;
    std::shared_future<std::string> verdict = run->verdict.get_future().share();
    if (parts == 0)
    {
        CheckScratch scratch;
        run->verdict.set_value(run->check->Verdict(scratch));
        return verdict;
    }
    // A worker more for each part that no idle worker will take (started outside the
    // lock, so that the workers go on meanwhile): small checks that end before the next
    // comes keep a few workers busy rather than many starting.
    std::size_t start = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t part = 0; part < parts; ++part)
        {
            m_tasks.push_back(Task{run, part});
        }
        const std::size_t unclaimed = m_tasks.size() > m_idle ? m_tasks.size() - m_idle : 0;
        start = std::min<std::size_t>(m_most - m_workers.size(), unclaimed);
        m_idle += start;
    }
    m_wake.notify_all();
    for (; start > 0; --start)
    {
        pthread_t worker;
        if (!StartThread([this] { Work(); }, worker))
        {
            // No thread to spare: those there are take the work.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idle -= start;
            break;
        }
        m_workers.push_back(worker);
    }
    if (m_workers.empty())
    {
        // Not one thread could be started: the parts run here.
        CheckScratch scratch;
        for (;;)
        {
            Task task;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_tasks.empty())
                {
                    break;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            Perform(task, scratch);
        }
    }
    return verdict;
}

void CheckPool::Work()
{
    CheckScratch scratch;
    for (;;)
    {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_stop)
            {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            --m_idle;
        }
        Perform(task, scratch);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_idle;
    }
}

void CheckPool::Perform(const Task& task, CheckScratch& scratch)
{
    Run& run = *task.run;
    try
    {
        run.check->RunPart(task.part, scratch);
    }
    catch (...)
    {
        std::lock_guard<std::mutex> lock(run.errorMutex);
        if (!run.error)
        {
            run.error = std::current_exception();
        }
    }
    if (run.left.fetch_sub(1, std::memory_order_acq_rel) != 1)
    {
        return;
    }
    // The last part: every other part's results are visible here.
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(run.errorMutex);
        error = run.error;
    }
    if (error)
    {
        run.verdict.set_exception(error);
        return;
    }
    try
    {
        run.verdict.set_value(run.check->Verdict(scratch));
    }
    catch (...)
    {
        run.verdict.set_exception(std::current_exception());
    }
}

} // namespace pdflib
