// A network scanner that does not answer, measured: saned on loopback (as the tests
// run it) frozen with SIGSTOP, and the manager module as the wizard drives it.
//
//   build/ledgerly-netscanbench
//
// Prints the longest block of the user-interface thread (a 5 ms timer's longest gap)
// while the source list is shown against the frozen server and while a page frozen
// half-way is cancelled and its source closed (aim: at most 50 ms), and the processor
// time the process uses in 5 s while a page waits for a frozen server (aim: about 0).
#include "DsmDriver.h"
#include "SanedServer.h"

#include "platform/console/BrokenPipes.h"
#include "platform/twain/dsm/DsmTestDrive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

namespace td = dsm::testdrive;

// The longest gap between the ticks of a 5 ms timer on the user-interface thread.
class GapMeter
{
public:
    GapMeter()
    {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_timer.start();
    }
    qint64 Longest() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class NetScanBench : public testsupport::DsmTest
{
protected:
    void SetUp() override
    {
        DsmTest::SetUp();
        platform::console::IgnoreBrokenPipes();
        std::filesystem::create_directories(m_folder + "/config/ledgerly");
        std::ofstream(m_folder + "/config/ledgerly/twain-dsm.conf") << "page-stall-seconds=600\n";
    }
};

const testsupport::SaneSettings kSlowPages{{"read-limit", "true"},
                                           {"read-limit-size", "4096"},
                                           {"read-delay", "true"},
                                           {"read-delay-duration", "10000"}};

TEST_F(NetScanBench, FrozenServer)
{
    testsupport::SanedServer server(kSlowPages);
    if (!server.Ok())
    {
        GTEST_SKIP() << server.SkipReason();
    }
    {
        // The first listing, as the scanner page's Select Source makes it.
        server.Freeze();
        testsupport::DsmDriver dsm;
        GapMeter gaps;
        dsm.OpenManager();
        TW_IDENTITY identity{};
        dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity);
        QTimer::singleShot(2000, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == td::kSelectSourceDialog && widget->isVisible())
                    widget->findChild<QPushButton*>(td::kCancelButton)->click();
        });
        dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &identity);
        dsm.CloseManager();
        std::printf("listing against a frozen server: longest UI-thread block %lld ms\n",
                    static_cast<long long>(gaps.Longest()));
        server.Resume();
    }
    {
        testsupport::DsmDriver dsm;
        QWidget* window = dsm.OpenScannerWindow();
        ASSERT_NE(window, nullptr);
        testsupport::ChooseInBox(window, td::kPaperSourceBox, "Document feeder");
        testsupport::ChooseInBox(window, td::kResolutionBox, "75");
        window->findChild<QPushButton*>(td::kScanButton)->click();
        ASSERT_TRUE(dsm.RunUntil([&] { return dsm.m_pages.size() >= 1; }, 60000));
        server.Freeze();
        dsm.RunUntil([] { return false; }, 500);
        // The page waits; the user-interface thread sleeps meanwhile.
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double used = CpuSeconds() - before;
        std::printf("a page waiting 5 s for a frozen server: %.3f s of processor time\n", used);
        GapMeter gaps;
        dsm.RunUntil([] { return false; }, 100);
        window->findChild<QPushButton*>(td::kCancelButton)->click();
        dsm.RunUntil([&] { return !dsm.BatchRunning(); }, 10000);
        dsm.Disable();
        dsm.CloseSource();
        dsm.RunUntil([] { return false; }, 200);
        std::printf("cancel and close against a frozen server: longest UI-thread block %lld ms\n",
                    static_cast<long long>(gaps.Longest()));
        server.Resume();
    }
}

} // namespace
