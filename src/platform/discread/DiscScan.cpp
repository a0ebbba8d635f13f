/*
 * Reads a disc in one forward pass, up to the last block that a file or the session checksum
 * needs, and gets the file digests, the session MD5 and the unreadable blocks from it. ScanDisc
 * sorts the files' extents by disc position, reads chunks on the calling thread and cuts them into
 * parts queued to Workers. A file's parts all go to one worker, which digests them in the order
 * queued. The session MD5 runs on the calling thread. Leaving the scope of the Workers object
 * finishes the queues before the result is returned.
 */
#include "platform/discread/DiscScan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <libisofs/libisofs.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace discread
{
namespace
{

constexpr std::uint32_t kChunkBlocks = 512; // 1 MiB per read
// Counts unfinished parts per worker thread, not chunks: with 4 threads the reader pauses while
// more than 128 parts are pending.
constexpr std::size_t kChunksInFlight = 32;

using Chunk = std::shared_ptr<const std::vector<char>>;

// A part of a file's data inside one chunk.
struct Task
{
    std::size_t file = 0;
    // Shared by the parts cut from it, so the buffer is freed with the last of them; may be null
    // while bytes is 0.
    Chunk chunk;
    std::size_t offset = 0;
    std::size_t bytes = 0;
    bool unreadable = false; // the part's blocks could not be read
    bool last = false;       // the file's data ends with this part
};

// The running digests of a file on its worker.
struct Running
{
    std::optional<hash::Sha256> sha;
    void* md5 = nullptr;
    bool unreadable = false;
};

// Hashes file parts on several threads, with one queue per thread and all queues under m_mutex.
// Digests in progress belong to their worker alone. m_results is written without the lock, which
// holds only because one worker touches a given file's entry and the vector is not resized
// meanwhile.
class Workers
{
public:
    Workers(unsigned count, const ScanOptions& options, std::vector<FileDigest>& results)
        : m_options(options), m_results(results), m_queues(count)
    {
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this, i] { Run(i); });
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    ~Workers()
    {
        {
            // Setting the flag under the lock keeps a worker from missing it between testing its
            // condition and going to sleep. Tasks still queued are worked off first, as Run
            // returns only on an empty queue.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    void Add(Task task)
    {
        std::unique_lock lock(m_mutex);
        // A fixed worker per file keeps its parts in order: with 4 queues, file 6 goes to queue 2
        // each time.
        m_queues[task.file % m_queues.size()].push_back(std::move(task));
        ++m_pending;
        // The workers share one condition variable, so waking a single one could wake a thread
        // whose queue is empty.
        m_changed.notify_all();
    }

    // Waits until at most `pending` tasks wait.
    void WaitBelow(std::size_t pending)
    {
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [&] { return m_pending <= pending; });
    }

private:
    void Run(unsigned index)
    {
        std::map<std::size_t, Running> running;
        for (;;)
        {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || !m_queues[index].empty(); });
                if (m_queues[index].empty())
                    return;
                task = std::move(m_queues[index].front());
                m_queues[index].pop_front();
            }
            Feed(running, task);
            {
                // Lowered only after Feed, so m_pending also counts the parts being hashed at the
                // moment.
                std::lock_guard lock(m_mutex);
                --m_pending;
            }
            m_drained.notify_all();
        }
    }

    void Feed(std::map<std::size_t, Running>& running, const Task& task)
    {
        // The first part of a file creates its entry; an empty file's only task does so too and
        // thus yields the digest of no data.
        Running& file = running[task.file];
        if (!file.sha && m_options.fileSha256)
            file.sha.emplace();
        if (!file.md5 && m_options.fileMd5)
            iso_md5_start(&file.md5);
        // An unreadable part is left out of the digests, so they do not describe the whole file;
        // readable is set to false at the end.
        if (task.unreadable)
            file.unreadable = true;
        else if (task.bytes > 0)
        {
            const char* data = task.chunk->data() + task.offset;
            if (file.sha)
                file.sha->Update(data, task.bytes);
            if (file.md5)
                iso_md5_compute(file.md5, const_cast<char*>(data), static_cast<int>(task.bytes));
        }
        if (!task.last)
            return;
        FileDigest& result = m_results[task.file];
        if (file.sha)
            result.sha256 = file.sha->Finish();
        if (file.md5)
            iso_md5_end(&file.md5, result.md5.data());
        if (file.unreadable)
        {
            result.readable = false;
            result.error = "some of its blocks cannot be read";
        }
        running.erase(task.file);
    }

    const ScanOptions& m_options;
    std::vector<FileDigest>& m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_drained;
    std::vector<std::deque<Task>> m_queues;
    std::size_t m_pending = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// A file's data in block order: the byte ranges its extents cover.
struct Piece
{
    std::uint64_t start = 0; // byte offset on the disc
    std::uint64_t bytes = 0;
    std::size_t file = 0;
    bool last = false;
};

} // namespace

ScanResult ScanDisc(BlockSource& source, const DiscTree& tree, const ScanOptions& options,
                    const ScanProgress& progress)
{
    ScanResult result;
    result.files.resize(tree.files.size());
    std::vector<Piece> pieces;
    std::uint64_t end = tree.hasSessionMd5 ? tree.md5End : 0;
    for (std::size_t i = 0; i < tree.files.size(); ++i)
    {
        const DiscFile& file = tree.files[i];
        std::uint64_t left = file.size;
        for (const Extent& extent : file.extents)
        {
            // Limits the extents to the file's size: a file of 3000 bytes in one extent of 4096
            // gives a piece of 3000.
            const std::uint64_t bytes = std::min<std::uint64_t>(extent.bytes, left);
            left -= bytes;
            pieces.push_back({static_cast<std::uint64_t>(extent.block) * kBlockSize, bytes, i, false});
            // Rounded up to whole blocks: 2049 bytes take 2.
            end = std::max<std::uint64_t>(end, extent.block + (bytes + kBlockSize - 1) / kBlockSize);
        }
        if (pieces.empty() || pieces.back().file != i)
            pieces.push_back({0, 0, i, false}); // an empty file: done at once
        pieces.back().last = true;
    }
    // Stable: a file's own pieces keep their order where two start together.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.start < b.start; });

    unsigned threads = options.threads;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency() - 1);
    const std::uint64_t total = end;
    void* session = nullptr;
    if (tree.hasSessionMd5)
        iso_md5_start(&session);
    bool sessionWhole = true;
    {
        Workers workers(threads, options, result.files);
        std::size_t next = 0; // the first piece not handed out whole
        // Carries pieces over from chunk to chunk. A file of 3,000,000 bytes at block 500 starts
        // at byte 1,024,000 and is handed out as 24,576, 1,048,576, 1,048,576 and 878,272 bytes,
        // the fourth part marked last.
        std::vector<std::pair<std::size_t, std::uint64_t>> open; // pieces begun: index, bytes given
        for (std::uint64_t block = 0; block < end; block += kChunkBlocks)
        {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBlocks, end - block));
            auto buffer = std::make_shared<std::vector<char>>(static_cast<std::size_t>(count) * kBlockSize);
            // Which blocks of the chunk could be read: all, or found one by one.
            std::vector<bool> bad;
            std::string error;
            // A failed read does not tell which blocks are bad, so each is read again alone; a bad
            // block then marks only the files that use it. The bad vector stays empty when the
            // chunk was read whole.
            if (!source.Read(static_cast<std::uint32_t>(block), count, buffer->data(), error))
            {
                bad.assign(count, false);
                for (std::uint32_t i = 0; i < count; ++i)
                    if (!source.Read(static_cast<std::uint32_t>(block + i), 1,
                                     buffer->data() + static_cast<std::size_t>(i) * kBlockSize, error))
                    {
                        bad[i] = true;
                        if (result.unreadableBlocks++ == 0)
                            result.firstUnreadable = static_cast<std::uint32_t>(block + i);
                    }
            }
            const Chunk chunk = buffer;
            const std::uint64_t chunkStart = block * kBlockSize;
            const std::uint64_t chunkEnd = chunkStart + chunk->size();
            auto badIn = [&](std::uint64_t from, std::uint64_t to)
            {
                if (bad.empty())
                    return false;
                // Rounds the start down and the end up to whole blocks: bytes 3000 to 5000 of the
                // chunk touch blocks 1 and 2.
                for (std::uint64_t b = (from - chunkStart) / kBlockSize;
                     b < (to - chunkStart + kBlockSize - 1) / kBlockSize; ++b)
                    if (bad[static_cast<std::size_t>(b)])
                        return true;
                return false;
            };
            if (session && block < tree.md5End && block + count > tree.md5Start)
            {
                const std::uint64_t from = std::max<std::uint64_t>(block, tree.md5Start);
                const std::uint64_t to = std::min<std::uint64_t>(block + count, tree.md5End);
                const std::uint64_t fromByte = from * kBlockSize;
                const std::uint64_t toByte = to * kBlockSize;
                if (badIn(fromByte, toByte))
                    sessionWhole = false;
                iso_md5_compute(session, buffer->data() + (fromByte - chunkStart),
                                static_cast<int>(toByte - fromByte));
            }
            // Hand out the parts of the pieces inside this chunk, in block order.
            while (next < pieces.size() && pieces[next].start < chunkEnd)
                open.emplace_back(next++, 0);
            for (auto it = open.begin(); it != open.end();)
            {
                const Piece& piece = pieces[it->first];
                const std::uint64_t from = std::max(piece.start + it->second, chunkStart);
                const std::uint64_t to = std::min(piece.start + piece.bytes, chunkEnd);
                Task task;
                task.file = piece.file;
                task.chunk = chunk;
                task.offset = static_cast<std::size_t>(from - chunkStart);
                // The offsets are unsigned, so an empty piece must not reach the subtraction with
                // its end before its start.
                task.bytes = to > from ? static_cast<std::size_t>(to - from) : 0;
                task.unreadable = task.bytes > 0 && badIn(from, to);
                it->second += task.bytes;
                const bool done = it->second >= piece.bytes;
                task.last = done && piece.last;
                if (task.bytes > 0 || task.last)
                    workers.Add(std::move(task));
                it = done ? open.erase(it) : it + 1;
            }
            result.blocksRead = static_cast<std::uint32_t>(block + count);
            // Holds the reader back when hashing is slower than the disc, so that chunks do not
            // pile up in memory.
            workers.WaitBelow(kChunksInFlight * threads);
            if (progress && !progress(block + count, total))
            {
                result.aborted = true;
                break;
            }
        }
        // Pieces past the end of the pass (none unless aborted) and empty files.
        for (; next < pieces.size(); ++next)
            if (pieces[next].bytes == 0 && pieces[next].last)
                workers.Add({pieces[next].file, nullptr, 0, 0, false, true});
    }
    if (session)
    {
        // Called after an abort too, since iso_md5_end also disposes of the context; the digest is
        // compared only when the whole range was read.
        char md5[16];
        iso_md5_end(&session, md5);
        result.sessionRead = sessionWhole && !result.aborted;
        result.sessionMatches = result.sessionRead && std::equal(md5, md5 + 16, tree.md5.begin());
    }
    return result;
}

} // namespace discread
