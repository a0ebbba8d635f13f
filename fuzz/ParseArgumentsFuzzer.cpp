// ParseArguments over vectors made from fuzz bytes. Arguments beginning with "@" are
// parameter files; they name paths from the fuzz bytes, which are read when they exist.
#include "FuzzVector.h"
#include "burn/ArgumentParser.h"
#include "burn/EngineConsole.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool silenced = []
    {
        engine_console::SetSink([](std::string_view) {});
        return true;
    }();
    (void)silenced;

    const FuzzVector vector(data, size);
    EngineOptions options;
    const bool ok = ParseArguments(options, vector.Count(), vector.Arguments());
    if (ok)
    {
        // Every text the record holds must be readable.
        volatile std::size_t total = 0;
        for (const char* option : options.GetFileSpecs())
            total = total + std::string_view(option).size();
        for (int i = 0; i < options.GetTrackCount(); ++i)
            if (const char* file = options.GetTrack(i).m_pszFileName)
                total = total + std::string_view(file).size();
        if (options.GetDriveName())
            total = total + std::string_view(options.GetDriveName()).size();
    }
    return 0;
}
