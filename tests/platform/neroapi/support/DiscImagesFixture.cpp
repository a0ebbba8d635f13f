/*
 * Gives a test its own library session, working in a temporary folder. SetUp points the
 * environment at that folder, starts the session and fetches the drive list that the open helpers
 * search. Devices they open collect in m_open, and TearDown closes them before it ends the
 * session. Discs are made with xorriso and enter the virtual drive as a file copy.
 */
#include "DiscImagesFixture.h"
#include "support/FileText.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Counts questions in the int behind userData, which SetUp sets to m_questions, and answers 0.
std::int32_t CountQuestion(void* userData, std::int32_t /*question*/, void* /*data*/)
{
    ++*static_cast<int*>(userData);
    return 0;
}

} // namespace

void DiscImagesFixture::SetUp()
{
    m_temp.emplace("neroapi-drives");
    m_scratch = m_temp->Path();
    m_images = m_scratch / "Disc Images";
    setenv("LEDGERLY_DISC_IMAGES", m_images.c_str(), 1);
    // The virtual recorder's medium is each test's own setting: a CD unless it sets one.
    setenv("LEDGERLY_REGISTRY", (m_scratch / "registry.ini").c_str(), 1);
    m_settings.vendor = "ahead";
    m_settings.software = "Nero - Burning Rom";
    m_settings.languageFile = "Nero.txt";
    m_settings.userDialog.callback = CountQuestion;
    m_settings.userDialog.userData = &m_questions;
    // A failed assertion leaves SetUp here, but googletest still runs TearDown, then with m_drives
    // null.
    ASSERT_EQ(NeroInit(&m_settings, nullptr), NEROAPI_INIT_OK);
    NeroClearErrors();
    m_drives = NeroGetAvailableDrivesEx(0, nullptr);
    ASSERT_NE(m_drives, nullptr);
}

void DiscImagesFixture::TearDown()
{
    // A test must not close a device in m_open itself, or it would be closed twice.
    for (NeroDeviceHandle device : m_open)
        NeroCloseDevice(device);
    NeroFreeMem(m_drives);
    NeroClearErrors();
    NeroDone();
    unsetenv("LEDGERLY_DISC_IMAGES");
    unsetenv("LEDGERLY_REGISTRY");
    m_temp.reset();
}

fs::path DiscImagesFixture::MakeIso(const std::string& volume, bool joliet)
{
    // Static, so names stay distinct within the process: the first call makes content1 and
    // made1.iso, the second content2 and made2.iso.
    static int serial = 0;
    const fs::path content = m_scratch / ("content" + std::to_string(++serial));
    fs::create_directories(content / "Sub");
    std::ofstream(content / "Sub" / "page.pdf") << "%PDF-1.4 a small test document\n";
    const fs::path image = m_scratch / ("made" + std::to_string(serial) + ".iso");
    const std::string command = "xorriso -as mkisofs -V " + testsupport::ShellQuoted(volume) +
                                (joliet ? " -J" : "") + " -o " +
                                testsupport::ShellQuoted(image.string()) + " " + testsupport::ShellQuoted(content.string()) +
                                " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return image;
}

void DiscImagesFixture::InsertDisc(const fs::path& image)
{
    fs::create_directories(DiscFile().parent_path());
    fs::copy_file(image, DiscFile(), fs::copy_options::overwrite_existing);
}

const NeroDriveRecord* DiscImagesFixture::FindByCapability(const NeroDriveList* list,
                                                           std::uint32_t bit)
{
    // A null list skips the loop and gives null. With several bits in the mask, one match is
    // enough.
    for (std::uint32_t i = 0; list && i < list->count; ++i)
        if (list->drives[i].capabilities & bit)
            return &list->drives[i];
    return nullptr;
}

NeroDeviceHandle DiscImagesFixture::OpenByCapability(std::uint32_t bit)
{
    const NeroDriveRecord* record = FindByCapability(m_drives, bit);
    // EXPECT, since ASSERT cannot return from a non-void function; callers must check for null.
    EXPECT_NE(record, nullptr);
    NeroDeviceHandle device = record ? NeroOpenDevice(record) : nullptr;
    EXPECT_NE(device, nullptr) << LastError();
    if (device)
        m_open.push_back(device);
    return device;
}

NeroDeviceHandle DiscImagesFixture::OpenVirtual()
{
    return OpenByCapability(NERO_CAP_VIRTUAL_RECORDER);
}

NeroDeviceHandle DiscImagesFixture::OpenImageRecorder()
{
    return OpenByCapability(NERO_CAP_IMAGE_RECORDER);
}

std::vector<std::string> DiscImagesFixture::FiledImages() const
{
    std::vector<std::string> names;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(m_images, ignored))
        if (entry.path().filename() != ".drive")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string DiscImagesFixture::LastError()
{
    char* text = NeroGetLastError();
    // Copied before the library's text is freed.
    std::string result = text ? text : "";
    NeroFreeMem(text);
    return result;
}
