// Window handles and the message calls between windows and threads, without any GUI
// library. The Qt layer registers its widgets here; tests register plain handlers.
//
// A handle names one live window. Once destroyed, a handle stays invalid for ever
// (numbers are never reused); SendMessage and PostMessage to it do nothing and return 0.
// The null handle is valid to pass and does nothing either.
#pragma once

#include "platform/ui/WinTypes.h"

#include <functional>
#include <memory>

namespace ui
{

// Handles the messages of one window. Runs on the window's owner thread.
using MessageHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Where a window's messages run. The Qt layer's executor runs tasks on the
// user-interface thread; QueueExecutor below serves tests.
class Executor
{
public:
    virtual ~Executor() = default;
    // True when called on the thread the window belongs to.
    virtual bool IsOwnerThread() const = 0;
    // Queues the task to run later on the owner thread; returns at once. May be
    // called from any thread. Every task posted must run in the end (a blocking
    // SendMessage waits for it): post to an object that outlives the windows.
    virtual void Post(std::function<void()> task) = 0;
};

// An executor whose owner is the thread that constructed it; queued tasks run when
// that thread calls RunPending(). Thread-safe.
class QueueExecutor : public Executor
{
public:
    QueueExecutor();
    ~QueueExecutor() override;
    bool IsOwnerThread() const override;
    void Post(std::function<void()> task) override;
    // Runs every task queued so far, and those they queue. Owner thread only.
    // Returns the number of tasks run.
    int RunPending();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Registers a window. With no executor the window belongs to every thread: messages
// run at once on the caller's thread (PostMessage too). Any thread may call.
HWND CreateWindowHandle(MessageHandler handler, std::shared_ptr<Executor> executor = nullptr);

// Unregisters a window; its handle is invalid from now on. A message already running
// finishes; queued ones are dropped. Any thread may call.
void DestroyWindowHandle(HWND hwnd);

// True while the handle names a registered window.
bool IsWindow(HWND hwnd);

// True while the calling thread runs a handler for a message that PostMessage queued
// (not one that SendMessage delivers). The Qt layer offers posted messages to the
// windows' pre-translation first, as a message loop does.
bool IsDeliveringPostedMessage();

} // namespace ui

// Runs the window's handler and returns its result. From a thread other than the
// window's owner, the handler runs on the owner thread while the caller waits.
// Returns 0 for the null handle or a dead one.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Queues the message for the window's owner thread and returns at once. Returns FALSE
// (and queues nothing) for the null handle or a dead one.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
