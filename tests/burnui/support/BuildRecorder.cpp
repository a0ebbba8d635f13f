/*
 * Points the process environment at a private registry copy and an image folder, and puts the
 * registry variable back on destruction. The copy must exist before the variable names it, and
 * UseSetDiscsOf then writes through that variable into the copy.
 */
#include "BuildRecorder.h"

#include "platform/media/VirtualMedia.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace disc_checks
{

BuildRecorder::BuildRecorder(const std::string& images)
    : m_store("build-registry"), m_storePath(m_store.Path() + "/registry.ini")
{
    // The value is copied into a string, because the later setenv may invalidate the pointer that
    // getenv returned.
    if (const char* previous = std::getenv("LEDGERLY_REGISTRY"))
        m_previousStore = previous;
    std::filesystem::copy_file(LEDGERLY_BUILD_DIR "/registry.ini", m_storePath);
    setenv("LEDGERLY_REGISTRY", m_storePath.c_str(), 1);
    setenv("LEDGERLY_DISC_IMAGES", images.c_str(), 1);
}

void BuildRecorder::UseSetDiscsOf(std::uint32_t blocks) const
{
    namespace registry = platform::registry;
    ASSERT_TRUE(registry::WriteString(registry::HKEY_LOCAL_MACHINE, neroapi::kVirtualRecorderKey,
                                      neroapi::kSetDiscBlocksValue, std::to_string(blocks)));
}

BuildRecorder::~BuildRecorder()
{
    unsetenv("LEDGERLY_DISC_IMAGES");
    // An empty optional means the variable was unset before, which differs from set but empty.
    if (m_previousStore)
        setenv("LEDGERLY_REGISTRY", m_previousStore->c_str(), 1);
    else
        unsetenv("LEDGERLY_REGISTRY");
}

} // namespace disc_checks
