// The surroundings of a test that runs the wizard's burn page against the build's own
// recording library: LEDGERLY_REGISTRY names the build's registry.ini (which points at
// build/libNeroAPI.so) and the virtual recorder keeps its discs in `images`
// (LEDGERLY_DISC_IMAGES), for the object's lifetime. Main thread.
#pragma once

#include <string>

namespace disc_checks
{

class BuildRecorder
{
public:
    explicit BuildRecorder(const std::string& images);
    ~BuildRecorder();
    BuildRecorder(const BuildRecorder&) = delete;
    BuildRecorder& operator=(const BuildRecorder&) = delete;
};

} // namespace disc_checks
