// The checks of image data passed through as the file holds it, run on a pool of
// worker threads: a check is made of parts that may run side by side (a long Deflate
// stream is decoded in slices on several cores), and its verdict is taken once every
// part has run. Each worker keeps its buffers from one part to the next.
//
// A pool is used by one thread at a time (Submit); its workers run the parts.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct libdeflate_decompressor;

namespace pdflib
{

// Memory that grows as it is asked for and is never given back while its worker
// lives; what it holds is kept when it grows, and new room is not cleared.
class ScratchBuffer
{
public:
    // Room for `size` bytes, the first `keep` of them as they were.
    unsigned char* Room(std::size_t size, std::size_t keep = 0);
    // Gives the memory back when it holds more than `most` bytes (after an unusually
    // large image, so that a worker does not keep its size).
    void Trim(std::size_t most);

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_size = 0;
};

// What a worker keeps of a buffer that held one image's data whole.
inline constexpr std::size_t kMostKept = std::size_t{8} << 20;

// A worker's own buffers and decoder state.
class CheckScratch
{
public:
    CheckScratch() = default;
    ~CheckScratch();
    CheckScratch(const CheckScratch&) = delete;
    CheckScratch& operator=(const CheckScratch&) = delete;

    ScratchBuffer in;  // encoded data read from the file
    ScratchBuffer out; // decoded data, dropped once checked

    // libdeflate's decompressor, made when first asked for; raises std::bad_alloc.
    libdeflate_decompressor* Inflater();

private:
    libdeflate_decompressor* m_inflater = nullptr;
};

class DataCheck
{
public:
    virtual ~DataCheck() = default;
    // How many parts there are; fixed from the start.
    virtual std::size_t Parts() const = 0;
    // Runs one part; the parts run in any order, side by side.
    virtual void RunPart(std::size_t part, CheckScratch& scratch) = 0;
    // Once every part has run: empty when the data decodes whole, else why it does
    // not. On the thread of the part that ended last.
    virtual std::string Verdict(CheckScratch& scratch) = 0;
};

// A check of one part.
std::shared_ptr<DataCheck> OnePartCheck(std::function<std::string(CheckScratch&)> check);

class CheckPool
{
public:
    // At most `threads` workers, started as work comes that no idle worker takes.
    explicit CheckPool(unsigned threads);
    // Parts not yet begun are dropped (their verdicts are never given); the workers
    // end their parts and are joined.
    ~CheckPool();
    CheckPool(const CheckPool&) = delete;
    CheckPool& operator=(const CheckPool&) = delete;

    // Queues the check's parts behind those queued before; the verdict, or what a part
    // or the verdict raised.
    std::shared_future<std::string> Submit(std::shared_ptr<DataCheck> check);

private:
    struct Run;
    struct Task
    {
        std::shared_ptr<Run> run;
        std::size_t part = 0;
    };

    void Work();
    static void Perform(const Task& task, CheckScratch& scratch);

    const unsigned m_most;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stop = false;
    std::size_t m_idle = 0; // workers started and not running a part
    std::vector<pthread_t> m_workers;
};

} // namespace pdflib
