// The virtual recorder is used by one run at a time: an open handle holds the drive's
// lock, a second open (another process, or another handle of this one) waits a short
// while and then fails with "drive in use"; the run that takes the drive removes the
// temporary files that killed runs left in the drive's folder.
#include "support/DiscImagesFixture.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

class DriveLockTest : public DiscImagesFixture
{
protected:
    const NeroDriveRecord* Virtual() const
    {
        return FindByCapability(m_drives, NERO_CAP_VIRTUAL_RECORDER);
    }

    // Opens the virtual recorder; the handle (or null) and how long the open took.
    std::pair<NeroDeviceHandle, Clock::duration> TimedOpen()
    {
        const auto started = Clock::now();
        NeroDeviceHandle device = NeroOpenDevice(Virtual());
        return {device, Clock::now() - started};
    }
};

TEST_F(DriveLockTest, ASecondOpenWaitsAShortWhileThenFailsWithDriveInUse)
{
    NeroDeviceHandle first = OpenVirtual();
    ASSERT_NE(first, nullptr);
    const auto [second, took] = TimedOpen();
    EXPECT_EQ(second, nullptr);
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(LastError().find("drive in use"), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("process " + std::to_string(getpid())), std::string::npos)
        << LastError();

    // Once the first handle lets go, the drive opens at once.
    NeroCloseDevice(first);
    m_open.clear();
    const auto [third, quick] = TimedOpen();
    ASSERT_NE(third, nullptr) << LastError();
    EXPECT_LT(quick, std::chrono::seconds(1));
    NeroCloseDevice(third);
}

TEST_F(DriveLockTest, ARunThatLetsGoWithinTheWaitIsWaitedFor)
{
    NeroDeviceHandle first = OpenVirtual();
    ASSERT_NE(first, nullptr);
    m_open.clear();
    std::thread release(
        [first]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            NeroCloseDevice(first);
        });
    const auto [second, took] = TimedOpen();
    release.join();
    ASSERT_NE(second, nullptr) << LastError();
    EXPECT_GE(took, std::chrono::milliseconds(400));
    NeroCloseDevice(second);
}

TEST_F(DriveLockTest, AnotherProcessHoldingTheDriveKeepsThisOneOut)
{
    OpenVirtual(); // prepares the drive folder
    for (NeroDeviceHandle device : m_open)
        NeroCloseDevice(device);
    m_open.clear();
    const std::string lock = (m_images / ".drive" / "lock").string();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Only async-signal-safe calls here: the test process has threads.
        const int fd = open(lock.c_str(), O_RDWR);
        const char held = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? '1' : '0';
        if (write(ready[1], &held, 1) != 1)
            _exit(1);
        sleep(5);
        _exit(0);
    }
    close(ready[1]);
    char held = '0';
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, '1');
    const auto [device, took] = TimedOpen();
    EXPECT_EQ(device, nullptr);
    EXPECT_NE(LastError().find("drive in use"), std::string::npos) << LastError();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // A process that died lets go of the drive with it.
    const auto [after, quick] = TimedOpen();
    ASSERT_NE(after, nullptr) << LastError();
    NeroCloseDevice(after);
}

TEST_F(DriveLockTest, TakingTheDriveRemovesTemporaryFilesOfKilledRuns)
{
    InsertDisc(MakeIso("OLDDISC"));
    const fs::path drive = m_images / ".drive";
    for (const char* name : {".disc.iso.AbC123.part", ".probe.XyZ789"})
        std::ofstream(drive / name) << "left behind";
    // Only the drive's own temporary files go; anything else stays.
    std::ofstream(drive / "notes.txt") << "not ours";
    std::ofstream(drive / ".disc.iso.kept") << "not a temporary name";
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".disc.iso.kept", "disc.iso", "lock", "notes.txt"}));
    char* log = NeroGetErrorLog();
    ASSERT_NE(log, nullptr);
    EXPECT_NE(std::string(log).find(".disc.iso.AbC123.part"), std::string::npos) << log;
    NeroFreeMem(log);
}

} // namespace
