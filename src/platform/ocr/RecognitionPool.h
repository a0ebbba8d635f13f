// Page images read on worker threads as they arrive: one recognizer per worker, as
// many workers as cores less one (at least one), each running on one core. A pool
// comes from the recognition module (RecognitionModule.h): OpenRecognitionPool.
//
// Any thread may call every function; results are handed over under one mutex, and
// a waiter is woken by the worker that finishes its page, so no result is missed.
// Destroying the pool cancels what is queued or running and joins the workers: it
// takes no longer than a running page takes to notice the cancel.
#pragma once

#include "platform/ocr/Recognizer.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace ocr
{

class RecognitionPool
{
public:
    // cores less one, at least one.
    static unsigned DefaultWorkers();

    virtual ~RecognitionPool() = default;

    // The languages its recognizers read, as OpenRecognitionPool took them.
    virtual const std::string& Languages() const = 0;

    // Queues the page image at `path` (its text is read in the order pages came). A
    // path queued again replaces the earlier result.
    virtual void Submit(const std::string& path) = 0;

    // Whether the page at `path` was submitted and its text is not yet taken.
    virtual bool Has(const std::string& path) const = 0;

    // The text of the page at `path` when it is read within `timeout`, taken out of
    // the pool; nothing while it is still being read (or was never submitted).
    virtual std::optional<PageText> Take(const std::string& path, std::chrono::milliseconds timeout) = 0;

    // Pages submitted and not yet read.
    virtual std::size_t Unread() const = 0;

    // Every page queued or being read ends as not read ("cancelled").
    virtual void CancelAll() = 0;

protected:
    RecognitionPool() = default;
    RecognitionPool(const RecognitionPool&) = delete;
    RecognitionPool& operator=(const RecognitionPool&) = delete;
};

} // namespace ocr
