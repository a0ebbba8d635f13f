// A write to a pipe or socket whose reader has gone (a network scanner's server that
// died, a console tool's output piped into a program that ended) fails with EPIPE
// instead of ending the process with SIGPIPE. The programs call it first in main.
#pragma once

namespace platform::console
{

// Ignores SIGPIPE for the whole process; false when the disposition could not be set.
// Any thread, not from a signal handler.
bool IgnoreBrokenPipes();

} // namespace platform::console
