// NeroBurn: one burn of a compilation onto an open device.
//
// Every burn goes through libburn. The virtual recorder and the Image Recorder write
// through a "stdio:" pseudo-drive over a temporary file beside their target, which is
// renamed over the target only when the write (and a verify, when asked) succeeded, so
// a failed or aborted burn never leaves a partial image where a disc should be. A
// simulation writes into /dev/null. A real recorder writes through its grabbed drive.

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/BurnAudioTracks.h"
#include "platform/neroapi/internal/BurnVerifier.h"
#include "platform/neroapi/internal/BurnWriter.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorCorrection.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/FileCommit.h"
#include "platform/neroapi/internal/ImageRecorder.h"
#include "platform/neroapi/internal/ImportStamp.h"
#include "platform/neroapi/internal/IsoTrack.h"
#include "platform/neroapi/internal/NeroDevice.h"
#include "platform/neroapi/internal/ProgressReporter.h"
#include "platform/neroapi/internal/Session.h"
#include "platform/neroapi/internal/VirtualDisc.h"
#include "platform/fs/Paths.h"
#include "platform/media/VirtualMedia.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace neroapi
{
namespace
{

constexpr std::int64_t kBlock = 2048;
// libburn's ring between the data sources and its writer, and libisofs's ring between
// its generator and that fifo: together they bound the memory a burn needs, whatever
// the size of the tree.
constexpr int kFifoBytes = 8 << 20;
constexpr std::size_t kIsoRingBytes = 4u << 20;
// A CD written track at once may end in run-out blocks that some drives cannot read;
// zeros after the data keep the file system's last blocks readable.
constexpr int kOpticalTailPad = 300 * 1024;
// dvdisaster's RS03 codec grows an augmented image to the smallest medium it fits, a CD's
// 359,295 blocks at least: no augmented image is smaller.
constexpr std::int64_t kSmallestAugmentedBlocks = 359295;

struct Phases
{
    std::int32_t start, done, fail, abort;
};
constexpr Phases kWritePhases = {NERO_PHASE_START_WRITE, NERO_PHASE_DONE_WRITE,
                                 NERO_PHASE_FAIL_WRITE, NERO_PHASE_ABORT_WRITE};
constexpr Phases kSimulatePhases = {NERO_PHASE_START_SIMULATE, NERO_PHASE_DONE_SIMULATE,
                                    NERO_PHASE_FAIL_SIMULATE, NERO_PHASE_ABORT_SIMULATE};

// A drive grabbed for one burn: the pseudo-drive over a file, or the device's own drive.
class GrabbedDrive
{
public:
    GrabbedDrive() = default;
    GrabbedDrive(const GrabbedDrive&) = delete;
    GrabbedDrive& operator=(const GrabbedDrive&) = delete;
    ~GrabbedDrive()
    {
        if (m_infos)
        {
            burn::burn_drive_release(m_drive, 0);
            burn::burn_drive_info_free(m_infos);
        }
    }

    bool GrabFile(const std::string& path)
    {
        std::string address = "stdio:" + path;
        if (burn::burn_drive_scan_and_grab(&m_infos, address.data(), 0) != 1 || !m_infos)
        {
            m_infos = nullptr;
            ReportBurnError("The image file '" + path + "' cannot be opened for writing",
                            "burn_drive_scan_and_grab", 0);
            return false;
        }
        m_drive = m_infos[0].drive;
        return true;
    }

    void Borrow(burn::burn_drive* drive) { m_drive = drive; }
    burn::burn_drive* Drive() const { return m_drive; }

private:
    burn::burn_drive_info* m_infos = nullptr;
    burn::burn_drive* m_drive = nullptr;
};

// Removes the temporary file of a burn that did not commit it.
class TempFile
{
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (!m_path.empty())
            DiscardTempFile(m_path);
    }
    void Set(std::string path) { m_path = std::move(path); }
    // Removes the file now.
    void Discard()
    {
        if (!m_path.empty())
            DiscardTempFile(m_path);
        m_path.clear();
    }
    const std::string& Path() const { return m_path; }
    // The file now belongs to its target (or is gone).
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

// The data of the burn: either libisofs's image stream of an ISO track, or an image file.
class BurnData
{
public:
    BurnData() = default;
    BurnData(const BurnData&) = delete;
    BurnData& operator=(const BurnData&) = delete;
    ~BurnData() { Release(); }

    // Lets go of the data once they are written: libisofs's image stream holds the
    // whole laid-out tree, which a verify and an eject have no use for.
    void Release()
    {
        ReleaseImageStream(m_iso);
        if (m_file)
            burn::burn_source_free(m_file);
        m_file = nullptr;
    }

    bool FromTrack(const NeroIsoTrack& track)
    {
        // A track may be burned more than once; each write finds its own faults.
        track.readFaults->Clear();
        m_faults = track.readFaults;
        m_checksums = track.checksums;
        ImageStreamSettings settings;
        settings.ringBytes = kIsoRingBytes;
        return CreateImageStream(track, settings, m_iso);
    }

    // An image of 2048-byte blocks. False with the last error set; `format` tells
    // whether the file exists but is no such image. With `prefixBytes`, only the file's
    // first that many bytes are the data.
    bool FromImageFile(const std::string& path, bool& format, std::int64_t prefixBytes = 0)
    {
        format = false;
        struct stat info
        {
        };
        if (path.empty() || ::stat(path.c_str(), &info) != 0)
        {
            ReportSystemError("The image file '" + path + "' cannot be read",
                              path.empty() ? ENOENT : errno);
            return false;
        }
        if (!S_ISREG(info.st_mode) || info.st_size == 0 || info.st_size % kBlock != 0)
        {
            format = true;
            SetLastError("The file '" + path +
                         "' is not a disc image of 2048-byte blocks and cannot be written");
            return false;
        }
        if (prefixBytes > info.st_size || prefixBytes % kBlock != 0)
        {
            format = true;
            SetLastError("The file '" + path + "' is shorter than the disc image it should hold");
            return false;
        }
        if (prefixBytes > 0)
        {
            // The source owns the descriptor and closes it when it goes.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            m_file = fd < 0 ? nullptr : burn::burn_fd_source_new(fd, -1, prefixBytes);
            if (fd >= 0 && !m_file)
                ::close(fd);
        }
        else
            m_file = burn::burn_file_source_new(path.c_str(), nullptr);
        if (!m_file)
        {
            ReportBurnError("The image file '" + path + "' cannot be read",
                            prefixBytes > 0 ? "burn_fd_source_new" : "burn_file_source_new", 0);
            return false;
        }
        m_fileBytes = prefixBytes > 0 ? prefixBytes : info.st_size;
        return true;
    }

    bool Present() const { return m_file || m_iso.source; }
    burn::burn_source* Source() const { return m_file ? m_file : m_iso.source; }
    std::int64_t Bytes() const { return m_file ? m_fileBytes : m_iso.bytes; }
    bool IsIsoStream() const { return m_iso.source != nullptr; }
    // The data end in libisofs's session checksum.
    bool RecordsSessionChecksum() const { return m_iso.source && m_iso.sessionChecksum; }
    // Where the files of an ISO track record their faults; null for an image file.
    const ReadFaults* SourceFaults() const { return m_faults.get(); }
    // The track's checksum list, when it has one: the verify reads the files back
    // against it.
    const ChecksumList* Checksums() const { return m_checksums.get(); }

private:
    std::shared_ptr<ReadFaults> m_faults;
    std::shared_ptr<const ChecksumList> m_checksums;
    ImageStream m_iso;
    burn::burn_source* m_file = nullptr;
    std::int64_t m_fileBytes = 0;
};

class BurnRun
{
public:
    BurnRun(NeroDevice& device, std::uint32_t flags, std::uint32_t speed, NeroProgress* progress)
        : m_device(device), m_flags(flags), m_speed(speed),
          m_report(progress, (flags & NBF_DISABLE_ABORT) != 0),
          m_simulate((flags & NBF_SIMULATE) != 0),
          m_phases(m_simulate ? kSimulatePhases : kWritePhases)
    {
    }

    std::int32_t Run(std::int32_t compilationType, void* record);

private:
    std::int32_t Fail(std::int32_t result, std::int32_t phase)
    {
        const std::string text = LastError();
        if (!text.empty())
            m_report.Log(NERO_TEXT_STOP, text);
        m_report.CollectLibraryMessages();
        m_report.MajorPhase(phase);
        return result;
    }
    std::int32_t FailPrepare(std::int32_t result = NEROAPI_BURN_FAILED)
    {
        return Fail(result, NERO_PHASE_FAIL_PREPARE_CD);
    }
    std::int32_t Aborted(std::int32_t phase)
    {
        SetLastError("The burn was aborted by the user");
        m_report.Log(NERO_TEXT_INFO, "The burn was aborted by the user");
        m_report.MajorPhase(phase);
        return NEROAPI_BURN_USER_ABORT;
    }

    bool PrepareData(std::int32_t compilationType, void* record, std::int32_t& refusal);
    std::int32_t PrepareVirtualDisc(bool imported);
    std::int32_t PrepareOpticalDisc();
    std::int32_t AskNonEmpty(const std::string& what);
    std::int32_t CheckCapacity(std::int64_t freeBlocks, std::int64_t overburnBlocks);
    BurnJob PlanJob(burn::burn_drive* drive, bool optical) const;
    std::int32_t CompileAugmentedImage();
    void WithoutEcc(const std::string& why);
    std::int32_t Write();
    std::int32_t Finish();

    NeroDevice& m_device;
    std::uint32_t m_flags;
    std::uint32_t m_speed;
    ProgressReporter m_report;
    bool m_simulate;
    Phases m_phases;
    bool m_imported = false;
    std::uint32_t m_mediaType = 0;

    // Destroyed in reverse order: the drive lets go of the file before the file goes.
    BurnData m_data;
    BurnAudioTracks m_audio;
    TempFile m_temp;
    GrabbedDrive m_drive;
    std::string m_imageTarget; // the Image Recorder's file
    BurnResult m_written;
    // What the write kept for the verify: the data track is verified, against the
    // session checksum at its end (else against the MD5 taken while it was written).
    bool m_verifyData = false;
    bool m_verifyBySessionTag = false;
    // A data disc for the virtual recorder that gets error-correction data, and why it
    // did not get it when that failed.
    bool m_augment = false;
    std::string m_withoutEcc;
    // A real disc with error-correction data: the free blocks of its medium, and the
    // augmented image compiled for it in the private temporary folder.
    std::int64_t m_freeBlocks = 0;
    TempFile m_eccImage;
};

bool BurnRun::PrepareData(std::int32_t compilationType, void* record, std::int32_t& refusal)
{
    refusal = NEROAPI_BURN_FAILED;
    switch (compilationType)
    {
    case NERO_ISO_AUDIO_CD:
    {
        const auto* cd = static_cast<const NeroWriteCD*>(record);
        m_imported = StampMatchesVirtualDisc(cd->cdStamp);
        m_mediaType = cd->mediaType;
        if (cd->trackCount > 0 && m_device.kind != DriveKind::Optical)
        {
            refusal = NEROAPI_BURN_FUNCTION_NOT_ALLOWED;
            SetLastError(std::string("Audio tracks cannot be written on the ") +
                         m_device.record.deviceName +
                         ": it writes ISO images, which hold data tracks only");
            return false;
        }
        if (cd->trackCount > 0 && cd->cdExtra)
        {
            refusal = NEROAPI_BURN_FUNCTION_NOT_ALLOWED;
            SetLastError("CD Extra discs (audio and data in two sessions) cannot be written; "
                         "a mixed-mode disc (data track first) can");
            return false;
        }
        if (!cd->isoTrack && cd->trackCount == 0)
        {
            SetLastError("There is nothing to write: the compilation holds neither a data "
                         "track nor an audio track, and a disc without any track cannot be "
                         "written");
            return false;
        }
        if (cd->trackCount > 0 && !m_audio.Open(*cd, refusal))
            return false;
        if (!cd->isoTrack)
            return true;
        return m_data.FromTrack(*cd->isoTrack);
    }
    case NERO_BURN_IMAGE:
    {
        const auto* image = static_cast<const NeroWriteImage*>(record);
        m_mediaType = image->mediaType;
        const std::string path(image->imagePath,
                               strnlen(image->imagePath, sizeof image->imagePath));
        bool format = false;
        if (m_data.FromImageFile(path, format))
            return true;
        if (format)
            refusal = NEROAPI_BURN_UNKNOWN_CD_FORMAT;
        return false;
    }
    case NERO_VIDEO_CD:
        refusal = NEROAPI_BURN_FUNCTION_NOT_ALLOWED;
        SetLastError("Video CDs cannot be written: this library writes ISO data discs and disc "
                     "images only");
        return false;
    case NERO_FREESTYLE_CD:
        refusal = NEROAPI_BURN_FUNCTION_NOT_ALLOWED;
        SetLastError("Freestyle discs cannot be written: this library writes ISO data discs and "
                     "disc images only");
        return false;
    default:
        refusal = NEROAPI_BURN_UNKNOWN_CD_FORMAT;
        SetLastError("Unknown compilation type " + std::to_string(compilationType));
        return false;
    }
}

// Question 22: the disc holds data. Returns 0 to go on, else NeroBurn's result.
std::int32_t BurnRun::AskNonEmpty(const std::string& what)
{
    const std::int32_t answer = AskUser(DLG_NON_EMPTY_CDRW, nullptr, 0);
    if (answer == 5)
    {
        // The engine may have erased the disc itself before it answered.
        const bool stillFull =
            m_device.kind == DriveKind::Virtual
                ? VirtualDisc::HasData()
                : burn::burn_disc_get_status(m_device.drive) != burn::BURN_DISC_BLANK;
        if (!stillFull)
            return 0;
        m_report.Phase("Erasing the disc");
        m_report.AbortPossible(false);
        const std::int32_t erased = NeroEraseDisc(&m_device, NEROAPI_ERASE_QUICK, 0, nullptr);
        m_report.AbortPossible(true);
        if (erased != 0)
            return FailPrepare();
        return 0;
    }
    if (answer == 4)
    {
        m_report.Phase("Ejecting the disc");
        if (NeroEjectLoadCD(&m_device, 1) != 0)
            return FailPrepare();
        if (m_device.kind == DriveKind::Virtual)
        {
            m_report.Log(NERO_TEXT_INFO, "The disc was taken out; a blank disc is in the drive");
            return 0;
        }
        SetLastError("The disc was ejected: insert a blank disc and start the burn again");
        return FailPrepare();
    }
    SetLastError("The burn was cancelled: " + what);
    m_report.Log(NERO_TEXT_INFO, LastError());
    m_report.MajorPhase(NERO_PHASE_ABORT_PREPARE_CD);
    return NEROAPI_BURN_USER_ABORT;
}

// Megabytes of 1,048,576 bytes for the person, rounded up: a compilation one block
// over the disc is over by 1 MB, not by 0.
std::int64_t MegabytesOf(std::int64_t blocks)
{
    return (blocks * kBlock + (1 << 20) - 1) >> 20;
}

// Question 13 when the data exceed the free blocks but an overburn of at most
// `overburnBlocks` more would take them; beyond that the burn fails without asking, as
// a recorder cannot write past the end of its disc. Returns 0 to go on.
std::int32_t BurnRun::CheckCapacity(std::int64_t freeBlocks, std::int64_t overburnBlocks)
{
    const std::int64_t blocks = (m_data.Bytes() + kBlock - 1) / kBlock + m_audio.Sectors();
    if (blocks <= freeBlocks)
        return 0;
    const std::string sizes = std::to_string(blocks) + " blocks (" +
                              std::to_string(MegabytesOf(blocks)) + " MB) to write, " +
                              std::to_string(freeBlocks) + " blocks (" +
                              std::to_string(freeBlocks * kBlock >> 20) + " MB) free, over by " +
                              std::to_string(MegabytesOf(blocks - freeBlocks)) + " MB";
    if (blocks - freeBlocks > overburnBlocks)
    {
        SetLastError("The compilation does not fit on the disc: " + sizes +
                     "; not even an overburn writes that much onto it (at most " +
                     std::to_string(overburnBlocks) + " blocks more). Nothing was written");
        return FailPrepare();
    }
    std::int32_t counts[2] = {static_cast<std::int32_t>(blocks),
                              static_cast<std::int32_t>(freeBlocks)};
    if (AskUser(DLG_OVERBURN, counts, 0) == 1)
    {
        m_report.Log(NERO_TEXT_EXCLAMATION, "Writing " + std::to_string(blocks) +
                                                " blocks onto a disc with " +
                                                std::to_string(freeBlocks) + " free blocks");
        return 0;
    }
    SetLastError("The compilation does not fit on the disc: " + sizes +
                 ". Nothing was written");
    return FailPrepare();
}

std::int32_t BurnRun::PrepareVirtualDisc(bool imported)
{
    if (!VirtualDisc::Prepare())
        return FailPrepare();
    // A simulation leaves the disc as it is, so what it holds does not matter.
    if (!m_simulate && VirtualDisc::HasData())
    {
        if (m_flags & NBF_DETECT_NON_EMPTY_CDRW)
        {
            if (const std::int32_t result = AskNonEmpty("the disc is not empty"))
                return result;
        }
        else if (!imported)
        {
            SetLastError(std::string("The disc in the ") + m_device.record.deviceName +
                         " already holds data: erase or eject it first");
            return FailPrepare();
        }
        // The compilation was imported from this very disc: the new image holds the old
        // files beside the new ones and takes its place.
    }
    // The disc is of the medium the setting names now; its image never grows past it.
    const VirtualMedium& medium = CurrentVirtualMedium();
    if (const std::int32_t result = CheckCapacity(medium.capacityBlocks, medium.overburnBlocks))
        return result;
    if (m_simulate)
        return m_drive.GrabFile("/dev/null") ? 0 : FailPrepare();
    m_temp.Set(VirtualDisc::CreateTempImage());
    if (m_temp.Path().empty() || !m_drive.GrabFile(m_temp.Path()))
        return FailPrepare();
    return 0;
}

std::int32_t BurnRun::PrepareOpticalDisc()
{
    burn::burn_drive* drive = m_device.drive;
    if (!drive)
    {
        SetLastError("The recorder is not open");
        return FailPrepare(NEROAPI_BURN_INVALID_DRIVE);
    }
    m_drive.Borrow(drive);
    burn::burn_disc_status status = burn::burn_disc_get_status(drive);
    if (status == burn::BURN_DISC_EMPTY || status == burn::BURN_DISC_UNREADY)
    {
        SetLastError("There is no disc in the recorder");
        return FailPrepare();
    }
    if (status == burn::BURN_DISC_FULL || status == burn::BURN_DISC_APPENDABLE)
    {
        if (!(m_flags & NBF_DETECT_NON_EMPTY_CDRW))
        {
            SetLastError("The disc in the recorder already holds data (adding a session is "
                         "not supported): erase it or insert a blank disc");
            return FailPrepare();
        }
        if (const std::int32_t result = AskNonEmpty("the disc is not empty"))
            return result;
        status = burn::burn_disc_get_status(drive);
    }
    if (status != burn::BURN_DISC_BLANK)
    {
        SetLastError("The disc in the recorder cannot be written");
        return FailPrepare();
    }
    const off_t space = burn::burn_disc_available_space(drive, nullptr);
    m_freeBlocks = static_cast<std::int64_t>(space) / kBlock;
    // The recorder itself refuses to write past what its disc can take.
    return CheckCapacity(m_freeBlocks, INT32_MAX);
}

BurnJob BurnRun::PlanJob(burn::burn_drive* drive, bool optical) const
{
    BurnJob job;
    job.drive = drive;
    job.optical = optical;
    if (m_data.Present())
    {
        BurnTrackPlan track;
        track.source = m_data.Source();
        track.isoImageStream = m_data.IsIsoStream();
        job.sourceFaults = m_data.SourceFaults();
        track.tailPadBytes = job.optical ? kOpticalTailPad : 0;
        job.tracks.push_back(track);
    }
    for (const BurnTrackPlan& audio : m_audio.Tracks())
        job.tracks.push_back(audio);
    job.simulate = m_simulate;
    // libburn writes data and audio tracks of one session track at once only.
    job.preferDiscAtOnce =
        (m_flags & NBF_DAO) != 0 && !(m_data.Present() && !m_audio.Tracks().empty());
    job.underrunProtection = (m_flags & NBF_BUF_UNDERRUN_PROT) != 0;
    // Speeds come in KB/s or as multiples of a CD's 150 KB/s; libburn counts 1000-byte
    // kB/s of a CD's raw 2352-byte sectors, 176.4 kB/s per 1x.
    const std::uint64_t multipleTimes10 =
        (m_flags & NBF_SPEED_IN_KBS) ? m_speed * 10ull / 150 : m_speed * 10ull;
    job.writeSpeedKBs = static_cast<int>((multipleTimes10 * 1764 + 99) / 100);
    job.fifoBytes = kFifoBytes;
    job.percentFrom = 0;
    job.percentTo = 100;
    return job;
}

void BurnRun::WithoutEcc(const std::string& why)
{
    m_withoutEcc = why;
    m_report.Log(NERO_TEXT_EXCLAMATION, "The disc is written without error-correction data: " + why);
}

// For a real disc: the ISO track is compiled into an image in the private temporary
// folder, dvdisaster augments it, and that image becomes the data to write. Where there
// is no room for it (in the folder or on the disc) or dvdisaster does not add the data,
// the disc is written as it is, and the run says so. 0 to go on with the write.
std::int32_t BurnRun::CompileAugmentedImage()
{
    if (!m_data.IsIsoStream() || !m_audio.Tracks().empty())
    {
        WithoutEcc(m_data.IsIsoStream() ? "it is added to data discs only, not to discs with "
                                          "audio tracks"
                                        : "it is added to compiled discs only, not to an image "
                                          "written as it is");
        return 0;
    }
    const std::int64_t padBlocks = kOpticalTailPad / kBlock;
    const std::int64_t plainBytes = (m_data.Bytes() + kBlock - 1) / kBlock * kBlock;
    const std::int64_t leastBlocks = std::max(plainBytes / kBlock, kSmallestAugmentedBlocks);
    if (leastBlocks + padBlocks > m_freeBlocks)
    {
        WithoutEcc("the disc has no room for it (" + std::to_string(m_freeBlocks) +
                   " blocks free; with it the data take at least " +
                   std::to_string(leastBlocks + padBlocks) + ")");
        return 0;
    }
    const std::string folder = platform::fs::TempPath();
    struct statvfs room
    {
    };
    if (folder.empty() || ::statvfs(folder.c_str(), &room) != 0)
    {
        WithoutEcc("there is no private temporary folder to compile the image in");
        return 0;
    }
    const std::int64_t roomBytes =
        static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize);
    if (roomBytes < leastBlocks * kBlock)
    {
        WithoutEcc("the temporary folder " + folder + " cannot hold the image with it (" +
                   std::to_string(MegabytesOf(leastBlocks)) + " MB needed, " +
                   std::to_string(MegabytesOf(roomBytes / kBlock)) + " MB free)");
        return 0;
    }
    m_eccImage.Set(CreateTempBeside(folder + "disc-image.iso"));
    if (m_eccImage.Path().empty())
    {
        WithoutEcc("the image cannot be created in the temporary folder: " + LastError());
        return 0;
    }
    {
        GrabbedDrive compiler;
        if (!compiler.GrabFile(m_eccImage.Path()))
            return FailPrepare();
        BurnJob job = PlanJob(compiler.Drive(), false);
        job.outputFile = m_eccImage.Path();
        m_report.Phase("Compiling the disc image for error-correction data");
        m_report.Percent(0);
        const BurnResult compiled = BurnWriter::Write(job, m_report);
        m_data.Release();
        switch (compiled.outcome)
        {
        case BurnOutcome::Written:
            break;
        case BurnOutcome::Aborted:
            return Aborted(NERO_PHASE_ABORT_PREPARE_CD);
        case BurnOutcome::Failed:
            return FailPrepare();
        }
    }
    std::int64_t dataBytes = plainBytes;
    std::string why;
    switch (AugmentImage(m_eccImage.Path(), m_report, why))
    {
    case EccOutcome::Added:
    {
        struct stat augmented
        {
        };
        if (::stat(m_eccImage.Path().c_str(), &augmented) != 0)
            WithoutEcc(std::string("the augmented image cannot be looked at: ") +
                       std::strerror(errno));
        else if (augmented.st_size / kBlock + padBlocks > m_freeBlocks)
            WithoutEcc("with it the data take " + std::to_string(augmented.st_size / kBlock) +
                       " blocks, more than the disc's " + std::to_string(m_freeBlocks) +
                       " free blocks");
        else
        {
            dataBytes = 0; // the whole file
            m_report.Log(NERO_TEXT_INFO, "Error-correction data (dvdisaster RS03) was added");
        }
        break;
    }
    case EccOutcome::Aborted:
        return Aborted(NERO_PHASE_ABORT_PREPARE_CD);
    case EccOutcome::Missing:
    case EccOutcome::Failed:
        WithoutEcc(why);
        break;
    }
    // Whatever dvdisaster did, the compiled image is the file's first `plainBytes`.
    bool format = false;
    if (!m_data.FromImageFile(m_eccImage.Path(), format, dataBytes))
        return FailPrepare();
    m_report.RestartPercent();
    return 0;
}

std::int32_t BurnRun::Write()
{
    const bool optical = m_device.kind == DriveKind::Optical;
    BurnJob job = PlanJob(m_drive.Drive(), optical);
    job.outputFile = m_temp.Path();
    // A verify compares the data read back with the session checksum libisofs records
    // at the end of an image (the last block is all the write keeps); only data without
    // one get an MD5 of their own while they are written.
    m_verifyData = (m_flags & NBF_VERIFY) != 0 && !m_simulate && m_data.Present();
    m_augment = (m_flags & NBF_ERROR_CORRECTION) != 0 && !m_simulate && m_data.Present() &&
                m_device.kind == DriveKind::Virtual;
    m_verifyBySessionTag = m_verifyData && m_data.RecordsSessionChecksum();
    job.keepLastBlock = m_verifyBySessionTag;
    job.computeMd5 = m_verifyData && !m_verifyBySessionTag;

    m_report.MajorPhase(m_phases.start);
    m_report.Phase(m_simulate ? "Simulating the write" : "Writing the data");
    m_report.Percent(0);
    m_written = BurnWriter::Write(job, m_report);
    m_data.Release();
    m_eccImage.Discard();
    switch (m_written.outcome)
    {
    case BurnOutcome::Written:
        m_report.Percent(100);
        m_report.MajorPhase(m_phases.done);
        return 0;
    case BurnOutcome::Aborted:
        return Aborted(m_phases.abort);
    case BurnOutcome::Failed:
        break;
    }
    return Fail(NEROAPI_BURN_FAILED, m_phases.fail);
}

std::int32_t BurnRun::Finish()
{
    if (m_simulate)
    {
        m_report.Phase("The write was simulated; nothing was written");
        return NEROAPI_BURN_OK;
    }
    if ((m_flags & NBF_VERIFY) && !m_verifyData)
        m_report.Log(NERO_TEXT_EXCLAMATION,
                     "Audio tracks are not verified: audio reads back without exact addresses");
    else if (m_flags & NBF_VERIFY)
    {
        m_report.MajorPhase(NERO_PHASE_VERIFY_COMPILATION);
        VerifyExpectation expected =
            VerifyExpectation::WithMd5(m_written.bytesWritten, m_written.md5);
        if (m_verifyBySessionTag &&
            !VerifyExpectation::FromSessionTag(m_written.bytesWritten, m_written.lastBlock,
                                               expected))
            return Fail(NEROAPI_BURN_FAILED, NERO_PHASE_VERIFY_END_FAIL);
        burn::burn_drive* drive = m_device.kind == DriveKind::Optical ? m_drive.Drive() : nullptr;
        const ChecksumList* list = m_verifyBySessionTag ? m_data.Checksums() : nullptr;
        const VerifyOutcome verified =
            list ? BurnVerifier::VerifyWithList(drive, m_temp.Path(), expected, *list, m_report)
            : drive ? BurnVerifier::VerifyDisc(drive, expected, m_report)
                    : BurnVerifier::VerifyFile(m_temp.Path(), expected, m_report);
        switch (verified)
        {
        case VerifyOutcome::Matches:
            m_report.Log(NERO_TEXT_INFO, "The data read back match the data written");
            m_report.MajorPhase(NERO_PHASE_VERIFY_END_OK);
            break;
        case VerifyOutcome::Aborted:
            return Aborted(NERO_PHASE_VERIFY_ABORTED);
        case VerifyOutcome::Differs:
        case VerifyOutcome::Unreadable:
            return Fail(NEROAPI_BURN_FAILED, NERO_PHASE_VERIFY_END_FAIL);
        }
    }

    if (m_augment && !m_temp.Path().empty())
    {
        std::string why;
        switch (AugmentImage(m_temp.Path(), m_report, why))
        {
        case EccOutcome::Added:
            m_report.Log(NERO_TEXT_INFO, "Error-correction data (dvdisaster RS03) was added");
            m_report.Phase("Error-correction data added");
            break;
        case EccOutcome::Aborted:
            return Aborted(m_phases.abort);
        case EccOutcome::Missing:
        case EccOutcome::Failed:
            // The disc itself is good: it goes on without the data, and says so (the
            // last report, where the disc is, says it too).
            m_report.Log(NERO_TEXT_EXCLAMATION,
                         "The disc has no error-correction data: " + why);
            m_report.Phase("Filed without error-correction data: " + why);
            m_withoutEcc = why;
            break;
        }
        m_report.Percent(100);
    }

    if (!m_temp.Path().empty())
    {
        // From here on the new image replaces the target; that step is not interrupted.
        m_report.AbortPossible(false);
        const bool committed = m_device.kind == DriveKind::Virtual
                                   ? VirtualDisc::PutImage(m_temp.Path())
                                   : CommitTempFile(m_temp.Path(), m_imageTarget);
        m_temp.Release();
        m_report.AbortPossible(true);
        if (!committed)
            return Fail(NEROAPI_BURN_FAILED, m_phases.fail);
    }

    std::string filedAs;
    if (!(m_flags & NBF_DISABLE_EJECT) && m_device.kind != DriveKind::ImageRecorder &&
        EjectOrLoadDevice(&m_device, 1, filedAs) != 0)
    {
        // A real disc is written once the burn has succeeded, and one that does not come
        // out is only noted. The virtual recorder's eject is what files the disc where
        // the person looks for it: a burn whose disc was not filed has not done its job.
        if (m_device.kind == DriveKind::Optical)
            m_report.Log(NERO_TEXT_EXCLAMATION, "The disc could not be ejected: " + LastError());
        else
        {
            SetLastError("The disc was written but could not be filed (it is still in the "
                         "drive): " +
                         LastError());
            return Fail(NEROAPI_BURN_FAILED, m_phases.fail);
        }
    }
    // The last report says where the written disc is, so that nobody has to look for it.
    std::string where;
    switch (m_device.kind)
    {
    case DriveKind::ImageRecorder:
        where = "The image was written to " + m_imageTarget;
        break;
    case DriveKind::Virtual:
        where = !filedAs.empty() ? "The disc image was filed as " + filedAs
                                 : std::string("The disc was written; it stays in the ") +
                                       m_device.record.deviceName + " until it is ejected";
        if (!m_withoutEcc.empty())
            where += ", without error-correction data (" + m_withoutEcc + ")";
        break;
    case DriveKind::Optical:
        where = "The disc was written";
        if ((m_flags & NBF_ERROR_CORRECTION) && m_withoutEcc.empty())
            where += " with error-correction data";
        else if (!m_withoutEcc.empty())
            where += ", without error-correction data (" + m_withoutEcc + ")";
        break;
    }
    m_report.CollectLibraryMessages();
    m_report.Log(NERO_TEXT_INFO, where);
    m_report.Phase(where);
    return NEROAPI_BURN_OK;
}

std::int32_t BurnRun::Run(std::int32_t compilationType, void* record)
{
    m_report.MajorPhase(NERO_PHASE_PREPARE_CD);
    m_report.Phase("Preparing the compilation");
    if (!record)
    {
        SetLastError("NeroBurn: the write record is missing");
        return FailPrepare();
    }
    const bool simulate = (m_flags & NBF_SIMULATE) != 0;
    const bool write = (m_flags & NBF_WRITE) != 0;
    if (simulate == write)
    {
        SetLastError(simulate ? "NeroBurn: a burn either simulates or writes, not both"
                              : "NeroBurn: a burn must either simulate or write");
        return FailPrepare(NEROAPI_BURN_FUNCTION_NOT_ALLOWED);
    }
    std::int32_t refusal = NEROAPI_BURN_FAILED;
    if (!PrepareData(compilationType, record, refusal))
        return FailPrepare(refusal);
    if (m_mediaType != 0 && !(m_mediaType & m_device.record.writeMedia))
    {
        SetLastError(std::string("The ") + m_device.record.deviceName +
                     " does not write the requested media");
        return FailPrepare(NEROAPI_BURN_DRIVE_NOT_ALLOWED);
    }
    if (m_data.Present())
        m_report.Log(NERO_TEXT_INFO,
                     "Data to write: " + std::to_string((m_data.Bytes() + kBlock - 1) / kBlock) +
                         " blocks of 2048 bytes");
    if (!m_audio.Tracks().empty())
        m_report.Log(NERO_TEXT_INFO, "Audio to write: " + std::to_string(m_audio.Tracks().size()) +
                                         " tracks, " + std::to_string(m_audio.Sectors()) +
                                         " sectors");

    std::int32_t prepared = 0;
    switch (m_device.kind)
    {
    case DriveKind::Virtual:
        prepared = PrepareVirtualDisc(m_imported);
        break;
    case DriveKind::ImageRecorder:
        if (m_simulate)
        {
            prepared = m_drive.GrabFile("/dev/null") ? 0 : FailPrepare();
            break;
        }
        m_imageTarget = ImageRecorder::AskTargetPath();
        if (m_imageTarget.empty())
        {
            prepared = FailPrepare();
            break;
        }
        m_temp.Set(CreateTempBeside(m_imageTarget));
        prepared = (!m_temp.Path().empty() && m_drive.GrabFile(m_temp.Path())) ? 0 : FailPrepare();
        break;
    case DriveKind::Optical:
        prepared = PrepareOpticalDisc();
        break;
    }
    if (prepared != 0)
        return prepared;
    if (m_report.AbortRequested())
        return Aborted(NERO_PHASE_ABORT_PREPARE_CD);
    if (m_device.kind == DriveKind::Optical && (m_flags & NBF_ERROR_CORRECTION) && !m_simulate &&
        m_data.Present())
    {
        if (const std::int32_t result = CompileAugmentedImage())
            return result;
    }
    m_report.MajorPhase(NERO_PHASE_DONE_PREPARE_CD);

    if (const std::int32_t result = Write())
        return result;
    return Finish();
}

} // namespace
} // namespace neroapi

using namespace neroapi;

NEROAPI_EXPORT std::int32_t NeroBurn(NeroDeviceHandle device, std::int32_t compilationType,
                                     void* writeRecord, std::uint32_t flags, std::uint32_t speed,
                                     NeroProgress* progress)
{
    if (!device)
    {
        SetLastError("NeroBurn: no device is open");
        return NEROAPI_BURN_INVALID_DRIVE;
    }
    BurnRun burn(*device, flags, speed, progress);
    return burn.Run(compilationType, writeRecord);
}
