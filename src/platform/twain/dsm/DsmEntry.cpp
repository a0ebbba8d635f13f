// The module's exports: the manager's single entry point, and the one test-only hook
// that DsmTestDrive.h describes.
#include "platform/twain/Twain.h"
#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/twain/dsm/Manager.h"
#include "platform/twain/dsm/Source.h"

extern "C" [[gnu::visibility("default")]] TW_UINT16 DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest,
                                                               TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                                               TW_MEMREF pData)
{
    return dsm::Manager::Instance().Entry(pOrigin, pDest, dg, dat, msg, pData);
}

extern "C" [[gnu::visibility("default")]] void LedgerlyDsmTest_SetOptionAfterPages(const char* name,
                                                                                   const char* value, int pages)
{
    auto& options = dsm::ScriptedOptions();
    if (name == nullptr)
    {
        options.clear();
        return;
    }
    options.push_back({pages, name, value != nullptr ? value : ""});
}

// Both exports have the types the callers look them up with.
static_assert(std::is_same_v<decltype(&DSM_Entry), DSMENTRYPROC>);
static_assert(std::is_same_v<decltype(&LedgerlyDsmTest_SetOptionAfterPages),
                             dsm::testdrive::DsmSetOptionAfterPagesProc>);
