// The recognition module: libtesseract, leptonica and their OpenMP runtime are loaded
// with it, and only when the first recognition pool is opened, so that a program that
// reads no text never loads them. The module (kModuleFileName) lies beside the
// executable, as the other loadable modules do, in the build folder as in the
// program folder. When it is missing or cannot be loaded there is no recognition,
// and the reason is said in words a person can act on.
//
// Any thread may call these functions. The module, once loaded, stays loaded for the
// rest of the process (its library keeps threads and state of its own).
#pragma once

#include "platform/ocr/RecognitionPool.h"

#include <memory>
#include <string>

namespace ocr
{

inline constexpr const char* kModuleFileName = "libLedgerlyRecognition.so";

// One thread per recognizer is what the pool counts on, and libtesseract asks its
// OpenMP runtime for several threads per page whatever a thread sets: only
// OMP_THREAD_LIMIT=1 in the environment when the runtime is loaded keeps it to one.
// Unless the variable is 1 already, sets it. When the runtime is loaded already (it
// came with the program's own libraries: Qt's BLAKE2 library brings it into the
// wizard) and `argv` is given, it has read its limit, and the program starts again in
// the same process (execv of /proc/self/exe with `argv`, same arguments and working
// folder); returns only when the limit holds, or will hold once the module loads, or
// when the new start failed. Call first thing in main, before any thread starts
// (setenv beside a running getenv is not safe). Opening the module sets the variable
// itself (with no new start) for a program that did not call this.
void LimitRecognitionThreads(char** argv);

// Where the module is looked for: beside the executable, unless UseRecognitionModule
// named another file.
std::string RecognitionModulePath();

// Makes `path` the module that pools come from from now on, for a program that does
// not lie beside it (the tests); "" goes back to the one beside the executable. A
// module loaded before stays loaded.
void UseRecognitionModule(const std::string& path);

// A new pool of `workers` recognizers reading `languages` ("eng", "eng+deu"), the
// module loaded first when it is not yet. Null when there is no recognition; `error`
// then says why ("text recognition is not installed (there is no ...)"). A language whose data
// is not installed is no failure here: each page of such a pool ends not read, with
// the reason.
std::unique_ptr<RecognitionPool> OpenRecognitionPool(const std::string& languages, std::string& error,
                                                     unsigned workers = RecognitionPool::DefaultWorkers());

} // namespace ocr
