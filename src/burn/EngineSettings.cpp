/*
 * Supplies the settings record for the library and the idle callback that passes on the abort
 * flag.
 */
#include "burn/EngineRun.h"

#include "burn/EngineFlags.h"
#include "burn/UserDialog.h"

NeroSettings g_neroSettings = {
    nullptr,
    "ahead",
    "Nero - Burning Rom",
    "Nero.txt",
    {OnIdle, &g_neroSettings},
    {OnUserDialog, nullptr},
    0,
    0,
};

NEROAPI_BOOL OnIdle(void*)
{
    return g_bAbort ? 1 : 0;
}
