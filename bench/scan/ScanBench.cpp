// Scans feeder batches (the whole feeder each) from the first SANE source of the manager module (build/
// libTWAIN_32.so, or LEDGERLY_TWAIN_DSM) with its window, colour, the given dots per
// inch and A4, and stores every transferred page as "%d.tif" in OUT_DIR as the scanner
// page does: copied from the transfer on the user-interface thread and written by the
// page's worker (CPageImageStore). With --inline the page is written on the
// user-interface thread instead, as the page did before it had its worker. Meanwhile a
// 5 ms timer on that thread records the gaps between its ticks.
//
//   ledgerly-scanbench OUT_DIR [DPI] [--inline] [--batches=1|2]
//
// Runs two batches (the first warms the window up; --batches=1 runs only that one, for
// timing the whole process from outside) and prints a line for each: pages,
// seconds from Scan to the last page written, the longest gap of the user-interface
// thread, the same without the time spent storing pages on that thread (what the
// manager and its window block by themselves), the longest transfer of one page (the
// module's calls), the longest time the user-interface thread spent storing one page
// (the copy, or with --inline the whole write), in milliseconds; then a line "blocks" with the longest gap of the
// user-interface thread while each page was the latest one, page by page.
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/image/CxImage.h"
#include "platform/ui/qt/QtExecutor.h"
#include "scan/CPageImageStore.h"
#include "platform/twain/Twain.h"
#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace td = dsm::testdrive;

namespace
{

int Fail(const char* why)
{
    std::fprintf(stderr, "ledgerly-scanbench: %s\n", why);
    return 1;
}

bool Choose(QWidget* window, const char* box, const QString& text)
{
    auto* combo = window->findChild<QComboBox*>(box);
    const int index = combo == nullptr ? -1 : combo->findText(text);
    if (index >= 0)
    {
        combo->setCurrentIndex(index);
    }
    return index >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return Fail("usage: ledgerly-scanbench OUT_DIR [DPI] [--inline] [--batches=1|2]");
    }
    const std::string out = argv[1];
    int dpi = 300;
    bool storeInline = false;
    int batches = 2;
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--inline") == 0)
        {
            storeInline = true;
        }
        else if (std::strncmp(argv[i], "--batches=", 10) == 0)
        {
            batches = std::clamp(std::atoi(argv[i] + 10), 1, 2);
        }
        else
        {
            dpi = std::atoi(argv[i]);
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    const char* modulePath = std::getenv("LEDGERLY_TWAIN_DSM");
    const std::string path =
        modulePath != nullptr ? modulePath : (QCoreApplication::applicationDirPath() + "/libTWAIN_32.so").toStdString();
    void* module = platform::dynlib::Load(path);
    if (module == nullptr)
    {
        return Fail(platform::dynlib::LastError().c_str());
    }
    auto entry = reinterpret_cast<DSMENTRYPROC>(platform::dynlib::FindSymbol(module, kDsmEntryName));

    std::deque<MSG> posted;
    HWND parent = nullptr;
    parent = ui::CreateWindowHandle([&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        posted.push_back(MSG{parent, message, wParam, lParam});
        return 0;
    });
    TW_IDENTITY appId{};
    appId.ProtocolMajor = 1;
    appId.ProtocolMinor = 8;
    appId.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(appId.ProductName, "scanbench");
    if (entry(&appId, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS)
    {
        return Fail("the manager does not open");
    }
    TW_IDENTITY source{};
    if (entry(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source) != TWRC_SUCCESS ||
        std::strcmp(source.ProductName, td::kImageFilesSourceName) == 0)
    {
        return Fail("no SANE device (set SANE_CONFIG_DIR to a folder whose dll.conf lists test)");
    }
    if (entry(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS)
    {
        return Fail("the source does not open");
    }
    TW_USERINTERFACE ui{1, 0, parent};
    if (entry(&appId, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS)
    {
        return Fail("the source does not enable");
    }
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (widget->objectName() == td::kSourceWindow)
        {
            window = widget;
        }
    }
    if (window == nullptr || !Choose(window, td::kModeBox, "Colour") ||
        !Choose(window, td::kResolutionBox, QString::number(dpi)) ||
        !Choose(window, td::kPaperSourceBox, "Document feeder") || !Choose(window, td::kScanAreaBox, "A4"))
    {
        return Fail("the source window lacks colour, the resolution, the feeder or A4");
    }

    QElapsedTimer total;
    // The user-interface thread's longest gap between 5 ms ticks.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    // The same without the time the image library took to store pages (the scanner
    // page's part): what the manager and its window block by themselves.
    qint64 longestOwnGap = 0;
    qint64 storedSinceTick = 0;
    // The longest gap while each page was the latest one to arrive.
    std::vector<qint64> pageBlocks;
    QTimer ticker;
    ticker.setInterval(5);
    const bool verbose = std::getenv("LEDGERLY_SCANBENCH_VERBOSE") != nullptr;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (verbose && gap > 30)
        {
            std::fprintf(stderr, "gap %lld ms at %lld ms\n", static_cast<long long>(gap),
                         static_cast<long long>(total.elapsed()));
        }
        longestGap = std::max(longestGap, gap);
        if (!pageBlocks.empty())
        {
            pageBlocks.back() = std::max(pageBlocks.back(), gap);
        }
        longestOwnGap = std::max(longestOwnGap, gap - storedSinceTick);
        storedSinceTick = 0;
    });

    int stored = 0;
    int written = 0;
    qint64 longestTransfer = 0;
    qint64 longestStore = 0;
    // The page's worker; it reports each page written on this thread.
    CPageImageStore worker(ui::qt::GuiExecutor(), [&](const CPageImageStore::Stored& done) {
        ++written;
        if (!done.error.empty())
        {
            std::fprintf(stderr, "ledgerly-scanbench: %s: %s\n", done.path.c_str(), done.error.c_str());
        }
    });
    auto transferAll = [&] {
        for (;;)
        {
            QElapsedTimer transfer;
            transfer.start();
            TW_IMAGEINFO info{};
            TW_HANDLE handle = nullptr;
            if (entry(&appId, &source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS ||
                entry(&appId, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle) != TWRC_XFERDONE)
            {
                return;
            }
            qint64 transferTime = transfer.elapsed();
            QElapsedTimer store;
            store.start();
            pageBlocks.push_back(0);
            const std::string page = out + "/" + std::to_string(stored++) + ".tif";
            CxImage image(0);
            image.CreateFromHANDLE(handle);
            GlobalFree(handle);
            if (storeInline)
            {
                image.Save(page.c_str(), CXIMAGE_FORMAT_TIFF);
                ++written;
            }
            else
            {
                worker.Store(std::move(image), static_cast<std::uint32_t>(stored - 1), page);
            }
            longestStore = std::max(longestStore, store.elapsed());
            storedSinceTick += store.elapsed();
            if (verbose)
            {
                std::fprintf(stderr, "page %d stored in %lld ms at %lld ms\n", stored - 1,
                             static_cast<long long>(store.elapsed()), static_cast<long long>(total.elapsed()));
            }
            transfer.restart();
            TW_PENDINGXFERS pending{};
            const TW_UINT16 rc = entry(&appId, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            longestTransfer = std::max(longestTransfer, transferTime + transfer.elapsed());
            if (rc != TWRC_SUCCESS || pending.Count == 0)
            {
                return;
            }
        }
    };
    // Posted messages are offered to the source from the event loop, as the page's
    // pre-translation does.
    QTimer offer;
    offer.setInterval(0);
    QObject::connect(&offer, &QTimer::timeout, [&] {
        while (!posted.empty())
        {
            MSG message = posted.front();
            posted.pop_front();
            TW_EVENT event{&message, MSG_NULL};
            entry(&appId, &source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
            if (event.TWMessage == MSG_XFERREADY)
            {
                transferAll();
            }
        }
    });
    auto* cancel = window->findChild<QPushButton*>(td::kCancelButton);
    QTimer done;
    done.setInterval(20);
    // A first batch warms the window up (its first paint, fonts, lazily bound
    // symbols); the second one is measured. Both are reported.
    int batch = 0;
    auto startBatch = [&] {
        ++batch;
        stored = 0;
        written = 0;
        pageBlocks.clear();
        longestGap = longestOwnGap = longestTransfer = longestStore = 0;
        total.start();
        sinceTick.start();
        window->findChild<QPushButton*>(td::kScanButton)->click();
    };
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (cancel->isEnabled() || !posted.empty() || written < stored)
        {
            return;
        }
        const double seconds = static_cast<double>(total.elapsed()) / 1000.0;
        std::printf("%s pages %d seconds %.3f ui-gap-ms %lld own-gap-ms %lld transfer-ms %lld store-ms %lld\n",
                    batch == 1 ? "first" : "second", stored, seconds, static_cast<long long>(longestGap),
                    static_cast<long long>(longestOwnGap), static_cast<long long>(longestTransfer),
                    static_cast<long long>(longestStore));
        std::printf("blocks");
        for (qint64 block : pageBlocks)
        {
            std::printf(" %lld", static_cast<long long>(block));
        }
        std::printf("\n");
        std::fflush(stdout);
        if (batch < batches)
        {
            startBatch();
        }
        else
        {
            app.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        ticker.start();
        offer.start();
        done.start();
        startBatch();
    });
    app.exec();
    TW_USERINTERFACE off{};
    entry(&appId, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    entry(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    entry(&appId, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    return stored > 0 ? 0 : Fail("no page was delivered");
}
