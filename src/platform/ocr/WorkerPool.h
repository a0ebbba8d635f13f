// The recognition pool of the recognition module: one Recognizer per worker thread,
// each running on one core (RecognitionPool.h says how it behaves).
#pragma once

#include "platform/ocr/RecognitionPool.h"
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

class WorkerPool final : public RecognitionPool
{
public:
    // `languages` as Recognizer takes them; at least one worker.
    WorkerPool(std::string languages, unsigned workers);
    ~WorkerPool() override;
    const std::string& Languages() const override { return m_languages; }

    void Submit(const std::string& path) override;
    bool Has(const std::string& path) const override;
    std::optional<PageText> Take(const std::string& path, std::chrono::milliseconds timeout) override;
    std::size_t Unread() const override;
    void CancelAll() override;

private:
    void Work();
    // Cancels everything and joins the workers.
    void Stop();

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
