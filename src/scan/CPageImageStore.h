// Stores scanned pages as page images on a worker thread of its own, so that the
// user-interface thread never waits while a page is compressed and written (a 300-dpi
// colour page takes a few hundred milliseconds).
//
// Pages are written one after the other in the order they were handed in, each to the
// path it was given. What became of each page (written, or why not) is reported on the
// user-interface thread, in the same order, through the `stored` callback: from a task
// posted to the executor, or from WaitAll.
//
// Store, Outstanding and WaitAll are called on the user-interface thread (the thread the
// executor runs tasks on); the worker only writes files.
#pragma once

#include "platform/image/CxImage.h"
#include "platform/ui/Window.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CPageImageStore
{
public:
    struct Stored
    {
        std::uint32_t number = 0; // the page image's number
        std::string path;
        std::string error; // empty when the page image was written
    };
    using StoredCallback = std::function<void(const Stored&)>;

    // `executor` runs the reports on the user-interface thread; it must outlive this
    // object's posted tasks (the GUI executor does).
    CPageImageStore(std::shared_ptr<ui::Executor> executor, StoredCallback stored);
    // Writes every page still queued, then ends the worker. Reports not yet made are
    // dropped: `stored` is never called after the destructor began.
    ~CPageImageStore();
    CPageImageStore(const CPageImageStore&) = delete;
    CPageImageStore& operator=(const CPageImageStore&) = delete;

    // Queues the image (taken over) to be written to `path` as TIFF. Returns at once.
    void Store(CxImage&& image, std::uint32_t number, std::string path);

    // The pages handed in whose report has not been made yet.
    std::size_t Outstanding() const;

    // Waits until every page handed in is written, then makes the reports still due,
    // here and now. Afterwards Outstanding() is 0 and the page images are on disk.
    void WaitAll();

private:
    struct Job
    {
        CxImage image;
        std::uint32_t number;
        std::string path;
    };
    struct Shared;

    void Work();
    // Makes the reports of the pages written so far. User-interface thread.
    void Report();

    std::shared_ptr<ui::Executor> m_executor;
    StoredCallback m_stored;
    std::shared_ptr<Shared> m_shared;
    std::size_t m_outstanding = 0;
    std::thread m_worker;
};
