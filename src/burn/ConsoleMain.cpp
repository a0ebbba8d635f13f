// The console tool: its arguments after the program name are the engine's argument
// vector, and its exit status is the run's EXITCODE.
#include "burn/RunEngine.h"
#include "platform/console/BrokenPipes.h"

int main(int argc, char* argv[])
{
    // Output into a reader that ended must not stop a burn half-way.
    platform::console::IgnoreBrokenPipes();
    return RunEngine(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
}
