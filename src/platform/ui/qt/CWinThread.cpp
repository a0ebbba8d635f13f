#include "platform/ui/qt/CWinThread.h"

#include <memory>
#include <system_error>

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, void* pParam, int, UINT, DWORD, void*)
{
    if (pfnThreadProc == nullptr)
        return nullptr;
    auto thread = std::make_unique<CWinThread>();
    CWinThread* described = thread.get();
    try
    {
        std::thread worker([pfnThreadProc, pParam, owned = std::move(thread)]
                           { pfnThreadProc(pParam); });
        described->m_nThreadID = worker.get_id();
        worker.detach();
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
    return described;
}
