/*
 * Pairs an exit code with a private copy of the library's error text. Results made from a code go
 * through Assign, which asks the library at that moment; copying a result duplicates the text held
 * and does not ask again.
 */
#include "burn/EngineResult.h"

#include "burn/NeroApiConnection.h"
#include "platform/neroapi/NeroApi.h"

#include <cstring>

namespace
{

// Null stays null. The size includes the terminator, so "abc" takes 4 bytes.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

} // namespace

EngineResult::EngineResult(std::int32_t code)
{
    Assign(code);
}

EngineResult::EngineResult(const EngineResult& other)
    : m_code(other.m_code), m_pszErrorText(CopyText(other.m_pszErrorText))
{
}

EngineResult& EngineResult::operator=(const EngineResult& other)
{
    if (this != &other)
    {
        // Copied before the old text is deleted, so a failed allocation leaves this result
        // unchanged.
        char* copy = CopyText(other.m_pszErrorText);
        delete[] m_pszErrorText;
        m_pszErrorText = copy;
        m_code = other.m_code;
    }
    return *this;
}

EngineResult& EngineResult::operator=(std::int32_t code)
{
    Assign(code);
    return *this;
}

EngineResult::~EngineResult()
{
    delete[] m_pszErrorText;
}

void EngineResult::Assign(std::int32_t code)
{
    m_code = code;
    if (code == EXITCODE_OK)
    {
        delete[] m_pszErrorText;
        m_pszErrorText = nullptr;
        return;
    }
    const auto getLastError = NERO_FUNCTION(NeroGetLastError);
    char* text = getLastError ? getLastError() : nullptr;
    if (!text)
        return;
    char* copy = CopyText(text);
    delete[] m_pszErrorText;
    m_pszErrorText = copy;
    // The library's text goes back through its own free function, as it was not allocated with
    // new[].
    if (const auto freeMem = NERO_FUNCTION(NeroFreeMem))
        freeMem(text);
}
