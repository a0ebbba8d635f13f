// The parameter-file tokenizer over fuzz bytes, then the parse of its tokens as a
// parameter file's nested parse would run it.
#include "burn/ArgumentParser.h"
#include "burn/EngineConsole.h"
#include "burn/ParameterFileTokenizer.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool silenced = []
    {
        engine_console::SetSink([](std::string_view) {});
        return true;
    }();
    (void)silenced;

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = TokenizeParameterFile(bytes);
    std::size_t tokenBytes = 0;
    for (const std::string& token : tokens)
    {
        // A token is a C string: it can never hold a NUL.
        if (token.find('\0') != std::string::npos)
            __builtin_trap();
        tokenBytes += token.size();
    }
    if (tokenBytes > size)
        __builtin_trap();

    std::vector<const char*> arguments;
    for (const std::string& token : tokens)
        arguments.push_back(token.c_str());
    EngineOptions options;
    ParseArguments(options, static_cast<int>(arguments.size()), arguments.data());
    return 0;
}
