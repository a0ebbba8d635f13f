/*
 * Routes four signals through one handler, Dispatch, which asks the registered functions from the
 * newest to the oldest and, when none answers true, passes the signal to the disposition found
 * before installation. InstallInterruptHandler fills the table first and then makes sure the
 * dispatcher is in place. The handler table and the saved terminal mode are shared with code
 * running inside a signal, so their contents are written before the count or flag that publishes
 * them is stored with release order.
 */
#include "platform/console/InterruptHandler.h"

#include "platform/console/SignalDispatch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace platform::console
{
namespace
{

constexpr int MAX_HANDLERS = 16;

struct DispatchedSignal
{
    int m_nSignal;
    std::uint32_t m_nEvent;
    bool m_bAskHandlers; // SIGQUIT is only dispatched to restore the terminal
    struct sigaction m_previous;
};

DispatchedSignal g_signals[] = {
    {SIGINT, CONSOLE_CTRL_C_EVENT, true, {}},
    {SIGHUP, CONSOLE_CLOSE_EVENT, true, {}},
    {SIGTERM, CONSOLE_SHUTDOWN_EVENT, true, {}},
    {SIGQUIT, 0, false, {}},
};

// The handler reads these; they are written only outside it. Plain lock-free
// atomics are all a signal handler may touch.
std::atomic<ConsoleHandler> g_handlers[MAX_HANDLERS];
// Slots fill from index 0, and a slot is stored before the count grows, so a reader that sees 3
// finds slots 0 to 2 filled.
std::atomic<int> g_nHandlers{0};
// Guards g_restoreMode and g_nRestoreFd, which are changed only while this is false.
std::atomic<bool> g_bRestoreArmed{false};
std::atomic<int> g_nRestoreFd{-1};
termios g_restoreMode{};
static_assert(std::atomic<ConsoleHandler>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex g_installMutex;
bool g_bDispatchInstalled = false;

void RestoreTerminal()
{
    if (g_bRestoreArmed.load(std::memory_order_acquire))
        tcsetattr(g_nRestoreFd.load(std::memory_order_relaxed), TCSANOW, &g_restoreMode);
}

void Dispatch(int signalNumber, siginfo_t* info, void* context)
{
    // The interrupted code may be between a failed call and its look at errno, which the calls
    // below can change.
    const int savedErrno = errno;
    DispatchedSignal* dispatched = nullptr;
    for (DispatchedSignal& entry : g_signals)
        if (entry.m_nSignal == signalNumber)
            dispatched = &entry;
    if (dispatched == nullptr)
        return;

    if (dispatched->m_bAskHandlers)
    {
        // With three handlers the indexes run 2, 1, 0, and the first true answer stops the walk.
        for (int index = g_nHandlers.load(std::memory_order_acquire) - 1; index >= 0; --index)
        {
            const ConsoleHandler handler = g_handlers[index].load(std::memory_order_relaxed);
            if (handler != nullptr && handler(dispatched->m_nEvent))
            {
                errno = savedErrno;
                return;
            }
        }
    }

    // SA_SIGINFO tells which of the two function pointers is in force; they may share storage, so
    // the flag is tested first.
    const struct sigaction& previous = dispatched->m_previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
        previous.sa_sigaction(signalNumber, info, context);
    else if (previous.sa_handler == SIG_IGN)
        ; // ignored before we came, ignored now
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr)
        previous.sa_handler(signalNumber);
    else
    {
        // The default action ends the process: leave the terminal as we found it, then
        // let the signal, blocked while we run, take its course when we return.
        RestoreTerminal();
        struct sigaction fallback
        {
        };
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signalNumber, &fallback, nullptr);
        raise(signalNumber);
    }
    errno = savedErrno;
}

} // namespace

bool EnsureSignalDispatch()
{
    std::lock_guard lock(g_installMutex);
    // Once installed, the reading pass below must not run again: it would record Dispatch as the
    // previous disposition and make it call itself.
    if (g_bDispatchInstalled)
        return true;
    struct sigaction action
    {
    };
    action.sa_sigaction = Dispatch;
    // SA_RESTART keeps other blocking calls of the process (drive I/O) from failing
    // with EINTR; the key wait uses poll, which is interrupted regardless.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The four signals block one another while Dispatch runs, so a second one cannot interrupt it
    // on the same thread.
    for (const DispatchedSignal& entry : g_signals)
        sigaddset(&action.sa_mask, entry.m_nSignal);
    // The first pass only reads the current dispositions, so a failure there leaves the process
    // unchanged.
    for (DispatchedSignal& entry : g_signals)
    {
        struct sigaction previous
        {
        };
        if (sigaction(entry.m_nSignal, nullptr, &previous) != 0)
            return false;
        entry.m_previous = previous;
    }
    for (const DispatchedSignal& entry : g_signals)
        if (sigaction(entry.m_nSignal, &action, nullptr) != 0)
            return false;
    g_bDispatchInstalled = true;
    return true;
}

void ArmTerminalRestore(int fd, const termios& mode)
{
    // Disarmed first, so a signal interrupting this thread during the next two stores does not
    // apply a half-copied mode.
    g_bRestoreArmed.store(false, std::memory_order_release);
    g_restoreMode = mode;
    g_nRestoreFd.store(fd, std::memory_order_relaxed);
    g_bRestoreArmed.store(true, std::memory_order_release);
}

void DisarmTerminalRestore()
{
    g_bRestoreArmed.store(false, std::memory_order_release);
}

bool InstallInterruptHandler(ConsoleHandler handler)
{
    if (handler == nullptr)
        return false;
    {
        std::lock_guard lock(g_installMutex);
        const int count = g_nHandlers.load(std::memory_order_relaxed);
        bool installed = false;
        // A duplicate skips the store but still goes on to EnsureSignalDispatch, whose result
        // becomes the answer.
        for (int index = 0; index < count; ++index)
            if (g_handlers[index].load(std::memory_order_relaxed) == handler)
                installed = true;
        if (!installed)
        {
            if (count == MAX_HANDLERS)
                return false;
            g_handlers[count].store(handler, std::memory_order_relaxed);
            g_nHandlers.store(count + 1, std::memory_order_release);
        }
    }
    return EnsureSignalDispatch();
}

} // namespace platform::console
