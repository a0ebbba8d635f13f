// The engine's option table: the 84 option names of the original grammar and our own
// --checksums and --error_correction, in matching order, what each does,
// the name of its value and its description. The parser, the usage text and the tests
// read it; it reads nothing of theirs.
#pragma once

#include "burn/EngineOptions.h"

#include <cstdint>
#include <span>

// What an option does when the parser meets it.
enum class OptionAction : std::uint8_t
{
    Command,       // sets the command `value`
    ImageInfo,     // the command 13, with the image information file as its value
    Text,          // stores the next argument in `text`; `value` is the missing-value code
    SetFlag,       // sets `flag`
    ClearFlag,     // clears `flag`
    NoInteraction, // clears `flag` and sets g_bNoInteraction
    Ignored,       // accepted, changes nothing
    Import,        // import requested, with an optional session number
    ReadSpeed,
    Speed,
    SpeedInKBps,
    Iso,
    Audio,
    VideoCD, // burn kind `value`
    Image,
    Freestyle, // adds a track of freestyle mode `value`
    Entire,
    MediaType,
    VideoResolution,
};

// One row of the option table: the parser, the usage text and the tests read it.
struct EngineOptionRow
{
    const char* name;
    OptionAction action;
    std::int32_t value;
    EngineOptions::Flag EngineOptions::*flag;
    const char* EngineOptions::*text;
    const char* argument;    // the value's name in the usage text, or null
    const char* description; // the usage text's description
};

inline constexpr int ENGINE_OPTION_COUNT = 86;

// The options in matching order. Static data; any thread.
std::span<const EngineOptionRow> EngineOptionTable();
