// The engine's argument grammar: from an argument vector to one EngineOptions record.
//
// The vector holds no program name; option names are compared without regard to case.
// Errors are printed (their message, then the usage text) on the engine's output.
// The engine's thread only: the parser sets the process-wide g_bNoInteraction.
#pragma once

#include "burn/CommandLineErrors.h"
#include "burn/EngineOptions.h"
#include "burn/OptionTable.h"

#include <cstdint>
#include <string>
#include <vector>

class ArgumentParser
{
public:
    // See ParseArguments and ReadParameterFile below.
    static bool Parse(EngineOptions& options, int argc, const char* const argv[]);
    static bool ReadParameterFile(EngineOptions& options, const char* path);

private:
    struct Outcome
    {
        std::int32_t error = CLE_EVERYTHING_FINE;
        bool silentFailure = false; // already reported; end the parse without more output
    };

    static bool ParseList(EngineOptions& options, int argc, const char* const argv[],
                          bool inParameterFile);
    static Outcome HandleArgument(EngineOptions& options, int argc, const char* const argv[],
                                  int& index);
    static Outcome HandleOption(EngineOptions& options, const EngineOptionRow& option, int argc,
                                const char* const argv[], int& index);
    static std::int32_t HandleTrackNumber(EngineOptions& options, const char* argument, int argc,
                                          const char* const argv[], int& index);
    static std::int32_t HandlePlainArgument(EngineOptions& options, const char* argument);
    static Outcome HandleParameterFile(EngineOptions& options, const char* path);
    static bool ReadTokens(EngineOptions& options, const char* path,
                           std::vector<const char*>& arguments);
    static bool Report(std::int32_t error);
};

// Fills `options` (fresh from its defaults) from the vector; true when it is valid. On
// false the error has been printed. The vector (and any parameter file's tokens, which
// the record keeps) must outlive every use of the record. A negative count or a null
// array counts as an empty vector; a null element ends the vector.
bool ParseArguments(EngineOptions& options, int argc, const char* const argv[]);

// Reads the parameter file at `path` and parses its tokens into `options`, as an "@"
// argument does; true on success. Prints "Could not open parameter file '%s'\n" for a
// file that cannot be opened or is no regular file, and "Out of memory while parsing
// parameter file '%s'\n" for one larger than 16 MiB or when memory runs out.
bool ReadParameterFile(EngineOptions& options, const char* path);

// A value is a number when the whole of it is an optionally signed decimal integer in
// the range of a signed 32-bit integer, leading white space allowed; "" counts as 0.
bool ParseEngineNumber(const char* value, std::int32_t& number);
