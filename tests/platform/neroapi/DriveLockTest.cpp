// The virtual recorder is used by one run at a time: an open handle holds the drive's
// lock, a second open (another process, or another handle of this one) waits a short
// while and then fails with "drive in use"; the run that takes the drive removes the
// temporary files that killed runs left in the drive's folder.
#include "support/DiscImagesFixture.h"
#include "support/EndedProcess.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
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

    // Starts a process that takes the drive's lock as a run would and keeps it for
    // `hold`; returns once the lock is held (its pid, or -1).
    pid_t HoldDriveInAnotherProcess(std::chrono::milliseconds hold)
    {
        const std::string lock = (m_images / ".drive" / "lock").string();
        if (!fs::exists(lock))
        {
            // The first open prepares the drive folder and its lock file.
            NeroDeviceHandle device = NeroOpenDevice(Virtual());
            if (!device)
                return -1;
            NeroCloseDevice(device);
        }
        int ready[2];
        if (pipe(ready) != 0)
            return -1;
        const struct timespec pause = {static_cast<time_t>(hold.count() / 1000),
                                       static_cast<long>(hold.count() % 1000) * 1000000};
        const pid_t child = fork();
        if (child == 0)
        {
            // Only async-signal-safe calls here: the test process has threads.
            const int fd = open(lock.c_str(), O_RDWR);
            const char held = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? '1' : '0';
            if (write(ready[1], &held, 1) != 1)
                _exit(1);
            nanosleep(&pause, nullptr);
            _exit(0);
        }
        close(ready[1]);
        char held = '0';
        const bool told = child > 0 && read(ready[0], &held, 1) == 1;
        close(ready[0]);
        return told && held == '1' ? child : -1;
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
    const pid_t other = HoldDriveInAnotherProcess(std::chrono::milliseconds(500));
    ASSERT_GT(other, 0);
    const auto [device, took] = TimedOpen();
    waitpid(other, nullptr, 0);
    ASSERT_NE(device, nullptr) << LastError();
    EXPECT_GE(took, std::chrono::milliseconds(400));
    NeroCloseDevice(device);
}

TEST_F(DriveLockTest, AnotherProcessHoldingTheDriveKeepsThisOneOut)
{
    const pid_t other = HoldDriveInAnotherProcess(std::chrono::seconds(30));
    ASSERT_GT(other, 0);
    const auto [device, took] = TimedOpen();
    EXPECT_EQ(device, nullptr);
    EXPECT_NE(LastError().find("drive in use"), std::string::npos) << LastError();
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    // A process that died lets go of the drive with it.
    const auto [after, quick] = TimedOpen();
    ASSERT_NE(after, nullptr) << LastError();
    EXPECT_LT(quick, std::chrono::seconds(1));
    NeroCloseDevice(after);
}

TEST_F(DriveLockTest, TakingTheDriveRemovesTemporaryFilesOfKilledRuns)
{
    InsertDisc(MakeIso("OLDDISC"));
    const fs::path drive = m_images / ".drive";
    const std::string killed = std::to_string(testsupport::EndedProcess());
    const std::string running = std::to_string(getpid());
    for (const std::string& name :
         {".disc.iso.tmp-" + killed + "-1", ".probe.tmp-" + killed + "-2"})
        std::ofstream(drive / name) << "left behind";
    // A disc copied across file systems, killed before it was filed.
    std::ofstream(m_images / (".OLD.iso.tmp-" + killed + "-3")) << "left behind";
    // Only the leftovers of runs that ended go; anything else stays.
    std::ofstream(drive / "notes.txt") << "not ours";
    std::ofstream(drive / ".disc.iso.kept") << "not a temporary name";
    std::ofstream(drive / (".disc.iso.tmp-" + running + "-4")) << "its run goes on";
    NeroDeviceHandle device = OpenVirtual();
    ASSERT_NE(device, nullptr);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".disc.iso.kept", ".disc.iso.tmp-" + running + "-4",
                                               "disc.iso", "lock", "notes.txt"}));
    EXPECT_FALSE(fs::exists(m_images / (".OLD.iso.tmp-" + killed + "-3")));
    char* log = NeroGetErrorLog();
    ASSERT_NE(log, nullptr);
    EXPECT_NE(std::string(log).find(".disc.iso.tmp-" + killed + "-1"), std::string::npos) << log;
    NeroFreeMem(log);
}

} // namespace
