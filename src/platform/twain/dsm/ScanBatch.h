// One batch of pages on a worker thread: a device scan (one page from the flatbed, or
// the feeder until it is empty) or the reading of chosen image files. The pages are
// finished packed bitmaps with their thumbnails when they leave the worker, so the
// user-interface thread only files them.
//
// A batch never makes the thread that owns it wait for a device: Cancel and Abandon
// return at once, and a worker left inside a device that does not answer ends on its
// own, holding the device (and so the library) until then.
#pragma once

#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/PackedDib.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/ScanSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
    std::shared_ptr<SaneDevice> device; // a device batch when set
    DeviceOffer offer;
    ScanSettings settings;
    std::vector<std::string> files; // an image-files batch otherwise
    int maxPages = -1;              // -1: no limit
    std::vector<ScriptedOption> script;
    // A page that gets no data for this long ends the batch with FaultKind::Stalled.
    std::chrono::milliseconds stallLimit{60000};
};

// How often a busy device is asked again, and the first pause (it doubles each time).
inline constexpr int kBusyRetries = 3;
inline constexpr int kFirstBusyPauseMs = 300;
// The longest pause between two reads of a device that offers no descriptor to wait on.
inline constexpr int kLongestReadPauseMs = 100;

class ScanBatch : public std::enable_shared_from_this<ScanBatch>
{
public:
    // Called on the worker thread, in this order: any number of progress and page
    // calls, then finished exactly once (also after Cancel), unless the batch is
    // abandoned first.
    struct Callbacks
    {
        std::function<void(int pageNumber, int percent)> progress;
        std::function<void(PageImage&& page)> page;
        std::function<void(const DeviceFault& fault, int pages)> finished;
    };

    // Starts the worker at once; the worker holds the batch until it ends.
    static std::shared_ptr<ScanBatch> Start(BatchPlan plan, Callbacks callbacks);
    ~ScanBatch();
    ScanBatch(const ScanBatch&) = delete;
    ScanBatch& operator=(const ScanBatch&) = delete;

    // Asks the worker to stop soon; pages finished before stay delivered. The device's
    // own cancel runs on a thread of its own. Any thread; returns at once.
    void Cancel();
    // Cancels, and no callback runs any more from the moment this returns (a page
    // still on its way is freed). Returns at once.
    void Abandon();

private:
    ScanBatch(BatchPlan plan, Callbacks callbacks);
    void Run();
    DeviceFault RunDevice(int& pages);
    DeviceFault RunFiles(int& pages);
    // Starts a page, asking a busy device again after a growing pause.
    DeviceFault StartPage();
    DeviceFault ReadPage(int pageNumber, PageImage& page, bool& nothingRead);
    // Waits for a device that sent nothing: on its descriptor where it offers one,
    // else a pause that grows with `emptyReads`. Not beyond `deadline`.
    void WaitForData(int emptyReads, std::chrono::steady_clock::time_point deadline);
    // Sleeps unless cancelled; false when cancelled.
    bool Pause(int milliseconds);
    // Waits until `fd` (when >= 0) is readable, the batch is cancelled or the time is up.
    void Wait(int fd, int milliseconds);
    void Progress(int pageNumber, int percent);
    void Deliver(PageImage&& page);
    // Calls finished unless it was called (or the batch abandoned) before.
    void ReportFinished(const DeviceFault& fault, int pages);
    // Beside a device batch: ends it for the window when the worker is held inside a
    // device call, after a cancel (at once) or when nothing happened for the stall limit.
    void Watch();
    void Active();

    BatchPlan m_plan;
    Callbacks m_callbacks;
    std::atomic<bool> m_cancel{false};
    int m_wakeFd = -1; // an eventfd, readable once cancelled
    // Guards the callbacks against Abandon and against a second finished.
    std::mutex m_reportMutex;
    bool m_abandoned = false;
    bool m_reported = false;
    std::atomic<int> m_pagesDone{0};
    // When the worker last got data or an answer, in steady-clock nanoseconds.
    std::atomic<std::int64_t> m_lastActivity{0};
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_workerDone = false;
};

} // namespace dsm
