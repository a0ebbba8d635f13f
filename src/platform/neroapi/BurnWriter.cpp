#include "platform/neroapi/internal/BurnWriter.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <libisofs/libisofs.h>
#include <thread>

namespace neroapi
{
namespace
{

using namespace burn;

constexpr auto kPollInterval = std::chrono::milliseconds(150);

// A data source that passes another one through and computes the MD5 of what passes.
struct Md5Tap
{
    burn::burn_source* inner = nullptr;
    void* md5 = nullptr; // libisofs's MD5 context
    std::int64_t bytes = 0;
};

int TapRead(burn::burn_source* source, unsigned char* buffer, int size)
{
    auto* tap = static_cast<Md5Tap*>(source->data);
    burn::burn_source* inner = tap->inner;
    const int got =
        inner->read ? inner->read(inner, buffer, size) : inner->read_xt(inner, buffer, size);
    if (got > 0)
    {
        iso_md5_compute(tap->md5, reinterpret_cast<char*>(buffer), got);
        tap->bytes += got;
    }
    return got;
}

off_t TapSize(burn::burn_source* source)
{
    burn::burn_source* inner = static_cast<Md5Tap*>(source->data)->inner;
    return inner->get_size(inner);
}

int TapSetSize(burn::burn_source* source, off_t size)
{
    burn::burn_source* inner = static_cast<Md5Tap*>(source->data)->inner;
    return inner->set_size ? inner->set_size(inner, size) : 0;
}

int TapCancel(burn::burn_source* source)
{
    burn::burn_source* inner = static_cast<Md5Tap*>(source->data)->inner;
    return (inner->version > 0 && inner->cancel) ? inner->cancel(inner) : 1;
}

void TapFree(burn::burn_source* source)
{
    auto* tap = static_cast<Md5Tap*>(source->data);
    if (tap->md5)
    {
        char unused[16];
        iso_md5_end(&tap->md5, unused);
    }
    burn_source_free(tap->inner);
    delete tap;
}

// A new source (one reference) over `inner` (which gains one reference).
burn::burn_source* CreateTap(burn::burn_source* inner, Md5Tap*& tapOut)
{
    auto* source = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    if (!source)
        return nullptr;
    auto* tap = new Md5Tap;
    if (iso_md5_start(&tap->md5) < 0)
    {
        delete tap;
        std::free(source);
        return nullptr;
    }
    tap->inner = inner;
    ++inner->refcount;
    source->refcount = 1;
    source->version = 1;
    source->read_xt = TapRead;
    source->get_size = TapSize;
    source->set_size = TapSetSize;
    source->free_data = TapFree;
    source->cancel = TapCancel;
    source->data = tap;
    tapOut = tap;
    return source;
}

// Everything one job builds in libburn, released in the right order.
struct BurnObjects
{
    burn_write_opts* opts = nullptr;
    burn_disc* disc = nullptr;
    burn_session* session = nullptr;
    std::vector<burn_track*> tracks;
    std::vector<burn::burn_source*> sources; // our own references (taps and fifos)
    Md5Tap* tap = nullptr;

    ~BurnObjects()
    {
        for (burn_track* track : tracks)
            burn_track_free(track);
        if (session)
            burn_session_free(session);
        if (disc)
            burn_disc_free(disc);
        for (burn::burn_source* source : sources)
            burn_source_free(source);
        if (opts)
            burn_write_opts_free(opts);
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
    for (const BurnTrackSpec& spec : job.tracks)
    {
        burn::burn_source* data = spec.source;
        if (job.computeMd5 && spec.mode == BURN_MODE1)
        {
            if (objects.tap)
            {
                SetLastError("The write cannot be prepared: only one data track can be verified");
                return false;
            }
            data = CreateTap(spec.source, objects.tap);
            if (!data)
            {
                SetLastError("The write cannot be prepared: out of memory");
                return false;
            }
            objects.sources.push_back(data);
        }
        const int chunk = spec.mode == BURN_AUDIO ? 2352 : 2048;
        int chunks = job.fifoBytes / chunk;
        if (chunks < 32)
            chunks = 32;
        // The tap reads what it is asked for, so the inner source's rule holds for it.
        burn::burn_source* fifo =
            burn_fifo_source_new(data, chunk, chunks, spec.anyReadSize ? 1 : 0);
        if (!fifo)
        {
            ReportBurnError("The write cannot be prepared", "burn_fifo_source_new", 0);
            return false;
        }
        objects.sources.push_back(fifo);

        burn_track* track = burn_track_create();
        objects.tracks.push_back(track);
        burn_track_define_data(track, 0, spec.tailPadBytes, 1, spec.mode);
        if (spec.pauseBlocks > 0)
            burn_track_set_pregap_size(track, spec.pauseBlocks, 0);
        if (burn_track_set_source(track, fifo) != BURN_SOURCE_OK)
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

    burn_disc_write(objects.opts, objects.disc);
    bool cancelled = false;
    burn_progress progress{};
    for (;;)
    {
        const burn_drive_status status = burn_drive_get_status(job.drive, &progress);
        if (status == BURN_DRIVE_IDLE)
            break;
        if (!cancelled && status == BURN_DRIVE_WRITING)
            report.Percent(Scaled(job, progress));
        report.CollectLibraryMessages();
        if (!cancelled && report.AbortRequested())
        {
            cancelled = true;
            burn_drive_cancel(job.drive);
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    report.CollectLibraryMessages();

    if (cancelled)
    {
        result.outcome = BurnOutcome::Aborted;
        return result;
    }
    if (!burn_drive_wrote_well(job.drive))
    {
        ReportBurnError("The write failed", "burn_drive_wrote_well", 0);
        return result;
    }
    result.outcome = BurnOutcome::Written;
    if (objects.tap)
    {
        result.bytesWritten = objects.tap->bytes;
        iso_md5_end(&objects.tap->md5, result.md5.data());
    }
    return result;
}

} // namespace neroapi
