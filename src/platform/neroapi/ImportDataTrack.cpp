// NeroImportDataTrack and NeroFreeCDStamp: the file system of a disc's data track read
// back as ISO items that refer to the disc's data, so that a new track can hold the old
// files beside new ones.
//
// The virtual recorder's disc is an image file and holds one session. A real disc is
// read through libburn, from the start of its last session.

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/Allocation.h"
#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/ImportStamp.h"
#include "platform/neroapi/internal/IsoItemTree.h"
#include "platform/neroapi/internal/NeroDevice.h"
#include "platform/neroapi/internal/VirtualDisc.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libisofs/libisofs.h>

namespace neroapi
{
namespace
{

// What NeroImportDataTrack hands out as the disc stamp: which disc the tree came from.
struct DiscStamp
{
    char magic[8]; // "LDGSTMP"
    std::int32_t session;
    // The virtual disc's block count; it stays 0 in a stamp made for a real disc.
    std::uint32_t blocks;
    char volumeName[256];
};

// Seven letters and the terminator fill the eight bytes, so the mark is copied and compared over
// the whole array.
constexpr char kStampMagic[8] = "LDGSTMP";

// A data source over a real disc, read through libburn.
struct DriveSource
{
    // Borrowed from the device handle: the drive must stay usable for as long as imported items
    // may still read their data through it.
    burn::burn_drive* drive = nullptr;
};

// libisofs calls open and close around its reads, but the drive is already held by the device
// handle, so both only report success.
int DriveOpen(IsoDataSource* /*source*/)
{
    return 1;
}

int DriveClose(IsoDataSource* /*source*/)
{
    return 1;
}

// Reads one 2048-byte block for libisofs, which expects 1 on success and a negative code on
// failure. A short read counts as a failure, so a partly filled block is not taken for file system
// data.
int DriveRead(IsoDataSource* source, std::uint32_t lba, std::uint8_t* buffer)
{
    auto* drive = static_cast<DriveSource*>(source->data);
    off_t count = 0;
    // The block number is widened before the multiplication: block 2097152 starts at byte
    // 4294967296, which would wrap to 0 in 32 bits.
    const int result = burn::burn_read_data(drive->drive, static_cast<off_t>(lba) * 2048,
                                            reinterpret_cast<char*>(buffer), 2048, &count, 2);
    return (result > 0 && count == 2048) ? 1 : static_cast<int>(ISO_DATA_SOURCE_FAILURE);
}

// Frees only the wrapper; the drive stays with the device handle.
void DriveFree(IsoDataSource* source)
{
    delete static_cast<DriveSource*>(source->data);
}

// The new source carries one reference, which the caller must give up. The record comes from
// calloc because libisofs releases it with free when the last reference goes, after calling
// free_data.
IsoDataSource* NewDriveSource(burn::burn_drive* drive)
{
    auto* source = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
    if (!source)
        return nullptr;
    source->refcount = 1;
    source->open = DriveOpen;
    source->close = DriveClose;
    source->read_block = DriveRead;
    source->free_data = DriveFree;
    source->data = new DriveSource{drive};
    return source;
}

// The fixed field is used only if the terminator fits as well. A longer text goes whole into a
// heap copy and the field is left untouched; ItemName prefers that copy, and NeroFreeIsoItemTree
// frees it because imported items are marked as references.
void StoreText(char* field, char*& longField, const std::string& text)
{
    if (text.size() < sizeof(NeroIsoItem::fileName))
        std::memcpy(field, text.c_str(), text.size() + 1);
    else
        longField = DuplicateText(text);
}

// Keeps the conventions of struct tm, with months from 0 and years from 1900: 5 March 2024 becomes
// mday 5, mon 2, year 124. ItemTime hands the same numbers and the daylight-saving flag back to
// mktime.
NeroItemDate DateOf(std::time_t time)
{
    std::tm local{};
    localtime_r(&time, &local);
    return {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
            local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
}

// The items of `dir`, each holding one reference on its node and on the image. Only
// files and folders are taken; links and special files have no data to carry over.
bool BuildItems(IsoImage* image, IsoDir* dir, NeroIsoItem*& list)
{
    list = nullptr;
    NeroIsoItem* last = nullptr;
    IsoDirIter* iter = nullptr;
    if (iso_dir_get_children(dir, &iter) < 0)
        return false;
    IsoNode* node = nullptr;
    bool ok = true;
    while (ok && iso_dir_iter_next(iter, &node) == 1)
    {
        const IsoNodeType type = iso_node_get_type(node);
        if (type != LIBISO_DIR && type != LIBISO_FILE)
            continue;
        // Each item is linked into the list before it is filled, so a later failure frees it with
        // the others.
        NeroIsoItem* item = NeroCreateIsoItemOfSize(sizeof(NeroIsoItem));
        if (!item)
        {
            SetLastError("Out of memory while importing the disc's tree");
            ok = false;
            break;
        }
        (last ? last->nextItem : list) = item;
        last = item;
        item->isReference = 1;
        item->isDirectory = type == LIBISO_DIR ? 1 : 0;
        StoreText(item->fileName, item->longFileName, iso_node_get_name(node));
        item->date = DateOf(iso_node_get_mtime(node));
        // The iterator only lends the node. These two references keep node and image alive after
        // Import drops its own, and ReleaseImported gives both back.
        iso_node_ref(node);
        iso_image_ref(image);
        item->libraryData = new ImportedNode{image, node};
        // A failure in a subfolder has already freed that level; it also ends this loop, so the
        // whole tree is undone on the way up.
        if (type == LIBISO_DIR)
            ok = BuildItems(image, reinterpret_cast<IsoDir*>(node), item->firstChild);
    }
    iso_dir_iter_free(iter);
    if (!ok)
    {
        NeroFreeIsoItemTree(list);
        list = nullptr;
    }
    return ok;
}

struct ImportRequest
{
    IsoDataSource* source = nullptr; // one reference, given up by Import
    std::uint32_t startBlock = 0;
    std::uint32_t flags = 0;
};

// Loads the file system into a fresh image and turns it into items with BuildItems. The source's
// reference is used up on every path. Success must be read from result, not from the returned
// pointer: a disc without files gives a null tree and NIIT_OK.
NeroIsoItem* Import(ImportRequest request, NeroImportInfo* info, std::string& volumeName,
                    std::int32_t& result)
{
    IsoReadOpts* opts = nullptr;
    int code = iso_read_opts_new(&opts, 0);
    if (code < 0)
    {
        iso_data_source_unref(request.source);
        ReportIsoError("The disc's track cannot be imported", "iso_read_opts_new", code);
        result = NIIT_GENERIC_ERROR;
        return nullptr;
    }
    iso_read_opts_set_start_block(opts, request.startBlock);
    // The names shown are the ones the flags ask for: Rock Ridge, the plain ISO 9660
    // names, or else the Joliet names a Windows reader shows.
    const bool rockRidge = (request.flags & NIITEF_IMPORT_ROCKRIDGE) != 0;
    const bool isoOnly = (request.flags & NIITEF_IMPORT_ISO_ONLY) != 0;
    // If both flags are set, the plain ISO names win. With NIITEF_IMPORT_ROCKRIDGE alone, Rock
    // Ridge is read and Joliet is off; with neither flag, Rock Ridge is off and Joliet is
    // preferred.
    iso_read_opts_set_no_rockridge(opts, rockRidge && !isoOnly ? 0 : 1);
    iso_read_opts_set_no_joliet(opts, isoOnly || rockRidge ? 1 : 0);
    iso_read_opts_set_preferjoliet(opts, isoOnly || rockRidge ? 0 : 1);

    IsoImage* image = nullptr;
    code = iso_image_new("import", &image);
    if (code < 0)
    {
        iso_read_opts_free(opts);
        iso_data_source_unref(request.source);
        ReportIsoError("The disc's track cannot be imported", "iso_image_new", code);
        result = NIIT_GENERIC_ERROR;
        return nullptr;
    }
    IsoReadImageFeatures* features = nullptr;
    code = iso_image_import(image, request.source, opts, &features);
    iso_read_opts_free(opts);
    iso_data_source_unref(request.source); // the image keeps its own reference
    if (code < 0)
    {
        iso_image_unref(image);
        ReportIsoError("The disc's track holds no readable ISO 9660 file system",
                       "iso_image_import", code);
        const int severity = iso_error_get_severity(code);
        // The four data source codes mean that blocks could not be read; other errors with a
        // severity are blamed on the file system's content.
        result = (code == static_cast<int>(ISO_DATA_SOURCE_FAILURE) ||
                  code == static_cast<int>(ISO_DATA_SOURCE_SORRY) ||
                  code == static_cast<int>(ISO_DATA_SOURCE_MISHAP) ||
                  code == static_cast<int>(ISO_DATA_SOURCE_FATAL))
                     ? NIIT_READ_ERROR
                     : (severity != 0 ? NIIT_FILESYSTEM_ERROR : NIIT_GENERIC_ERROR);
        return nullptr;
    }
    if (features)
        iso_read_image_features_destroy(features);

    const char* volume = iso_image_get_volume_id(image);
    volumeName = volume ? volume : "";
    if (info)
    {
        CopyToField(info->volumeName, sizeof info->volumeName, volumeName);
        info->sessionNumber = 1;
    }
    NeroIsoItem* root = nullptr;
    if (!BuildItems(image, iso_image_get_root(image), root))
    {
        iso_image_unref(image);
        result = NIIT_GENERIC_ERROR;
        return nullptr;
    }
    // The items hold their own references now.
    iso_image_unref(image);
    // Empties libisofs's queue into the log, so that notes from this import do not turn up under a
    // later operation.
    CollectIsoMessages();
    result = NIIT_OK;
    if (!root)
        AppendLog("The imported track holds no files");
    return root;
}

} // namespace

// Tells whether a stamp describes the disc now in the virtual recorder. The mark is checked before
// the other fields are used, and a null stamp or a blank disc gives false.
bool StampMatchesVirtualDisc(const void* stamp)
{
    const auto* ours = static_cast<const DiscStamp*>(stamp);
    if (!ours || std::memcmp(ours->magic, kStampMagic, sizeof kStampMagic) != 0)
        return false;
    VirtualDiscContent content;
    if (!VirtualDisc::HasData() || !VirtualDisc::ReadContent(content))
        return false;
    // Block count and volume name must both agree. The name's length is bounded by its field, so a
    // name without a terminator is not read past the end.
    return content.blocks == ours->blocks &&
           content.volumeName ==
               std::string(ours->volumeName, strnlen(ours->volumeName, sizeof ours->volumeName));
}

} // namespace neroapi

using namespace neroapi;

// Checks the request, picks a data source by the kind of drive, and lets Import build the tree.
// The caller owns what it gets: the tree goes to NeroFreeIsoItemTree, the stamp to
// NeroFreeCDStamp. The stamp pointer and the info record are cleared first, so early failures
// leave no stale values in them.
NEROAPI_EXPORT NeroIsoItem* NeroImportDataTrack(NeroDeviceHandle device, std::int32_t session,
                                                void** cdStamp, NeroImportInfo* info,
                                                std::uint32_t flags, std::int32_t* result,
                                                void* /*reserved*/)
{
    std::int32_t status = NIIT_GENERIC_ERROR;
    if (cdStamp)
        *cdStamp = nullptr;
    if (info)
        std::memset(info, 0, sizeof *info);
    // Captures status by reference, so each exit must set status before calling this; an exit that
    // does not reports NIIT_GENERIC_ERROR.
    auto finish = [&](NeroIsoItem* tree)
    {
        if (result)
            *result = status;
        return tree;
    };
    if (!device)
    {
        SetLastError("NeroImportDataTrack: no device is open");
        status = NIIT_DRIVE_ERROR;
        return finish(nullptr);
    }
    if (flags & NIITEF_IMPORT_UDF)
    {
        SetLastError("The track cannot be imported: UDF file systems are not supported");
        status = NIIT_INVALID_TRACK;
        return finish(nullptr);
    }

    ImportRequest request;
    request.flags = flags;
    std::uint32_t blocks = 0;
    switch (device->kind)
    {
    case DriveKind::ImageRecorder:
        SetLastError("The Image Recorder holds no disc to import from");
        status = NIIT_DRIVE_ERROR;
        return finish(nullptr);
    case DriveKind::Virtual:
    {
        // The virtual disc holds one session: the last is the first.
        if (session != -1 && session != 0 && session != 1)
        {
            SetLastError("The disc in the " + std::string(device->record.deviceName) +
                         " holds one session; session " + std::to_string(session) +
                         " does not exist");
            status = NIIT_INVALID_TRACK;
            return finish(nullptr);
        }
        if (!VirtualDisc::HasData())
        {
            SetLastError("The disc in the " + std::string(device->record.deviceName) +
                         " is blank: there is no data track to import");
            status = NIIT_INVALID_TRACK;
            return finish(nullptr);
        }
        VirtualDiscContent content;
        if (!VirtualDisc::ReadContent(content))
        {
            status = NIIT_FILESYSTEM_ERROR;
            return finish(nullptr);
        }
        blocks = content.blocks;
        const std::string path = VirtualDisc::DiscPath();
        const int code = iso_data_source_new_from_file(path.c_str(), &request.source);
        if (code < 0)
        {
            ReportIsoError("The disc cannot be read", "iso_data_source_new_from_file", code);
            status = NIIT_READ_ERROR;
            return finish(nullptr);
        }
        break;
    }
    case DriveKind::Optical:
    {
        // Here -1 stands for the last session, the only one whose start is looked up below; even
        // an explicit 1 is refused.
        if (session != -1)
        {
            SetLastError("Only the last session of a disc can be imported");
            status = NIIT_INVALID_TRACK;
            return finish(nullptr);
        }
        int start = 0;
        if (!device->drive || burn::burn_disc_get_msc1(device->drive, &start) != 1)
        {
            ReportBurnError("The disc's last session cannot be found", "burn_disc_get_msc1", 0);
            status = NIIT_DRIVE_ERROR;
            return finish(nullptr);
        }
        // libisofs looks for the volume descriptors relative to this block, so the tree is the one
        // written by the last session.
        request.startBlock = static_cast<std::uint32_t>(start);
        request.source = NewDriveSource(device->drive);
        if (!request.source)
        {
            SetLastError("Out of memory while importing the disc's tree");
            return finish(nullptr);
        }
        break;
    }
    }

    std::string volumeName;
    // The source belongs to Import from here on and must not be released again, whatever the
    // status.
    NeroIsoItem* tree = Import(request, info, volumeName, status);
    if (status != NIIT_OK)
        return finish(nullptr);
    if (cdStamp)
    {
        // Without memory for the stamp the import still succeeds, and the caller receives a null
        // stamp beside its tree.
        auto* stamp = static_cast<DiscStamp*>(AllocateZeroed(sizeof(DiscStamp)));
        if (stamp)
        {
            std::memcpy(stamp->magic, kStampMagic, sizeof kStampMagic);
            stamp->session = 1;
            stamp->blocks = blocks;
            CopyToField(stamp->volumeName, sizeof stamp->volumeName, volumeName);
        }
        *cdStamp = stamp;
    }
    return finish(tree);
}

// Releases only the stamp, which holds no pointers, so the imported tree stays usable. A null
// stamp is allowed, as free ignores it.
NEROAPI_EXPORT void NeroFreeCDStamp(void* cdStamp)
{
    std::free(cdStamp);
}
