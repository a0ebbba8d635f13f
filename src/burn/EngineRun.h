// One run of the engine: what it holds from start to end, released before RunEngine
// returns.
#pragma once

#include "burn/EngineOptions.h"
#include "platform/neroapi/NeroApi.h"

#include <cstdio>

struct EngineRun
{
    NeroDeviceHandle m_hDevice = nullptr;      // from NeroOpenDevice
    NeroDriveList* m_pDriveList = nullptr;     // from NeroGetAvailableDrivesEx
    NeroCDInfo* m_pCDInfo = nullptr;           // from NeroGetCDInfo / NeroGetDiscImageInfo
    void* m_pCDStamp = nullptr;                // from a session import
    bool m_bLibraryLoaded = false;             // ConnectNeroApi succeeded
    std::FILE* m_pResultLog = nullptr;         // the open --error_log file
    bool m_bInteractionNeeded = false;         // a question needed a person
    EngineOptions m_options;
};

// The process-wide settings record given to NeroInit; its user-dialog data is the
// current run. The progress record's user data points at it.
extern NeroSettings g_neroSettings;

// The idle callback (and the progress record's aborted callback): answers g_bAbort.
NEROAPI_BOOL OnIdle(void* userData);
