// The two functions the recognition module exports, by which the program finds them
// (RecognitionModule.cpp) and the module defines them (ModuleEntry.cpp).
#pragma once

#include "platform/ocr/RecognitionPool.h"

namespace ocr
{

// What a program and a module must agree on to pass pools and page texts between
// them: the entry's version and the sizes of the records handed over. A module of
// another build, where they differ, is refused instead of being called.
constexpr unsigned long long kModuleInterface =
    (1ULL << 48) | (static_cast<unsigned long long>(sizeof(PageText)) << 24) | sizeof(Word);

inline constexpr const char* kModuleInterfaceSymbol = "LedgerlyRecognitionInterface";
inline constexpr const char* kModuleNewPoolSymbol = "LedgerlyRecognitionNewPool";

} // namespace ocr

extern "C"
{
// kModuleInterface as the module was built.
using LedgerlyRecognitionInterfaceFn = unsigned long long (*)();
// A new pool of `workers` recognizers reading `languages` (the caller owns it and
// deletes it); null when its workers could not be started. Never throws.
using LedgerlyRecognitionNewPoolFn = ocr::RecognitionPool* (*)(const char* languages, unsigned workers);
}
