/*
 * Keeps a process-wide table from handle numbers to handlers and executors, and runs or queues
 * messages through it. SendMessage calls the handler directly when there is no executor or the
 * caller is on the owner thread; otherwise it posts a task and blocks for the reply. Queued tasks
 * carry the handle instead of the entry and look it up again on their turn, which is how messages
 * to a window destroyed in between are dropped. A per-thread counter tells a handler whether its
 * message was posted.
 */
#include "platform/ui/Window.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace ui
{
namespace
{

struct WindowEntry
{
    MessageHandler handler;
    std::shared_ptr<Executor> executor;
};

class WindowTable
{
public:
    static WindowTable& Instance()
    {
        static WindowTable table;
        return table;
    }

    HWND Add(MessageHandler handler, std::shared_ptr<Executor> executor)
    {
        std::lock_guard lock(m_mutex);
        // The first id is 1, which leaves zero to the null handle.
        const std::uintptr_t id = ++m_lastId;
        m_windows.emplace(id, std::make_shared<WindowEntry>(
                                  WindowEntry{std::move(handler), std::move(executor)}));
        return reinterpret_cast<HWND>(id);
    }

    void Remove(HWND hwnd)
    {
        std::lock_guard lock(m_mutex);
        m_windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    }

    // The shared pointer keeps the entry alive while its handler runs, even if that handler
    // destroys its own window. The lock ends on return, so handlers can call back into the table.
    std::shared_ptr<WindowEntry> Find(HWND hwnd)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
        return it == m_windows.end() ? nullptr : it->second;
    }

private:
    std::mutex m_mutex;
    std::uintptr_t m_lastId = 0;
    std::map<std::uintptr_t, std::shared_ptr<WindowEntry>> m_windows;
};

// Above zero while this thread runs a posted message. It is per thread because several threads can
// run handlers at once.
thread_local int t_postedDepth = 0;

// Marks the handler run as one of a posted message; nests when a handler pumps.
class PostedScope
{
public:
    PostedScope() { ++t_postedDepth; }
    ~PostedScope() { --t_postedDepth; }
    PostedScope(const PostedScope&) = delete;
    PostedScope& operator=(const PostedScope&) = delete;
};

// A sent message inside a posted one is not posted itself.
class SentScope
{
public:
    // The depth is saved and not just cleared: when a posted handler at depth 1 sends a message,
    // the inner handler sees 0 and the outer one sees 1 again afterwards.
    SentScope() : m_saved(t_postedDepth) { t_postedDepth = 0; }
    ~SentScope() { t_postedDepth = m_saved; }
    SentScope(const SentScope&) = delete;
    SentScope& operator=(const SentScope&) = delete;

private:
    int m_saved;
};

// Runs the handler only if the window still lives when the task gets its turn.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto entry = WindowTable::Instance().Find(hwnd);
    return entry ? entry->handler(message, wParam, lParam) : 0;
}

} // namespace

struct QueueExecutor::State
{
    // The state is made in the executor's constructor, so this records the constructing thread.
    std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

QueueExecutor::QueueExecutor() : m_state(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr has to delete it.
QueueExecutor::~QueueExecutor() = default;

bool QueueExecutor::IsOwnerThread() const
{
    return std::this_thread::get_id() == m_state->owner;
}

void QueueExecutor::Post(std::function<void()> task)
{
    std::lock_guard lock(m_state->mutex);
    m_state->tasks.push_back(std::move(task));
}

int QueueExecutor::RunPending()
{
    int count = 0;
    for (;;)
    {
        std::function<void()> task;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->tasks.empty())
                return count;
            task = std::move(m_state->tasks.front());
            m_state->tasks.pop_front();
        }
        // Runs outside the lock, so a task can post to this same queue; the loop then picks up the
        // new task too.
        task();
        ++count;
    }
}

HWND CreateWindowHandle(MessageHandler handler, std::shared_ptr<Executor> executor)
{
    return WindowTable::Instance().Add(std::move(handler), std::move(executor));
}

void DestroyWindowHandle(HWND hwnd)
{
    WindowTable::Instance().Remove(hwnd);
}

bool IsWindow(HWND hwnd)
{
    return hwnd != nullptr && WindowTable::Instance().Find(hwnd) != nullptr;
}

bool IsDeliveringPostedMessage()
{
    return t_postedDepth > 0;
}

} // namespace ui

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto entry = ui::WindowTable::Instance().Find(hwnd);
    if (!entry)
        return 0;
    // On the owner thread the call must be direct: waiting here would block the thread that has to
    // run the queued task.
    if (!entry->executor || entry->executor->IsOwnerThread())
    {
        const ui::SentScope sent;
        return entry->handler(message, wParam, lParam);
    }

    // A blocking queued call: the reply is kept under the same mutex as the done
    // flag, so a handler that finishes before the caller starts waiting is not lost.
    struct Reply
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        LRESULT result = 0;
    };
    // Owned by both sides, since the caller may wake and return while the task is still releasing
    // the mutex or notifying.
    auto reply = std::make_shared<Reply>();
    entry->executor->Post(
        [reply, hwnd, message, wParam, lParam]
        {
            LRESULT result = 0;
            {
                const ui::SentScope sent;
                // Gives 0 if the window was destroyed while the task was queued; the reply is
                // still completed, so the caller wakes.
                result = ui::Deliver(hwnd, message, wParam, lParam);
            }
            std::lock_guard lock(reply->mutex);
            reply->result = result;
            reply->done = true;
            reply->cv.notify_one();
        });
    std::unique_lock lock(reply->mutex);
    // The predicate guards against spurious wake-ups and returns at once when the reply is already
    // there.
    reply->cv.wait(lock, [&] { return reply->done; });
    return reply->result;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto entry = ui::WindowTable::Instance().Find(hwnd);
    if (!entry)
        return FALSE;
    if (!entry->executor)
    {
        const ui::PostedScope posted;
        entry->handler(message, wParam, lParam);
        return TRUE;
    }
    entry->executor->Post(
        [hwnd, message, wParam, lParam]
        {
            const ui::PostedScope posted;
            ui::Deliver(hwnd, message, wParam, lParam);
        });
    // TRUE means queued, not handled: the window can still be destroyed before the task runs.
    return TRUE;
}
