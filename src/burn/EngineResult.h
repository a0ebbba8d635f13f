// An EXITCODE together with an owned copy of the recording library's last error text.
#pragma once

#include "burn/Exitcode.h"

#include <cstdint>

class EngineResult
{
public:
    // A result with a value other than 0 asks the library for its last error text: when
    // there is one, it replaces the copy held; when there is none, the old copy stays.
    // A result of 0 holds no text.
    EngineResult(std::int32_t code = EXITCODE_OK);
    EngineResult(const EngineResult& other);
    EngineResult& operator=(const EngineResult& other);
    EngineResult& operator=(std::int32_t code);
    ~EngineResult();

    std::int32_t GetCode() const { return m_code; }
    // The library's error text, or null when there is none. Owned by the result.
    const char* GetErrorText() const { return m_pszErrorText; }

private:
    void Assign(std::int32_t code);

    std::int32_t m_code = EXITCODE_OK;
    char* m_pszErrorText = nullptr;
};
