// The media names of --media_type and their bits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct MediaTypeName
{
    const char* name;
    std::uint32_t bits;
};

// Every name, in the order the usage text lists them.
std::span<const MediaTypeName> MediaTypeNames();

// The mask of a value such as "media_cdr+MEDIA_DVD_P": the bits of every "+"-separated
// piece that names a medium (compared without regard to case), OR-ed from 0. Pieces
// that name nothing are ignored.
std::uint32_t ParseMediaTypeMask(std::string_view value);
