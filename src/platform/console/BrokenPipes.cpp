/*
 * Installs SIG_IGN for SIGPIPE through sigaction and reports whether the system accepted the
 * change.
 */
#include "platform/console/BrokenPipes.h"

#include <csignal>

namespace platform::console
{

bool IgnoreBrokenPipes()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

} // namespace platform::console
