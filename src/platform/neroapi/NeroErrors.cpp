// The error, memory and text functions of the interface.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"

#include <cstdlib>

using namespace neroapi;

// Hands the library's error state and fixed prompt texts to callers as C strings. Each text is a
// fresh copy that the caller releases with NeroFreeMem, and null stands for no text.
// NeroClearErrors resets the state that the two getters read from.
NEROAPI_EXPORT char* NeroGetLastError()
{
    const std::string text = LastError();
    return text.empty() ? nullptr : DuplicateText(text);
}

NEROAPI_EXPORT char* NeroGetErrorLog()
{
    // Messages libburn and libisofs queued since the last call belong in the log too.
    CollectBurnMessages();
    CollectIsoMessages();
    const std::string text = ErrorLogText();
    return text.empty() ? nullptr : DuplicateText(text);
}

NEROAPI_EXPORT void NeroClearErrors()
{
    ClearErrorState();
}

// Memory given out by this interface must come from the malloc family for this to work; null is
// allowed and does nothing.
NEROAPI_EXPORT void NeroFreeMem(void* memory)
{
    std::free(memory);
}

NEROAPI_EXPORT char* NeroGetLocalizedWaitCDTexts(std::int32_t reason)
{
    const char* text = nullptr;
    switch (reason)
    {
    case NERO_WAIT_INSERT_BLANK:
        text = "Please insert a blank or rewritable disc into the recorder.";
        break;
    case NERO_WAIT_REMOVE:
        text = "Please remove the disc from the recorder.";
        break;
    case NERO_WAIT_INSERT_REWRITABLE:
        text = "Please insert a rewritable disc (CD-RW) into the recorder.";
        break;
    case NERO_WAIT_WAITING_FOR_DRIVE:
        text = "waiting for the drive, another burn is using it";
        break;
    // An unknown reason gives null without recording an error.
    default:
        return nullptr;
    }
    return DuplicateText(text);
}
