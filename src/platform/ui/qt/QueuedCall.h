// A call queued to the thread of a Qt object, from any thread: the one way our code
// hands work to another thread through Qt's event queues.
//
// Qt passes a queued call between threads under locks of its own (futexes on Linux),
// which the thread sanitizer cannot see: without a word from us it reports every such
// call as a race between the thread that queued it and the thread that runs it, on the
// call's own storage. Under the sanitizer this file says what Qt guarantees, and only
// that: queuing a call happens before it runs (or before it is dropped unrun). Qt's
// copy of the call into its event is made with the queuing thread's accesses hidden,
// since the sanitizer cannot see the hand-off that follows it; everything the call
// captured was made before and is ordered by the hand-off. Races in what the call does
// once it runs stay visible.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define LEDGERLY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LEDGERLY_THREAD_SANITIZER 1
#endif
#endif

#ifdef LEDGERLY_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace ui::qt
{

namespace detail
{

#ifdef LEDGERLY_THREAD_SANITIZER
// Stands for Qt's posted-event queues: every queuing releases it, every run acquires it,
// as Qt's queue lock orders every post before every later delivery.
inline char g_queuedCallOrder;

template <typename Task>
class OrderedCall
{
public:
    explicit OrderedCall(Task task) : m_task(std::move(task)) {}
    OrderedCall(OrderedCall&&) = default;
    OrderedCall(const OrderedCall&) = default;
    // A call dropped unrun (its object was destroyed first) still releases what it
    // captured on the receiving thread.
    ~OrderedCall() { __tsan_acquire(&g_queuedCallOrder); }

    void operator()()
    {
        __tsan_acquire(&g_queuedCallOrder);
        m_task();
    }

private:
    Task m_task;
};
#endif

} // namespace detail

// Any thread. Runs task on the thread of context once that thread's event loop gets to
// it; never runs it when context is destroyed first. Returns false when Qt refused the
// call (no such object). The task is moved into Qt's event and destroyed on the
// receiving thread.
template <typename Task>
bool QueueCall(QObject* context, Task task)
{
#ifdef LEDGERLY_THREAD_SANITIZER
    detail::OrderedCall<Task> call(std::move(task));
    __tsan_release(&detail::g_queuedCallOrder);
    __tsan_ignore_thread_begin();
    const bool queued = QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    __tsan_ignore_thread_end();
    return queued;
#else
    return QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
#endif
}

} // namespace ui::qt
