// The process-wide state through which the pages, the burn workers and the burn
// engine exchange data. Plain data with no GUI dependency: the engine links it too.
//
// No lock guards it. Writers and readers rely on three orderings: g_szBurnDrive and
// g_bSimulate are written before the worker that reads them starts; m_strDriveList is
// written and read on the same worker; m_strEngineText is written just before the
// synchronous WM_BURN_NOTIFY that makes the burn page read it.
#pragma once

#include "platform/ui/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The burn page's own message: wParam 0 carries a percentage, 1 (lParam 100) marks
// the end of the write, 2 announces a new m_strEngineText.
inline constexpr UINT WM_BURN_NOTIFY = WM_USER + 3; // 1027

class CWizardState
{
public:
    virtual ~CWizardState();

    // Bytes of all PDF documents made for the current project, over all runs (a
    // Blu-ray project passes 4 GiB).
    std::uint64_t m_nProjectSize = 0;
    // The current project's name, at most 10 characters once accepted.
    std::string m_strProjectName;
    // The burn page's window, target of WM_BURN_NOTIFY.
    HWND m_hBurnPage = nullptr;
    // Full paths of the PDF documents saved during this run, in the order chosen.
    std::vector<std::string> m_documents;
    // The last status text the burn engine produced.
    std::string m_strEngineText;
    // The engine's drive listing: one "%c %-31s\n" line per recorder.
    std::string m_strDriveList;
    // What the last successful write of this run left, as its last report said (where
    // the disc image was filed, or that the disc was written); empty when nothing was
    // written. Written by the burn page's write worker before it reports the end of
    // the write; read by the finish page.
    std::string m_strDiscWritten;
};

extern CWizardState g_wizardState;

// The recorder name chosen on the burn page when Burn is pressed.
extern char g_szBurnDrive[256];
// Non-zero when the write is to be simulated.
extern std::int32_t g_bSimulate;
