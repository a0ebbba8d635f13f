// Memory the library hands to its caller. Everything it returns is malloc'ed, so
// NeroFreeMem is free(). Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace neroapi
{

// A malloc'ed, NUL-terminated copy of `text`; null when out of memory (the last error
// says so).
char* DuplicateText(const std::string& text);

// `size` zero-filled malloc'ed bytes; null when out of memory (the last error says so).
void* AllocateZeroed(std::size_t size);

// Copies `text` into a fixed field of `size` bytes, cut at a character boundary of UTF-8
// when too long, always NUL-terminated.
void CopyToField(char* field, std::size_t size, const std::string& text);

} // namespace neroapi
