// One batch of pages on a worker thread: a device scan (one page from the flatbed, or
// the feeder until it is empty) or the reading of chosen image files. The pages are
// finished packed bitmaps with their thumbnails when they leave the worker, so the
// user-interface thread only files them.
#pragma once

#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/PackedDib.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/ScanSettings.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dsm
{

// A device option set before a page of the batch (fault injection for the tests of
// the SANE test backend; empty otherwise).
struct ScriptedOption
{
    int beforePage = 0; // 0 = before the first page
    std::string option;
    std::string value;
};

struct BatchPlan
{
    SaneDevice* device = nullptr; // a device batch when set; it must outlive the batch
    DeviceOffer offer;
    ScanSettings settings;
    std::vector<std::string> files; // an image-files batch otherwise
    int maxPages = -1;              // -1: no limit
    std::vector<ScriptedOption> script;
};

// How often a busy device is asked again, and the first pause (it doubles each time).
inline constexpr int kBusyRetries = 3;
inline constexpr int kFirstBusyPauseMs = 300;

class ScanBatch
{
public:
    // Called on the worker thread, in this order: any number of progress and page
    // calls, then finished exactly once (also after Cancel).
    struct Callbacks
    {
        std::function<void(int pageNumber, int percent)> progress;
        std::function<void(PageImage&& page)> page;
        std::function<void(const DeviceFault& fault, int pages)> finished;
    };

    // Starts the worker at once.
    ScanBatch(BatchPlan plan, Callbacks callbacks);
    // Cancels and waits for the worker (a cancelled SANE read returns at once).
    ~ScanBatch();
    ScanBatch(const ScanBatch&) = delete;
    ScanBatch& operator=(const ScanBatch&) = delete;

    // Asks the worker to stop soon; pages finished before stay delivered. Any thread.
    void Cancel();

private:
    void Run();
    DeviceFault RunDevice(int& pages);
    DeviceFault RunFiles(int& pages);
    // Starts a page, asking a busy device again after a growing pause.
    DeviceFault StartPage();
    DeviceFault ReadPage(int pageNumber, PageImage& page, bool& nothingRead);
    // Sleeps unless cancelled; false when cancelled.
    bool Pause(int milliseconds);

    BatchPlan m_plan;
    Callbacks m_callbacks;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace dsm
