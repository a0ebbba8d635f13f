/*
 * Sets two environment variables on construction, replacing earlier values, and removes both on
 * destruction instead of restoring them.
 */
#include "BuildRecorder.h"

#include <cstdlib>

namespace disc_checks
{

BuildRecorder::BuildRecorder(const std::string& images)
{
    setenv("LEDGERLY_REGISTRY", LEDGERLY_BUILD_DIR "/registry.ini", 1);
    setenv("LEDGERLY_DISC_IMAGES", images.c_str(), 1);
}

BuildRecorder::~BuildRecorder()
{
    unsetenv("LEDGERLY_DISC_IMAGES");
    unsetenv("LEDGERLY_REGISTRY");
}

} // namespace disc_checks
