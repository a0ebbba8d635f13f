#include "platform/ui/qt/CWinThread.h"

#include <future>
#include <memory>
#include <system_error>

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, void* pParam, int, UINT, DWORD, void*)
{
    if (pfnThreadProc == nullptr)
        return nullptr;
    auto thread = std::make_unique<CWinThread>();
    CWinThread* described = thread.get();
    // The function waits until the description is complete: a thread that ended before
    // it would have taken the description with it.
    std::promise<void> describedReady;
    std::shared_future<void> ready = describedReady.get_future().share();
    try
    {
        std::thread worker(
            [pfnThreadProc, pParam, ready, owned = std::move(thread)]
            {
                ready.wait();
                pfnThreadProc(pParam);
            });
        described->m_nThreadID = worker.get_id();
        worker.detach();
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
    describedReady.set_value();
    return described;
}
