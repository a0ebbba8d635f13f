// The drive lookup and the device commands of the burn page: list drives, eject or
// load, erase. Engine thread only; each needs the run's drive list (and the open
// device where said) and returns its EXITCODE in an EngineResult.
#pragma once

#include "burn/EngineResult.h"

struct EngineRun;

// The index of the first drive of the run's list whose device name equals `name`
// (trailing spaces removed from both, case ignored), or, when `name` is exactly one
// character, whose drive letter is that character (case ignored). -1 when none
// matches or there is no list.
int FindDrive(const EngineRun& run, const char* name);

// Opens the drive named by --drivename: 10 without a name, 11 when the library cannot
// open it, 12 (after printing the list of drives) when no drive matches; else 0 with
// the handle in the run.
EngineResult OpenSelectedDrive(EngineRun& run);

// Rewrites g_wizardState.m_strDriveList with one "%c %-31s\n" line per drive of the
// run's list ('?' for a drive without a letter), prints the same lines and a line
// break; 0.
EngineResult ListDrives(EngineRun& run);

// Ejects (or with `eject` false loads) the disc of the open device: 25 when the
// library fails, else 0.
EngineResult EjectOrLoad(EngineRun& run, bool eject);

// Erases the disc of the open device in the options' mode: 7 when the drive cannot
// erase, 6 with no disc, 8 when the erase fails, else 0. Returns when the erase is done.
EngineResult EraseDisc(EngineRun& run);
