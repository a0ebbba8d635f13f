#include "platform/ocr/ModuleEntry.h"

#include "platform/ocr/WorkerPool.h"

extern "C" [[gnu::visibility("default")]] unsigned long long LedgerlyRecognitionInterface()
{
    return ocr::kModuleInterface;
}

extern "C" [[gnu::visibility("default")]] ocr::RecognitionPool* LedgerlyRecognitionNewPool(const char* languages,
                                                                                         unsigned workers)
{
    if (languages == nullptr)
        return nullptr;
    // Nothing may leave the module as an exception: the program sees a null pool.
    try
    {
        return new ocr::WorkerPool(languages, workers);
    }
    catch (...)
    {
        return nullptr;
    }
}
