// The data source manager's scan path against a scanner the fuzz bytes script: option
// descriptors, frame parameters and data, right or wrong (see ScanPathFuzz.h). The
// manager must never read or write beyond what the device handed out, never make a
// page bigger than the data it got allows, and never call the device beside itself.
#include "ScanPathFuzz.h" // tests/platform/twain/support

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A page's thumbnail may be converted on Qt's pooled threads, and each of them would
    // make a GLib main context that GLib keeps: the leak checker would take it for ours.
    setenv("QT_NO_GLIB", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string broken = testsupport::DriveScanPath(data, size).broken;
    if (!broken.empty())
    {
        std::fprintf(stderr, "%s\n", broken.c_str());
        __builtin_trap();
    }
    return 0;
}
