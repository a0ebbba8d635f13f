#include "platform/neroapi/internal/BurnWriter.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/LibraryThreadWatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libisofs/libisofs.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace neroapi
{
namespace
{

using namespace burn;

constexpr auto kPollInterval = std::chrono::milliseconds(150);
// Once libburn has read every track's last byte a write into a file is about to end: the
// drive is then watched this closely, so that a small burn does not wait out a whole
// interval. A real recorder still empties its fifo and closes the session, for seconds.
constexpr auto kEndingPollInterval = std::chrono::milliseconds(1);
// libburn reports the drive idle before its write thread has ended: the thread then still
// drops its reference to the write options and unregisters itself (after a cancelled or
// failed write it first pauses for half a second), and until then the next drive
// operation of the process is refused ("a drive operation is still going on"). A write
// is over when libburn's threads that ran our callbacks have ended; this is how long
// they may take after the drive turned idle before the write is given up as hung.
constexpr auto kLibraryThreadEnd = std::chrono::milliseconds(10000);
// A write thread that never ran our code (our reader sits behind libburn's fifo, whose
// own thread reads it) cannot be watched; for it the pause it is known to take is all
// there is to wait for.
constexpr auto kUnwatchedWriteLinger = std::chrono::milliseconds(700);
// How long libburn may keep a reader after the job has dropped its own references (a
// fifo releases its input when its last reference goes, which is normally ours).
constexpr auto kReaderRelease = std::chrono::milliseconds(10000);

// The readers of one job: those libburn has not yet released, and those whose data it
// has not yet read to the end.
struct ReaderReleases
{
    std::mutex mutex;
    std::condition_variable released;
    int alive = 0;
    int unread = 0;
};

// A data source between a track's own source and libburn's fifo. It reads the inner
// source in large chunks: libisofs's image stream hands out blocks through a locked ring
// buffer, and reading it one 2048-byte block per call costs more than writing the data
// (a thread handoff per block). It never asks for more than the source has left, since
// libisofs ends a read only at the stream's announced end. When asked, it also computes
// the MD5 of what passes, or keeps the last block that passed, for a later verify.
struct TrackReader
{
    burn::burn_source* inner = nullptr;
    std::vector<unsigned char> buffer;
    std::size_t filled = 0;
    std::size_t position = 0;
    std::int64_t innerLeft = 0; // bytes the inner source still has to deliver
    bool innerEnded = false;
    bool toldEnd = false; // the job has heard that this reader is read to its end
    void* md5 = nullptr; // libisofs's MD5 context, when asked for
    bool keepLastBlock = false;
    std::array<char, 2048> lastBlock{}; // the last 2048 bytes that passed, when asked for
    std::int64_t bytes = 0;
    bool isoRing = false; // the inner source is libisofs's image stream
    // Held by every read and by the release, so that whatever a libburn thread did in a
    // read happens before the reader goes, whichever thread releases it.
    std::mutex lock;
    // The watch of libburn's write thread, when that thread reads this reader itself
    // (null behind a fifo, whose thread is not the write thread).
    std::shared_ptr<LibraryThreadWatch> watch;
    std::shared_ptr<ReaderReleases> releases;
};

// What the reader takes from libisofs's ring at a time: a quarter of the ring (see
// kIsoRingBytes), so that the generator goes on filling the rest meanwhile.
constexpr std::size_t kReaderChunk = 256u << 10;

int InnerRead(burn::burn_source* inner, unsigned char* buffer, int size)
{
    return inner->read ? inner->read(inner, buffer, size) : inner->read_xt(inner, buffer, size);
}

// libisofs's ring buffer wakes a waiting reader for every block its generator adds; a
// reader that waits there while the generator is the slower side costs the generator a
// wake-up per block. So the reader waits outside until the whole chunk is there.
void WaitForRing(const TrackReader& reader, std::size_t want)
{
    for (;;)
    {
        std::size_t size = 0;
        std::size_t freeBytes = 0;
        const int state = iso_ring_buffer_get_status(
            reinterpret_cast<struct ::burn_source*>(reader.inner), &size, &freeBytes);
        if (state != 1 || size - freeBytes >= want || size < want)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Moves the last `size` bytes at `data` into the end of `tail`, which keeps the last
// 2048 bytes seen so far.
void KeepTail(std::array<char, 2048>& tail, const unsigned char* data, std::size_t size)
{
    if (size >= tail.size())
    {
        std::memcpy(tail.data(), data + size - tail.size(), tail.size());
        return;
    }
    std::memmove(tail.data(), tail.data() + size, tail.size() - size);
    std::memcpy(tail.data() + tail.size() - size, data, size);
}

// Wakes the job's watch when the reader has handed out its last byte.
void TellIfEnded(TrackReader& reader)
{
    if (reader.toldEnd || (!reader.innerEnded && reader.innerLeft > 0))
        return;
    reader.toldEnd = true;
    const std::lock_guard<std::mutex> hold(reader.releases->mutex);
    --reader.releases->unread;
    reader.releases->released.notify_all();
}

bool Refill(TrackReader& reader)
{
    reader.position = 0;
    reader.filled = 0;
    if (reader.innerEnded || reader.innerLeft <= 0)
        return false;
    const std::size_t want = reader.innerLeft < static_cast<std::int64_t>(reader.buffer.size())
                                 ? static_cast<std::size_t>(reader.innerLeft)
                                 : reader.buffer.size();
    if (reader.isoRing)
        WaitForRing(reader, want);
    const int got = InnerRead(reader.inner, reader.buffer.data(), static_cast<int>(want));
    if (got <= 0)
    {
        reader.innerEnded = true;
        return false;
    }
    reader.filled = static_cast<std::size_t>(got);
    reader.innerLeft -= got;
    if (reader.md5)
        iso_md5_compute(reader.md5, reinterpret_cast<char*>(reader.buffer.data()), got);
    if (reader.keepLastBlock)
        KeepTail(reader.lastBlock, reader.buffer.data(), static_cast<std::size_t>(got));
    reader.bytes += got;
    return true;
}

int ReaderRead(burn::burn_source* source, unsigned char* buffer, int size)
{
    auto* reader = static_cast<TrackReader*>(source->data);
    if (reader->watch)
        reader->watch->Enlist();
    const std::lock_guard<std::mutex> hold(reader->lock);
    int done = 0;
    while (done < size)
    {
        if (reader->position == reader->filled && !Refill(*reader))
            break;
        const std::size_t take =
            std::min(static_cast<std::size_t>(size - done), reader->filled - reader->position);
        std::memcpy(buffer + done, reader->buffer.data() + reader->position, take);
        reader->position += take;
        done += static_cast<int>(take);
    }
    if (reader->position == reader->filled)
        TellIfEnded(*reader);
    return done;
}

off_t ReaderSize(burn::burn_source* source)
{
    auto* reader = static_cast<TrackReader*>(source->data);
    if (reader->watch)
        reader->watch->Enlist();
    burn::burn_source* inner = reader->inner;
    return inner->get_size(inner);
}

int ReaderSetSize(burn::burn_source* source, off_t size)
{
    auto* reader = static_cast<TrackReader*>(source->data);
    if (reader->watch)
        reader->watch->Enlist();
    burn::burn_source* inner = reader->inner;
    return inner->set_size ? inner->set_size(inner, size) : 0;
}

int ReaderCancel(burn::burn_source* source)
{
    burn::burn_source* inner = static_cast<TrackReader*>(source->data)->inner;
    return (inner->version > 0 && inner->cancel) ? inner->cancel(inner) : 1;
}

// The one place a reader goes: libburn calls it when the last reference to the source
// goes, on whichever thread dropped it.
void ReaderFree(burn::burn_source* source)
{
    auto* reader = static_cast<TrackReader*>(source->data);
    {
        const std::lock_guard<std::mutex> hold(reader->lock);
        if (reader->md5)
        {
            char unused[16];
            iso_md5_end(&reader->md5, unused);
        }
        burn_source_free(reader->inner);
    }
    const std::shared_ptr<ReaderReleases> releases = std::move(reader->releases);
    const bool unread = !reader->toldEnd;
    delete reader;
    const std::lock_guard<std::mutex> hold(releases->mutex);
    --releases->alive;
    if (unread)
        --releases->unread;
    releases->released.notify_all();
}

// A new source (one reference) over `inner` (which gains one reference); null when out
// of memory. `watch` is the write's watch when libburn's write thread reads the source
// itself, else null.
burn::burn_source* CreateReader(burn::burn_source* inner, bool computeMd5, bool keepLastBlock,
                                bool isoRing,
                                const std::shared_ptr<LibraryThreadWatch>& watch,
                                const std::shared_ptr<ReaderReleases>& releases, TrackReader*& out)
{
    auto* source = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    if (!source)
        return nullptr;
    auto* reader = new TrackReader;
    reader->buffer.resize(kReaderChunk);
    reader->innerLeft = static_cast<std::int64_t>(inner->get_size(inner));
    if (computeMd5 && iso_md5_start(&reader->md5) < 0)
    {
        delete reader;
        std::free(source);
        return nullptr;
    }
    reader->inner = inner;
    reader->keepLastBlock = keepLastBlock;
    reader->isoRing = isoRing;
    reader->watch = watch;
    reader->releases = releases;
    {
        const std::lock_guard<std::mutex> hold(releases->mutex);
        ++releases->alive;
        ++releases->unread;
    }
    ++inner->refcount;
    source->refcount = 1;
    source->version = 1;
    source->read_xt = ReaderRead;
    source->get_size = ReaderSize;
    source->set_size = ReaderSetSize;
    source->free_data = ReaderFree;
    source->cancel = ReaderCancel;
    source->data = reader;
    out = reader;
    return source;
}

// Everything one job builds in libburn, released in the right order: only when none of
// libburn's threads uses it any more.
struct BurnObjects
{
    burn_write_opts* opts = nullptr;
    burn_disc* disc = nullptr;
    burn_session* session = nullptr;
    std::vector<burn_track*> tracks;
    std::vector<burn::burn_source*> sources; // our own references (readers and fifos)
    TrackReader* verified = nullptr;         // the reader that keeps what a verify needs
    std::shared_ptr<LibraryThreadWatch> watch = LibraryThreadWatch::Create();
    std::shared_ptr<ReaderReleases> releases = std::make_shared<ReaderReleases>();
    // libburn's write thread did not end: its objects are left to it rather than freed
    // under it.
    bool abandoned = false;

    BurnObjects() = default;
    BurnObjects(const BurnObjects&) = delete;
    BurnObjects& operator=(const BurnObjects&) = delete;

    // Drops the job's references and waits until libburn has released every reader
    // (normally at once: the last references are ours). False when it kept one longer.
    bool Release()
    {
        if (abandoned)
            return true;
        verified = nullptr;
        for (burn_track* track : tracks)
            burn_track_free(track);
        tracks.clear();
        if (session)
            burn_session_free(session);
        session = nullptr;
        if (disc)
            burn_disc_free(disc);
        disc = nullptr;
        for (burn::burn_source* source : sources)
            burn_source_free(source);
        sources.clear();
        if (opts)
            burn_write_opts_free(opts);
        opts = nullptr;
        std::unique_lock<std::mutex> lock(releases->mutex);
        return releases->released.wait_for(lock, kReaderRelease,
                                           [this] { return releases->alive == 0; });
    }

    ~BurnObjects()
    {
        if (!Release())
            AppendLog("libburn still holds a track reader after the write");
    }
};

bool BuildDisc(const BurnJob& job, BurnObjects& objects)
{
    objects.disc = burn_disc_create();
    objects.session = burn_session_create();
    if (!objects.disc || !objects.session ||
        burn_disc_add_session(objects.disc, objects.session, BURN_POS_END) != 1)
    {
        ReportBurnError("The write cannot be prepared", "burn_disc_add_session", 0);
        return false;
    }
    for (const BurnTrackPlan& plan : job.tracks)
    {
        const bool md5 = job.computeMd5 && plan.mode == BURN_MODE1;
        const bool lastBlock = job.keepLastBlock && plan.mode == BURN_MODE1;
        if ((md5 || lastBlock) && objects.verified)
        {
            SetLastError("The write cannot be prepared: only one data track can be verified");
            return false;
        }
        TrackReader* reader = nullptr;
        // Behind a fifo the fifo's thread reads the reader, not the write thread.
        burn::burn_source* data =
            CreateReader(plan.source, md5, lastBlock, plan.isoImageStream,
                         job.optical ? nullptr : objects.watch, objects.releases, reader);
        if (!data)
        {
            SetLastError("The write cannot be prepared: out of memory");
            return false;
        }
        objects.sources.push_back(data);
        if (md5 || lastBlock)
            objects.verified = reader;
        // A real recorder needs a steady stream whatever the source does meanwhile: a
        // fifo of its own thread feeds it. A file target takes the data as they come,
        // and libburn's fifo (which polls with sleeps) would only slow it down.
        burn::burn_source* trackSource = data;
        if (job.optical)
        {
            const int chunk = plan.mode == BURN_AUDIO ? 2352 : 2048;
            int chunks = job.fifoBytes / chunk;
            if (chunks < 32)
                chunks = 32;
            // The reader delivers any amount per read (bit0).
            trackSource = burn_fifo_source_new(data, chunk, chunks, 1);
            if (!trackSource)
            {
                ReportBurnError("The write cannot be prepared", "burn_fifo_source_new", 0);
                return false;
            }
            objects.sources.push_back(trackSource);
        }

        burn_track* track = burn_track_create();
        objects.tracks.push_back(track);
        burn_track_define_data(track, 0, plan.tailPadBytes, 1, plan.mode);
        if (plan.pauseBlocks > 0)
            burn_track_set_pregap_size(track, plan.pauseBlocks, 0);
        if (burn_track_set_source(track, trackSource) != BURN_SOURCE_OK)
        {
            ReportBurnError("The write cannot be prepared", "burn_track_set_source", 0);
            return false;
        }
        if (burn_session_add_track(objects.session, track, BURN_POS_END) != 1)
        {
            ReportBurnError("The write cannot be prepared", "burn_session_add_track", 0);
            return false;
        }
    }
    return true;
}

bool BuildOptions(const BurnJob& job, BurnObjects& objects)
{
    objects.opts = burn_write_opts_new(job.drive);
    if (!objects.opts)
    {
        ReportBurnError("The write cannot be prepared", "burn_write_opts_new", 0);
        return false;
    }
    burn_write_opts_set_perform_opc(objects.opts, job.optical ? 1 : 0);
    burn_write_opts_set_simulate(objects.opts, job.simulate ? 1 : 0);
    burn_write_opts_set_underrun_proof(objects.opts, job.underrunProtection ? 1 : 0);
    // libburn would fsync a file target every 16 MiB, which makes a file write several
    // times slower; the finished file is synced once when it is committed instead.
    burn_write_opts_set_stdio_fsync(objects.opts, -1);
    if (job.preferDiscAtOnce)
        burn_write_opts_set_write_type(objects.opts, BURN_WRITE_SAO, BURN_BLOCK_SAO);
    else
        burn_write_opts_set_write_type(objects.opts, BURN_WRITE_TAO, BURN_BLOCK_MODE1);
    char reasons[BURN_REASONS_LEN] = {};
    // The preferred type first (bit0: only check it); else whatever the medium allows.
    if (burn_write_opts_auto_write_type(objects.opts, objects.disc, reasons, 1) ==
            BURN_WRITE_NONE &&
        burn_write_opts_auto_write_type(objects.opts, objects.disc, reasons, 0) == BURN_WRITE_NONE)
    {
        CollectBurnMessages();
        SetLastError(std::string("The medium cannot be written this way: ") + reasons);
        return false;
    }
    if (job.optical)
        burn_drive_set_speed(job.drive, 0, job.writeSpeedKBs);
    return true;
}

int Scaled(const BurnJob& job, const burn_progress& progress)
{
    if (progress.sectors <= 0)
        return job.percentFrom;
    long long done = progress.sector;
    if (done > progress.sectors)
        done = progress.sectors;
    // Short of the end until libburn has finished: 100 is said once the write is done.
    const int span = job.percentTo - job.percentFrom;
    int percent = job.percentFrom + static_cast<int>(done * span / progress.sectors);
    return percent >= job.percentTo ? job.percentTo - 1 : percent;
}

} // namespace

BurnResult BurnWriter::Write(const BurnJob& job, ProgressReporter& report)
{
    BurnResult result;
    BurnObjects objects;
    if (!BuildDisc(job, objects) || !BuildOptions(job, objects))
        return result;
    // A stop answered before the write (the progress callback's answer to the first
    // percentage) stops it before a byte is written: the rounds below may not come at
    // all when the write ends within the first one.
    if (report.AbortRequested())
    {
        result.outcome = BurnOutcome::Aborted;
        return result;
    }

    // Starting the disk writes early (without waiting for them) spreads them over the
    // run instead of leaving all of them to the final sync.
    const int flushFd =
        job.outputFile.empty() ? -1 : ::open(job.outputFile.c_str(), O_RDONLY | O_CLOEXEC);
    burn_disc_write(objects.opts, objects.disc);
    bool cancelled = false;
    bool sourceFailed = false;
    burn_progress progress{};
    auto lastRound = std::chrono::steady_clock::now() - kPollInterval;
    for (;;)
    {
        const burn_drive_status status = burn_drive_get_status(job.drive, &progress);
        if (status == BURN_DRIVE_IDLE)
            break;
        // The round of reports runs once per interval, also while the end is watched.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRound >= kPollInterval)
        {
            lastRound = now;
            if (!cancelled && !sourceFailed && status == BURN_DRIVE_WRITING)
                report.Percent(Scaled(job, progress));
            if (flushFd >= 0)
                ::sync_file_range(flushFd, 0, 0, SYNC_FILE_RANGE_WRITE);
            report.CollectLibraryMessages();
            if (!cancelled && !sourceFailed && report.AbortRequested())
            {
                cancelled = true;
                burn_drive_cancel(job.drive);
            }
        }
        // The rest of the data would be written for nothing: the disc is not kept.
        if (!cancelled && !sourceFailed && job.sourceFaults && job.sourceFaults->Any())
        {
            sourceFailed = true;
            burn_drive_cancel(job.drive);
        }
        // Sleeps until the next round, or until the last reader has been read to its end
        // (a wake-up from libburn's thread); from then on the drive is watched closely.
        std::unique_lock<std::mutex> lock(objects.releases->mutex);
        const bool ending = !job.optical && objects.releases->unread == 0;
        objects.releases->released.wait_for(
            lock, ending ? kEndingPollInterval : kPollInterval - (now - lastRound),
            [&] { return !ending && !job.optical && objects.releases->unread == 0; });
    }
    report.CollectLibraryMessages();
    if (flushFd >= 0)
    {
        ::sync_file_range(flushFd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(flushFd);
    }

    // The drive is idle, but libburn's write thread may still be running (see
    // kLibraryThreadEnd): the job's objects are freed only after it has ended.
    if (!objects.watch->WaitUntilEnded(kLibraryThreadEnd))
    {
        objects.abandoned = true;
        SetLastError("The write did not end: libburn's write thread was still running " +
                     std::to_string(kLibraryThreadEnd.count() / 1000) +
                     " seconds after the drive reported the write done");
        return result;
    }
    if (!objects.watch->Observed())
        std::this_thread::sleep_for(kUnwatchedWriteLinger);

    // A fault found after the last poll counts as well.
    if (job.sourceFaults && job.sourceFaults->Any())
    {
        SetLastError(job.sourceFaults->Text());
        return result;
    }
    const bool wroteWell = !cancelled && burn_drive_wrote_well(job.drive);
    if (cancelled)
    {
        result.outcome = BurnOutcome::Aborted;
        return result;
    }
    if (!wroteWell)
    {
        // The first error the libraries reported says why (a full disk, a read error of
        // the drive); what follows it only says that the write failed.
        report.CollectLibraryMessages();
        if (!report.FirstLibraryError().empty())
            SetLastError("The write failed: " + report.FirstLibraryError());
        else
            ReportBurnError("The write failed", "burn_drive_wrote_well", 0);
        return result;
    }
    result.outcome = BurnOutcome::Written;
    if (objects.verified)
    {
        const std::lock_guard<std::mutex> hold(objects.verified->lock);
        result.bytesWritten = objects.verified->bytes;
        if (objects.verified->md5)
            iso_md5_end(&objects.verified->md5, result.md5.data());
        result.lastBlock = objects.verified->lastBlock;
    }
    return result;
}

} // namespace neroapi
