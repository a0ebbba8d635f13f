/*
 * Opens recognition pools from this build's module, selecting it before each open because the pool
 * is loaded from the module chosen last.
 */
#include "support/Recognition.h"

#include "platform/ocr/RecognitionModule.h"

#include <gtest/gtest.h>

namespace testsupport
{

std::string BuiltRecognitionModule()
{
    return std::string(LEDGERLY_BUILD_DIR) + "/" + ocr::kModuleFileName;
}

void UseBuiltRecognition()
{
    ocr::UseRecognitionModule(BuiltRecognitionModule());
}

std::unique_ptr<ocr::RecognitionPool> OpenRecognition(const std::string& languages, unsigned workers)
{
    UseBuiltRecognition();
    std::string error;
    std::unique_ptr<ocr::RecognitionPool> pool = ocr::OpenRecognitionPool(languages, error, workers);
    // ADD_FAILURE does not end the test: the caller still receives null.
    if (!pool)
        ADD_FAILURE() << error;
    return pool;
}

} // namespace testsupport
