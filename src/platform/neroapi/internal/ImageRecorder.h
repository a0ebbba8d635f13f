// The Image Recorder: a drive without a letter that writes an image file. The file's
// name is asked at burn time through question 20 (DLG_FILESEL_IMAGE).
//
// Threads: the session's thread.
#pragma once

#include <string>

namespace neroapi
{

class ImageRecorder
{
public:
    static constexpr const char* kDeviceName = "Image Recorder";

    // Asks the engine for the image file's name (question 20 with a 256-byte buffer).
    // Returns the name; empty when the answer is 0, the name is empty, or the name's
    // folder does not exist (the last error says which).
    static std::string AskTargetPath();
};

} // namespace neroapi
