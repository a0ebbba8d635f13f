// Inside the console adapter: the one signal handler behind InstallInterruptHandler,
// and the terminal mode it puts back when a signal ends the process.
#pragma once

#include <termios.h>

namespace platform::console
{

// Installs the dispatcher for SIGINT, SIGTERM, SIGHUP and SIGQUIT once per process,
// keeping each signal's previous disposition to pass unhandled signals on to. False
// when a disposition could not be set. Any thread, not from a signal handler.
bool EnsureSignalDispatch();

// While armed, a signal that ends the process first sets terminal fd back to mode.
// Arm before changing the mode; disarm after restoring it. Engine thread only.
void ArmTerminalRestore(int fd, const termios& mode);
void DisarmTerminalRestore();

} // namespace platform::console
