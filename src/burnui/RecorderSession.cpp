/*
 * Opens a short session with the recording library, looks at its drives and closes it again. Both
 * look-ups by recorder name go through WithRecorder, which finds the drive within WithRecorderList
 * and passes its record to a callback. The drive records are freed when that session ends, so a
 * callback copies out what it needs. A result stays empty when the callback is not reached or
 * leaves early.
 */
#include "burnui/RecorderSession.h"

#include "burn/EngineLibraryLock.h"
#include "burn/IsoCompilation.h"
#include "burn/NeroApiConnection.h"
#include "burnui/EngineVector.h"
#include "platform/media/VirtualMedia.h"

#include <algorithm>

#include <cstring>

bool WithRecorderList(std::uint32_t mediaMask, const std::function<void(const NeroDriveList&)>& use)
{
    // Callbacks without a function: nothing is asked outside a run.
    const NeroSettings settings = {
        "NeroFiles", "ahead", "Nero - Burning Rom", "Nero.txt", {nullptr, nullptr},
        {nullptr, nullptr}, 0, 0,
    };
    // Taken before the library is loaded and, as a local, given up on return, so loading, session
    // and release all fall under it.
    const EngineLibraryLock lock;
    if (!ConnectNeroApi())
        return false;
    const auto init = NERO_FUNCTION(NeroInit);
    const bool initialised = init && init(&settings, nullptr) == NEROAPI_INIT_OK;
    NeroDriveList* drives = nullptr;
    if (initialised)
        if (const auto getDrives = NERO_FUNCTION(NeroGetAvailableDrivesEx))
            drives = getDrives(mediaMask, nullptr);
    if (drives)
        use(*drives);
    // The list goes back to the library before NeroDone ends the session, and the library is
    // released last. After this call `drives` is compared with null but not read through.
    if (const auto freeMem = NERO_FUNCTION(NeroFreeMem))
        freeMem(drives);
    if (initialised)
        if (const auto done = NERO_FUNCTION(NeroDone))
            done();
    ReleaseNeroApi();
    return drives != nullptr;
}

namespace
{

std::string FieldText(const char* field, std::size_t size)
{
    // The length is bounded by the field's size, so a field filled to its end without a NUL is not
    // read past.
    return std::string(field, strnlen(field, size));
}

// The medium in `drive`, opened for the look and closed again.
std::optional<DiscMedium> MediumIn(const NeroDriveRecord& drive)
{
    // All four functions are looked up before the drive is opened, so a missing one cannot leave a
    // device open or the disc information unfreed.
    const auto open = NERO_FUNCTION(NeroOpenDevice);
    const auto close = NERO_FUNCTION(NeroCloseDevice);
    const auto getInfo = NERO_FUNCTION(NeroGetCDInfo);
    const auto freeMem = NERO_FUNCTION(NeroFreeMem);
    if (!open || !close || !getInfo || !freeMem)
        return std::nullopt;
    NeroDeviceHandle device = open(&drive);
    if (!device)
        return std::nullopt;
    std::optional<DiscMedium> medium;
    if (NeroCDInfo* info = getInfo(device, 0))
    {
        // A closed disc in a drive tells only what it holds, not what a blank disc of its
        // kind takes; the virtual recorder's disc always has its medium's capacity.
        const bool sized = info->isWritable || (drive.capabilities & NERO_CAP_VIRTUAL_RECORDER);
        // The capacity is widened before the multiplication: 2,295,104 blocks give 4,700,372,992
        // bytes, more than 32 bits hold. A capacity of 0 gives no medium.
        if (sized && info->capacityBlocks > 0)
            medium = DiscMedium{FieldText(info->mediumName, sizeof info->mediumName),
                                std::uint64_t{info->capacityBlocks} * 2048, info->mediaType};
        freeMem(info);
    }
    close(device);
    return medium;
}

// Calls `use` with the record of the drive named `recorder`, while the library is held.
void WithRecorder(const std::string& recorder,
                  const std::function<void(const NeroDriveRecord&)>& use)
{
    WithRecorderList(0,
                     [&](const NeroDriveList& drives)
                     {
                         for (std::uint32_t i = 0; i < drives.count; ++i)
                             if (FieldText(drives.drives[i].deviceName,
                                           sizeof drives.drives[i].deviceName) == recorder)
                             {
                                 use(drives.drives[i]);
                                 // Leaves the lambda, so with two drives of one name the first
                                 // listed is used.
                                 return;
                             }
                     });
}

} // namespace

std::optional<DiscMedium> ProbeDiscMedium(const std::string& recorder)
{
    std::optional<DiscMedium> medium;
    WithRecorder(recorder, [&](const NeroDriveRecord& drive) { medium = MediumIn(drive); });
    return medium;
}

std::optional<RecorderSetPlan>
PlanSetOnRecorder(const std::string& recorder, const std::string& project, std::uint64_t mostBlocks)
{
    std::optional<RecorderSetPlan> planned;
    WithRecorder(recorder,
                 [&](const NeroDriveRecord& drive)
                 {
                     const std::optional<DiscMedium> medium = MediumIn(drive);
                     if (!medium)
                         return;
                     std::vector<SetDocument> documents;
                     std::uint64_t folders = 0;
                     if (ListWriteDocuments(EngineVector::ProjectSpecification(project), true,
                                            documents, folders) != EXITCODE_OK)
                         return;
                     RecorderSetPlan plan;
                     plan.medium = *medium;
                     plan.virtualRecorder = (drive.capabilities & NERO_CAP_VIRTUAL_RECORDER) != 0;
                     // The smallest of the limits that apply is taken. With 360,000 blocks on the
                     // medium, `mostBlocks` 300,000 and a setting of 1,000, the virtual recorder
                     // plans with 1,000 and an optical drive with 300,000.
                     std::uint64_t blocks = medium->capacityBytes / 2048;
                     if (mostBlocks > 0)
                         blocks = std::min(blocks, mostBlocks);
                     if (plan.virtualRecorder)
                         if (const std::optional<std::uint32_t> limit =
                                 neroapi::SetDiscBlocksLimit())
                             blocks = std::min<std::uint64_t>(blocks, *limit);
                     plan.set = PlanProjectSet(documents, folders, project, true, blocks);
                     planned = std::move(plan);
                 });
    return planned;
}
