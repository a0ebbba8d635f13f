// Text recognition for tests: pools from the recognition module of this build, which
// lies in the build folder and not beside the test programs.
#pragma once

#include "platform/ocr/RecognitionPool.h"

#include <memory>
#include <string>

namespace testsupport
{

// The built module's path.
std::string BuiltRecognitionModule();

// Makes the built module the one that pools come from (ocr::UseRecognitionModule).
void UseBuiltRecognition();

// A pool of the built module; null, with the reason reported as a test failure, when
// it cannot be opened.
std::unique_ptr<ocr::RecognitionPool> OpenRecognition(const std::string& languages, unsigned workers);

} // namespace testsupport
