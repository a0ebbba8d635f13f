// NeroCreateProgress: the caller's progress record, filled in by the caller.

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/Allocation.h"

NEROAPI_EXPORT NeroProgress* NeroCreateProgress()
{
    return static_cast<NeroProgress*>(neroapi::AllocateZeroed(sizeof(NeroProgress)));
}
