// The surroundings of a test that runs the wizard's burn page against the build's own
// recording library: LEDGERLY_REGISTRY names a private copy of the build's registry.ini
// (which points at build/libNeroAPI.so), so that the settings a test makes (the virtual
// recorder's medium, the disc in hand) stay its own, and the virtual recorder keeps its
// discs in `images` (LEDGERLY_DISC_IMAGES), for the object's lifetime. Main thread.
#pragma once

#include "TempFolder.h"

#include <cstdint>
#include <optional>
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

    // Sets the virtual recorder's "Set Disc Blocks": the wizard plans sets of discs of at
    // most `blocks` blocks, so that a small project needs several.
    void UseSetDiscsOf(std::uint32_t blocks) const;

    // The private registry store.
    const std::string& StorePath() const { return m_storePath; }

private:
    testsupport::TempFolder m_store;
    std::string m_storePath;
    std::optional<std::string> m_previousStore;
};

} // namespace disc_checks
