#include "platform/neroapi/internal/LibraryThreadWatch.h"

#include <algorithm>
#include <vector>

namespace neroapi
{
namespace
{

// One per thread that ever enlisted: its destructor runs when the thread ends (glibc runs
// the destructors of thread_local objects on every thread's exit, libburn's included),
// after everything the thread did in our code.
struct ThreadEndHook
{
    std::vector<std::shared_ptr<LibraryThreadWatch>> watches;
    const LibraryThreadWatch* last = nullptr; // the fast path of repeated calls

    ~ThreadEndHook()
    {
        for (const std::shared_ptr<LibraryThreadWatch>& watch : watches)
            watch->ThreadEnded();
    }
};

thread_local ThreadEndHook t_hook;

} // namespace

std::shared_ptr<LibraryThreadWatch> LibraryThreadWatch::Create()
{
    return std::make_shared<LibraryThreadWatch>(std::this_thread::get_id());
}

void LibraryThreadWatch::Enlist()
{
    if (t_hook.last == this || std::this_thread::get_id() == m_owner)
        return;
    t_hook.last = this;
    const bool known = std::any_of(t_hook.watches.begin(), t_hook.watches.end(),
                                   [this](const std::shared_ptr<LibraryThreadWatch>& watch)
                                   { return watch.get() == this; });
    if (known)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_running;
        m_observed = true;
    }
    // The owner still holds its share: this thread is running our code on its behalf.
    t_hook.watches.push_back(shared_from_this());
}

bool LibraryThreadWatch::Observed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observed;
}

bool LibraryThreadWatch::WaitUntilEnded(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [this] { return m_running == 0; });
}

void LibraryThreadWatch::ThreadEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_ended.notify_all();
}

} // namespace neroapi
