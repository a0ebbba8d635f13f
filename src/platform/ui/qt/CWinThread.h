// Worker threads started the framework's way: AfxBeginThread runs the function with
// its parameter on a new thread, which ends when the function returns.
#pragma once

#include "platform/ui/WinTypes.h"

#include <thread>

using AFX_THREADPROC = UINT (*)(void* pParam);

inline constexpr int THREAD_PRIORITY_NORMAL = 0;

class CWinThread
{
public:
    std::thread::id m_nThreadID;
};

// Starts the thread at once. The object returned describes it and is owned by the
// thread: it is valid only until the function returns, so a caller that keeps it must
// not outlive the thread. Null when no thread could be started. Any thread.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, void* pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);
