/*
 * Provides C-heap copies, zeroed memory and fixed-size text fields, and reports a failed
 * allocation as null with the last error set.
 */
#include "platform/neroapi/internal/Allocation.h"

#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/text/Utf8.h"

#include <cstdlib>
#include <cstring>

namespace neroapi
{

// The copy comes from malloc, so it has to be released with free.
char* DuplicateText(const std::string& text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
    {
        SetLastError("Out of memory");
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void* AllocateZeroed(std::size_t size)
{
    // Asking for at least one byte makes null mean failure only.
    void* memory = std::calloc(1, size == 0 ? 1 : size);
    if (!memory)
        SetLastError("Out of memory");
    return memory;
}

void CopyToField(char* field, std::size_t size, const std::string& text)
{
    // With no room even for the terminator, size - 1 would wrap.
    if (size == 0)
        return;
    // Never leave half of a multi-byte character at the end.
    const std::size_t length = text::FittingLength(text, size - 1);
    std::memcpy(field, text.data(), length);
    // Clears at least one byte, which ends the text.
    std::memset(field + length, 0, size - length);
}

} // namespace neroapi
