// A network scanner through the manager module: saned on loopback serves SANE's test
// backend, the module asks it through SANE's net backend, and the test kills, freezes
// and resumes the server's processes. Whatever the server does, the program goes on:
// a page that stops coming ends in a fault in plain words with the pages before it
// kept, a cancel returns at once, the source list never waits for the server, and a
// remembered scanner that is not there is named.
#include "DsmDriver.h"
#include "FileText.h"
#include "GuiTest.h"
#include "SaneTestBackend.h"
#include "SanedServer.h"

#include "platform/console/BrokenPipes.h"
#include "platform/twain/dsm/DsmTestDrive.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace
{

namespace td = dsm::testdrive;
using testsupport::DsmDriver;
using testsupport::SanedServer;
using testsupport::SaneSettings;

// Pages of about a second each: 4 KiB reads with 10 ms between them.
const SaneSettings kSlowPages{{"read-limit", "true"},
                              {"read-limit-size", "4096"},
                              {"read-delay", "true"},
                              {"read-delay-duration", "10000"}};

constexpr const char* kStallWords = "The scanner stopped sending the page. Check that it is on and connected, then scan again.";
constexpr const char* kGoneWords = "The scanner is no longer connected.";

class DsmNetwork : public testsupport::DsmTest
{
protected:
    void SetUp() override
    {
        DsmTest::SetUp();
        testsupport::KeepSaneNetBackendLoaded();
        // As the wizard does first in main.
        platform::console::IgnoreBrokenPipes();
        WriteConfig("page-stall-seconds=3\n");
    }

    void WriteConfig(const std::string& text)
    {
        std::filesystem::create_directories(m_folder + "/config/ledgerly");
        std::ofstream(ConfigFile()) << text;
    }
    std::string ConfigFile() const { return m_folder + "/config/ledgerly/twain-dsm.conf"; }

    // A feeder batch on the served device, running until `pages` pages have arrived.
    QWidget* ScanUntil(DsmDriver& dsm, std::size_t pages)
    {
        QWidget* window = dsm.OpenScannerWindow();
        if (window == nullptr || !testsupport::ChooseInBox(window, td::kPaperSourceBox, "Document feeder") ||
            !testsupport::ChooseInBox(window, td::kResolutionBox, "75"))
        {
            ADD_FAILURE() << "the served scanner does not open";
            return nullptr;
        }
        window->findChild<QPushButton*>(td::kScanButton)->click();
        if (!dsm.RunUntil([&] { return dsm.m_pages.size() >= pages; }, 60000))
        {
            ADD_FAILURE() << "the first pages do not arrive";
            return nullptr;
        }
        return window;
    }

    static std::string Status(QWidget* window) { return window->findChild<QLabel*>(td::kStatusText)->text().toStdString(); }
};

#define START_SERVER(server, settings)                                                                        \
    SanedServer server(settings);                                                                             \
    if (!server.Ok())                                                                                         \
    {                                                                                                         \
        GTEST_SKIP() << "no SANE network server for this test: " << server.SkipReason();                     \
    }

// The server's session ends in the middle of page 4 (killed), or stops sending (frozen):
// the batch ends with the fault instead of waiting for ever, the three pages before it
// stay, and the window is ready for the next try.
TEST_F(DsmNetwork, APageThatStopsComingEndsInAFaultAndThePagesBeforeItStay)
{
    struct Case
    {
        const char* what;
        bool freeze;
    };
    for (const Case& c : {Case{"session killed", false}, Case{"server frozen", true}})
    {
        SCOPED_TRACE(c.what);
        START_SERVER(server, kSlowPages);
        DsmDriver dsm;
        QWidget* window = ScanUntil(dsm, 3);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(dsm.m_pages.size(), 3u) << "a page comes in about a second";
        c.freeze ? server.Freeze() : server.KillSessions();
        // The stall limit is 3 s here; a closed connection is found at once.
        ASSERT_TRUE(dsm.RunUntil([&] { return !dsm.BatchRunning(); }, 20000)) << Status(window);
        dsm.RunUntil([] { return false; }, 200);
        EXPECT_EQ(dsm.m_pages.size(), 3u);
        EXPECT_EQ(testsupport::ThumbnailCount(window), 3);
        const std::string fault = testsupport::FaultText(window);
        // A session killed between two pages is found before the next page starts: the
        // scanner is then gone rather than stopped in a page.
        const bool gone = !c.freeze && fault.find(kGoneWords) != std::string::npos;
        EXPECT_TRUE(gone || fault.find(kStallWords) != std::string::npos) << fault;
        EXPECT_NE(fault.find("The 3 pages scanned before it are kept."), std::string::npos) << fault;
        EXPECT_EQ(Status(window), "3 pages scanned.");
        EXPECT_TRUE(window->findChild<QPushButton*>(td::kScanButton)->isEnabled());
        server.Resume();
    }
}

// Cancel while the server is frozen in the middle of a page: the window has control
// back at once and says the batch stopped; closing the source and the manager do not
// wait for the server either.
TEST_F(DsmNetwork, ACancelDuringAFrozenPageReturnsAtOnce)
{
    START_SERVER(server, kSlowPages);
    WriteConfig("page-stall-seconds=600\n");
    DsmDriver dsm;
    QWidget* window = ScanUntil(dsm, 2);
    ASSERT_NE(window, nullptr);
    server.Freeze();
    dsm.RunUntil([] { return false; }, 300);
    QElapsedTimer clock;
    clock.start();
    window->findChild<QPushButton*>(td::kCancelButton)->click();
    ASSERT_TRUE(dsm.RunUntil([&] { return !dsm.BatchRunning(); }, 5000)) << Status(window);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_GE(dsm.m_pages.size(), 2u);
    EXPECT_EQ(testsupport::FaultText(window), "");
    EXPECT_NE(Status(window).find("Stopped."), std::string::npos) << Status(window);
    // The person closes the source while the server is still frozen.
    clock.restart();
    EXPECT_EQ(dsm.Disable(), TWRC_SUCCESS);
    EXPECT_LT(clock.elapsed(), 5000);
    server.Resume();
}

// The server goes away between batches: the next Scan, the cancel and the closing of
// the source and the manager end in words, and the process and its pages live on.
TEST_F(DsmNetwork, AServerThatWentAwayFailsTheNextScanInWords)
{
    START_SERVER(server, SaneSettings{});
    DsmDriver dsm;
    QWidget* window = dsm.OpenScannerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testsupport::ChooseInBox(window, td::kPaperSourceBox, "Flatbed"));
    ASSERT_TRUE(dsm.ScanAndWait());
    ASSERT_EQ(dsm.m_pages.size(), 1u);
    server.Stop();
    ASSERT_TRUE(dsm.ScanAndWait(30000));
    EXPECT_EQ(dsm.m_pages.size(), 1u);
    EXPECT_EQ(testsupport::ThumbnailCount(window), 1);
    EXPECT_NE(testsupport::FaultText(window), "") << "a scan that could not run says so";
    EXPECT_TRUE(window->findChild<QPushButton*>(td::kScanButton)->isEnabled());
    EXPECT_EQ(dsm.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(dsm.CloseSource(), TWRC_SUCCESS);
    EXPECT_EQ(dsm.CloseManager(), TWRC_SUCCESS);
}

// The listing against a server that accepts and then does not answer: the source list
// opens at once, says that it is looking for scanners, offers Image Files meanwhile and
// answers the person; once the server answers, the scanner is in the list.
TEST_F(DsmNetwork, TheSourceListDoesNotWaitForAFrozenServer)
{
    START_SERVER(server, SaneSettings{});
    server.Freeze();
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    bool searching = false;
    std::vector<std::string> rows;
    testsupport::AnswerSourceDialog(
        [&](QWidget* dialog) {
            searching = dialog->findChild<QLabel*>(td::kSearchingText)->isVisible();
            auto* list = dialog->findChild<QListWidget*>(td::kSourceList);
            for (int i = 0; i < list->count(); ++i)
            {
                rows.push_back(list->item(i)->text().toStdString());
            }
            dialog->findChild<QPushButton*>(td::kCancelButton)->click();
        },
        false);
    QElapsedTimer clock;
    clock.start();
    TW_IDENTITY chosen{};
    EXPECT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_CANCEL);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(searching);
    EXPECT_EQ(rows, std::vector<std::string>{td::kImageFilesSourceName});

    server.Resume();
    rows.clear();
    testsupport::AnswerSourceDialog([&](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>(td::kSourceList);
        for (int i = 0; i < list->count(); ++i)
        {
            rows.push_back(list->item(i)->text().toStdString());
        }
        list->setCurrentRow(0);
        dialog->findChild<QPushButton*>(td::kOkButton)->click();
    });
    ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], td::kImageFilesSourceName);
    EXPECT_STRNE(chosen.ProductName, td::kImageFilesSourceName);
}

// A remembered network scanner whose server is not running: the list names it, offers
// Image Files, and the scanner stays remembered for the next run.
TEST_F(DsmNetwork, ARememberedScannerThatIsNotFoundIsNamedAndStaysRemembered)
{
    // A loopback address where nothing listens: the net backend is told of a server
    // that is not running. No saned is needed.
    testsupport::SaneTestBackend sane;
    sane.UseNetBackend("127.77.0.1");
    WriteConfig("page-stall-seconds=3\ndefault-source=device:net:127.77.0.1:test:0\n"
                "default-source-name=Noname frontend-tester\n");
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    std::string note;
    std::vector<std::string> rows;
    testsupport::AnswerSourceDialog([&](QWidget* dialog) {
        auto* label = dialog->findChild<QLabel*>(td::kSourceNote);
        note = label->isVisible() ? label->text().toStdString() : "";
        auto* list = dialog->findChild<QListWidget*>(td::kSourceList);
        for (int i = 0; i < list->count(); ++i)
        {
            rows.push_back(list->item(i)->text().toStdString() + (list->currentRow() == i ? " *" : ""));
        }
        testsupport::SaveScreenshot(dialog->grab().toImage(), "dsm-select-source-not-found");
        dialog->findChild<QPushButton*>(td::kOkButton)->click();
    });
    TW_IDENTITY chosen{};
    ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
    EXPECT_EQ(note, "The scanner last used, Noname frontend-tester, was not found; it may be off or unreachable.");
    EXPECT_EQ(rows, std::vector<std::string>{std::string(td::kImageFilesSourceName) + " *"});
    EXPECT_STREQ(chosen.ProductName, td::kImageFilesSourceName);
    TW_IDENTITY defaultSource{};
    ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &defaultSource), TWRC_SUCCESS);
    EXPECT_STREQ(defaultSource.ProductName, td::kImageFilesSourceName);
    const std::string text = testsupport::ReadFile(ConfigFile());
    EXPECT_NE(text.find("default-source=device:net:127.77.0.1:test:0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("page-stall-seconds=3\n"), std::string::npos) << "a save keeps the other settings";
}

} // namespace
