// Page images read on worker threads as they arrive: one Recognizer per worker, as
// many workers as cores less one (at least one), each running on one core.
//
// Any thread may call every function; results are handed over under one mutex, and
// a waiter is woken by the worker that finishes its page, so no result is missed.
// The destructor cancels what is queued or running and joins the workers: it takes
// no longer than a running page takes to notice the cancel.
#pragma once

#include "platform/ocr/Recognizer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ocr
{

class RecognitionPool
{
public:
    // cores less one, at least one.
    static unsigned DefaultWorkers();

    // `languages` as Recognizer takes them.
    RecognitionPool(std::string languages, unsigned workers = DefaultWorkers());
    ~RecognitionPool();
    RecognitionPool(const RecognitionPool&) = delete;
    RecognitionPool& operator=(const RecognitionPool&) = delete;

    const std::string& Languages() const { return m_languages; }

    // Queues the page image at `path` (its text is read in the order pages came). A
    // path queued again replaces the earlier result.
    void Submit(const std::string& path);

    // Whether the page at `path` was submitted and its text is not yet taken.
    bool Has(const std::string& path) const;

    // The text of the page at `path` when it is read within `timeout`, taken out of
    // the pool; nothing while it is still being read (or was never submitted).
    std::optional<PageText> Take(const std::string& path, std::chrono::milliseconds timeout);

    // Pages submitted and not yet read.
    std::size_t Unread() const;

    // Every page queued or being read ends as not read ("cancelled").
    void CancelAll();

private:
    void Work();

    std::string m_languages;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;   // work queued, or stopping
    std::condition_variable m_done;   // a page was read
    std::deque<std::string> m_queue;
    std::map<std::string, std::optional<PageText>> m_pages; // nothing while unread
    std::size_t m_unread = 0;
    bool m_stopping = false;
    std::atomic<bool> m_cancel{false};
    std::vector<std::thread> m_workers;
};

} // namespace ocr
