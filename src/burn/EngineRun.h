// One run of the engine: what it holds from start to end, released before RunEngine
// returns.
#pragma once

#include "burn/EngineOptions.h"
#include "platform/neroapi/NeroApi.h"

#include <cstdio>
#include <string>
#include <vector>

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
    // What the person should know of the run besides its result: one sentence for each
    // link of the project left off the disc. Printed as it is found; kept for the caller
    // (LastRunNotes).
    std::vector<std::string> m_notes;
    // The index of a set that a disc of a set carries, written for the run and removed
    // when the write or the estimate has ended (empty when there is none).
    std::string m_setIndexFile;
};

// The process-wide settings record given to NeroInit; its user-dialog data is the
// current run. The progress record's user data points at it.
extern NeroSettings g_neroSettings;

// The idle callback (and the progress record's aborted callback): answers g_bAbort.
NEROAPI_BOOL OnIdle(void* userData);
