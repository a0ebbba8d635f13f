// A library session whose virtual recorder keeps its discs in a private temporary
// folder (LEDGERLY_DISC_IMAGES), with helpers to make ISO images and find drives.
#pragma once

#include "TempFolder.h"
#include "platform/neroapi/NeroApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class DiscImagesFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The disc-image folder of this test and the virtual drive's disc file.
    std::filesystem::path Images() const { return m_images; }
    std::filesystem::path DiscFile() const { return m_images / ".drive" / "disc.iso"; }

    // Makes an ISO image with volume name `volume` holding one small file, with Joliet
    // names unless `joliet` is false; returns its path (in the test's scratch folder,
    // outside the disc-image folder).
    std::filesystem::path MakeIso(const std::string& volume, bool joliet = true);
    // Puts an image (or any file) into the virtual drive as its disc.
    void InsertDisc(const std::filesystem::path& image);

    // The drive list for a mask; the record with the given capability bit, or null.
    static const NeroDriveRecord* FindByCapability(const NeroDriveList* list, std::uint32_t bit);
    // Opens the virtual recorder (asserting on failure) and closes it in TearDown.
    NeroDeviceHandle OpenVirtual();
    NeroDeviceHandle OpenImageRecorder();
    // Opens the first listed drive with the capability bit; kept open until TearDown.
    NeroDeviceHandle OpenByCapability(std::uint32_t bit);

    // The names of the files in the disc-image folder (not in .drive), sorted.
    std::vector<std::string> FiledImages() const;

    // NeroGetLastError as a string; empty when null.
    static std::string LastError();

    std::optional<testsupport::TempFolder> m_temp;
    std::filesystem::path m_scratch;
    std::filesystem::path m_images;
    NeroSettings m_settings{};
    std::vector<NeroDeviceHandle> m_open;
    NeroDriveList* m_drives = nullptr;
    int m_questions = 0;
};
