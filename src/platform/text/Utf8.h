// Small helpers for UTF-8 text, which every name and message of the program is.
// Header-only, so that the recording library module can use them too. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace text
{

// True for the bytes that continue a multi-byte character (10xxxxxx).
inline bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The number of characters: every byte that does not continue a character counts
// once, so invalid bytes count as characters of their own.
inline std::size_t CountCharacters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        if (!IsContinuationByte(c))
            ++count;
    return count;
}

// The length of the longest start of text of at most limit bytes that does not end
// inside a multi-byte character.
inline std::size_t FittingLength(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    std::size_t length = limit;
    while (length > 0 && IsContinuationByte(text[length]))
        --length;
    return length;
}

} // namespace text
