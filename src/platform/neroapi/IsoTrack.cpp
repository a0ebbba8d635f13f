#include "platform/neroapi/internal/IsoTrack.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/IsoItemTree.h"
#include "platform/neroapi/internal/IsoLocalFileStream.h"
#include "platform/neroapi/internal/Libburn.h"
#include "platform/neroapi/internal/SourcePlanner.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libisofs/libisofs.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace neroapi
{
namespace
{

constexpr std::uint64_t kBlock = 2048;
// libisofs refuses a ring of fewer blocks.
constexpr std::size_t kSmallestRingBlocks = 32;

// The descriptor texts of the argument record, with the libisofs call that stores each.
struct DescriptorText
{
    const char* NeroIsoTrackArgs::*field;
    void (*store)(IsoImage*, const char*);
};

constexpr DescriptorText kDescriptorTexts[] = {
    {&NeroIsoTrackArgs::systemIdentifier, iso_image_set_system_id},
    {&NeroIsoTrackArgs::volumeSet, iso_image_set_volset_id},
    {&NeroIsoTrackArgs::publisher, iso_image_set_publisher_id},
    {&NeroIsoTrackArgs::dataPreparer, iso_image_set_data_preparer_id},
    {&NeroIsoTrackArgs::application, iso_image_set_application_id},
    {&NeroIsoTrackArgs::copyright, iso_image_set_copyright_file_id},
    {&NeroIsoTrackArgs::abstractFile, iso_image_set_abstract_file_id},
    {&NeroIsoTrackArgs::bibliographicFile, iso_image_set_biblio_file_id},
};

bool CheckName(const std::string& name, const std::string& where)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
    {
        SetLastError("The ISO track cannot hold an item named '" + name + "' in '" + where +
                     "': a name must not be empty, \".\", \"..\" or contain '/'");
        return false;
    }
    return true;
}

void SetNodeTime(IsoNode* node, const NeroIsoItem& item, ItemTimes& times)
{
    std::time_t time = 0;
    if (!times.Of(item, time))
        return; // the node keeps its source's times (a new folder: now)
    iso_node_set_mtime(node, time);
    iso_node_set_atime(node, time);
    iso_node_set_ctime(node, time);
}

// The sources of the list's local files (not of folders or imported files), in the
// order TreeBuilder meets them.
void CollectSources(const NeroIsoItem* list, std::vector<std::string>& sources)
{
    for (const NeroIsoItem* item = list; item; item = item->nextItem)
    {
        if (item->isDirectory)
            CollectSources(item->firstChild, sources);
        else if (!item->isReference)
            sources.push_back(ItemSourcePath(*item));
    }
}

class TreeBuilder
{
public:
    TreeBuilder(NeroIsoTrack& track, std::vector<PlannedSource> plans)
        : m_track(track), m_plans(std::move(plans))
    {
    }

    bool AddList(IsoDir* parent, const NeroIsoItem* list, const std::string& where)
    {
        for (const NeroIsoItem* item = list; item; item = item->nextItem)
            if (!AddItem(parent, *item, where))
                return false;
        return true;
    }

private:
    bool Refuse(int code, const std::string& name, const std::string& where, const char* call)
    {
        if (code == static_cast<int>(ISO_NODE_NAME_NOT_UNIQUE))
        {
            SetLastError("The ISO track cannot be made: the folder '" + where +
                         "' holds two items named '" + name + "'");
            return false;
        }
        ReportIsoError("The ISO track cannot hold '" + where + name + "'", call, code);
        return false;
    }

    bool AddItem(IsoDir* parent, const NeroIsoItem& item, const std::string& where)
    {
        const std::string name = ItemName(item);
        if (!CheckName(name, where))
            return false;
        if (item.isDirectory)
        {
            IsoDir* dir = nullptr;
            const int result = iso_image_add_new_dir(m_track.image, parent, name.c_str(), &dir);
            if (result < 0)
                return Refuse(result, name, where, "iso_image_add_new_dir");
            SetNodeTime(reinterpret_cast<IsoNode*>(dir), item, m_times);
            return AddList(dir, item.firstChild, where + name + "/");
        }
        if (item.isReference)
            return AddReferenceFile(parent, item, name, where);
        return AddLocalFile(parent, item, name, where);
    }

    // Turns a planning problem of the item's source into the last error.
    static bool Explain(const PlannedSource& planned, const std::string& source,
                        const std::string& onDisc)
    {
        const std::string what = "The ISO track cannot take '" + onDisc + "' from '" + source + "'";
        switch (planned.problem)
        {
        case PlannedSource::Problem::None:
            return true;
        case PlannedSource::Problem::Missing:
            ReportSystemError(what, planned.error);
            break;
        case PlannedSource::Problem::NotRegular:
            SetLastError("The ISO track cannot take '" + onDisc + "': its source '" + source +
                         "' is not a regular file");
            break;
        case PlannedSource::Problem::Unreadable:
            ReportSystemError(what + " (the file cannot be read)", planned.error);
            break;
        }
        return false;
    }

    bool AddLocalFile(IsoDir* parent, const NeroIsoItem& item, const std::string& name,
                      const std::string& where)
    {
        const std::string source = ItemSourcePath(item);
        // The sources were looked at before the tree was built, in the order it is built.
        if (m_nextPlan >= m_plans.size())
        {
            SetLastError("The ISO track cannot take '" + where + name + "': it was not planned");
            return false;
        }
        PlannedSource& planned = m_plans[m_nextPlan++];
        if (!Explain(planned, source, where + name))
            return false;
        const struct stat& info = planned.info;
        // The node refers to the path; the file is opened and streamed only while the
        // image is written.
        if (!m_track.fileReading)
            m_track.fileReading = IsoLocalFileStream::NewReading();
        IsoStream* stream =
            IsoLocalFileStream::Create(planned.resolved.empty() ? source : planned.resolved, info,
                                       m_track.readFaults, m_track.fileReading);
        if (!stream)
        {
            SetLastError("Out of memory while making the ISO track");
            return false;
        }
        IsoFile* file = nullptr;
        const int result =
            iso_image_add_new_file(m_track.image, parent, name.c_str(), stream, &file);
        if (result < 0)
        {
            iso_stream_unref(stream);
            return Refuse(result, name, where, "iso_image_add_new_file");
        }
        auto* node = reinterpret_cast<IsoNode*>(file);
        iso_node_set_permissions(node, info.st_mode & 07777);
        iso_node_set_uid(node, info.st_uid);
        iso_node_set_gid(node, info.st_gid);
        iso_node_set_mtime(node, info.st_mtime);
        iso_node_set_atime(node, info.st_atime);
        iso_node_set_ctime(node, info.st_ctime);
        SetNodeTime(node, item, m_times);
        Count(static_cast<std::uint64_t>(info.st_size));
        return true;
    }

    bool AddReferenceFile(IsoDir* parent, const NeroIsoItem& item, const std::string& name,
                          const std::string& where)
    {
        const auto* imported = static_cast<const ImportedNode*>(item.libraryData);
        if (!imported || !imported->node || iso_node_get_type(imported->node) != LIBISO_FILE)
        {
            SetLastError("The ISO track cannot take '" + where + name +
                         "': the item claims to come from an imported disc but carries no "
                         "imported file");
            return false;
        }
        auto* oldFile = reinterpret_cast<IsoFile*>(imported->node);
        IsoStream* stream = iso_file_get_stream(oldFile);
        // The new image reads the data from the old image through the same stream, so
        // the old data are copied, not re-read from anywhere else.
        iso_stream_ref(stream);
        IsoFile* file = nullptr;
        const int result =
            iso_image_add_new_file(m_track.image, parent, name.c_str(), stream, &file);
        if (result < 0)
        {
            iso_stream_unref(stream);
            return Refuse(result, name, where, "iso_image_add_new_file");
        }
        auto* node = reinterpret_cast<IsoNode*>(file);
        iso_node_set_permissions(node, iso_node_get_permissions(imported->node));
        iso_node_set_mtime(node, iso_node_get_mtime(imported->node));
        iso_node_set_atime(node, iso_node_get_atime(imported->node));
        iso_node_set_ctime(node, iso_node_get_ctime(imported->node));
        SetNodeTime(node, item, m_times);
        Count(static_cast<std::uint64_t>(iso_file_get_size(oldFile)));
        return true;
    }

    void Count(std::uint64_t bytes)
    {
        m_track.dataBytes += bytes;
        m_track.dataBlocks += (bytes + kBlock - 1) / kBlock;
        ++m_track.fileCount;
    }

    NeroIsoTrack& m_track;
    std::vector<PlannedSource> m_plans;
    ItemTimes m_times;
    std::size_t m_nextPlan = 0;
};

// Before the tree is built: a root that can take the checksum list. A file of the
// project with the list's name would be hidden by the list (or hide it), and an
// imported session's files were not read by this burn, so neither is written.
bool CheckListRoot(const NeroIsoItem* root)
{
    for (const NeroIsoItem* item = root; item; item = item->nextItem)
        if (ItemName(*item) == kChecksumListName)
        {
            SetLastError(std::string("The disc cannot get its checksum list: the project folder "
                                     "already holds a file named ") +
                         kChecksumListName + " at its root. Rename or move it, then write again");
            return false;
        }
    std::vector<const NeroIsoItem*> pending{root};
    while (!pending.empty())
    {
        const NeroIsoItem* list = pending.back();
        pending.pop_back();
        for (const NeroIsoItem* item = list; item; item = item->nextItem)
        {
            if (item->isReference)
            {
                SetLastError("The disc cannot get a checksum list when it adds to an imported "
                             "session: write the files to an empty disc instead");
                return false;
            }
            if (item->isDirectory && item->firstChild)
                pending.push_back(item->firstChild);
        }
    }
    return true;
}

// After the tree is built: a line (and a digest slot) for every file, in the tree's
// order, then the list itself as the image's last file.
bool AddChecksumList(NeroIsoTrack& track)
{
    auto list = std::make_shared<ChecksumList>();
    struct Folder
    {
        IsoDir* dir;
        std::string path; // "" for the root, else "a/b/"
    };
    std::vector<Folder> pending{{iso_image_get_root(track.image), ""}};
    while (!pending.empty())
    {
        Folder folder = std::move(pending.back());
        pending.pop_back();
        IsoDirIter* iterator = nullptr;
        if (iso_dir_get_children(folder.dir, &iterator) < 0)
        {
            SetLastError("Out of memory while making the checksum list");
            return false;
        }
        std::vector<Folder> children;
        IsoNode* node = nullptr;
        while (iso_dir_iter_next(iterator, &node) == 1)
        {
            const std::string path = folder.path + iso_node_get_name(node);
            if (iso_node_get_type(node) == LIBISO_DIR)
            {
                children.push_back({reinterpret_cast<IsoDir*>(node), path + "/"});
                continue;
            }
            if (iso_node_get_type(node) != LIBISO_FILE)
                continue;
            IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
            if (!IsoLocalFileStream::Is(stream))
            {
                iso_dir_iter_free(iterator);
                SetLastError("The checksum list cannot cover '" + path +
                             "': its data does not come from a local file");
                return false;
            }
            unsigned int fileSystemId = 0;
            dev_t device = 0;
            ino_t inode = 0;
            iso_stream_get_id(stream, &fileSystemId, &device, &inode);
            ChecksumSlot* slot =
                list->SlotFor(fileSystemId, device, inode, iso_stream_get_size(stream));
            IsoLocalFileStream::TakeDigestInto(stream, slot);
            list->AddLine(path, slot);
        }
        iso_dir_iter_free(iterator);
        // Folders in name order, after the files of their parent.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(std::move(*child));
    }
    IsoStream* stream = CreateChecksumListStream(list, track.readFaults);
    if (!stream)
    {
        SetLastError("Out of memory while making the checksum list");
        return false;
    }
    IsoFile* file = nullptr;
    const int result = iso_image_add_new_file(track.image, iso_image_get_root(track.image),
                                              kChecksumListName, stream, &file);
    if (result < 0)
    {
        iso_stream_unref(stream);
        ReportIsoError("The checksum list cannot be added", "iso_image_add_new_file", result);
        return false;
    }
    auto* node = reinterpret_cast<IsoNode*>(file);
    // The last data of the image: every other file has been read when it is made.
    // (-1, not INT_MIN: libisofs compares weights by subtracting them.)
    iso_node_set_sort_weight(node, -1);
    iso_node_set_permissions(node, 0444);
    iso_node_set_uid(node, ::getuid());
    iso_node_set_gid(node, ::getgid());
    const std::time_t now = std::time(nullptr);
    iso_node_set_mtime(node, now);
    iso_node_set_atime(node, now);
    iso_node_set_ctime(node, now);
    track.dataBytes += list->Bytes();
    track.dataBlocks += (list->Bytes() + kBlock - 1) / kBlock;
    ++track.fileCount;
    track.checksums = std::move(list);
    return true;
}

// The file streams of the tree in the order libisofs's writer reads their data: the
// tree's order, each folder's entries by name (as libisofs keeps them), a folder's
// content where the folder stands.
bool CollectStreams(IsoDir* dir, std::vector<IsoStream*>& streams)
{
    IsoDirIter* iterator = nullptr;
    if (iso_dir_get_children(dir, &iterator) < 0)
        return false;
    IsoNode* node = nullptr;
    bool complete = true;
    while (complete && iso_dir_iter_next(iterator, &node) == 1)
    {
        if (iso_node_get_type(node) == LIBISO_FILE)
            streams.push_back(iso_file_get_stream(reinterpret_cast<IsoFile*>(node)));
        else if (iso_node_get_type(node) == LIBISO_DIR)
            complete = CollectStreams(reinterpret_cast<IsoDir*>(node), streams);
    }
    iso_dir_iter_free(iterator);
    return complete;
}

bool CheckFlags(std::uint32_t flags)
{
    if (flags & NCITEF_USE_MODE2)
    {
        SetLastError("The ISO track cannot be made: mode 2 data tracks are not supported "
                     "(write the track in mode 1)");
        return false;
    }
    if (flags & NCITEF_CREATE_UDF_FS)
    {
        SetLastError("The ISO track cannot be made: UDF file systems are not supported "
                     "(ISO 9660 with Joliet names is written instead when UDF is not asked)");
        return false;
    }
    return true;
}

NeroIsoTrack* CreateTrack(const NeroIsoTrackArgs& args)
{
    if (!CheckFlags(args.flags))
        return nullptr;
    auto* track = new NeroIsoTrack;
    track->flags = args.flags;
    track->volumeName = args.volumeName ? args.volumeName : "";
    const int created = iso_image_new(track->volumeName.c_str(), &track->image);
    if (created < 0)
    {
        ReportIsoError("The ISO track cannot be made", "iso_image_new", created);
        delete track;
        return nullptr;
    }
    // A source that is a link gives its target's data, as the file a user picked.
    iso_tree_set_follow_symlinks(track->image, 1);
    // Names longer than the 255 bytes Rock Ridge can hold are shortened by libisofs to a
    // unique 255-byte form rather than refused.
    iso_image_set_truncate_mode(track->image, 1, 255);
    for (const DescriptorText& text : kDescriptorTexts)
        if (args.*text.field)
            text.store(track->image, args.*text.field);

    if ((args.flags & NCITEF_CHECKSUM_LIST) && !CheckListRoot(args.root))
    {
        NeroFreeIsoTrack(track);
        return nullptr;
    }
    std::vector<std::string> sources;
    CollectSources(args.root, sources);
    TreeBuilder builder(*track, SourcePlanner::PlanAll(sources));
    std::vector<std::string>().swap(sources);
    if (!builder.AddList(iso_image_get_root(track->image), args.root, "/") ||
        ((args.flags & NCITEF_CHECKSUM_LIST) && !AddChecksumList(*track)))
    {
        NeroFreeIsoTrack(track);
        return nullptr;
    }
    return track;
}

} // namespace

bool CreateImageStream(const NeroIsoTrack& track, const ImageStreamSettings& settings,
                       ImageStream& stream)
{
    stream = {};
    IsoWriteOpts* opts = nullptr;
    int result = iso_write_opts_new(&opts, 0);
    if (result < 0)
    {
        ReportIsoError("The ISO image cannot be prepared", "iso_write_opts_new", result);
        return false;
    }
    iso_write_opts_set_iso_level(opts, 3);
    // Rock Ridge and AAIP carry the per-file checksums, so they are always written.
    iso_write_opts_set_rockridge(opts, 1);
    iso_write_opts_set_aaip(opts, 1);
    // Benchmarks compare the write with and without checksums:
    // LEDGERLY_ISO_CHECKSUMS=off records none (images are then not checkable).
    const char* checksums = std::getenv("LEDGERLY_ISO_CHECKSUMS");
    const bool record =
        !checksums || (std::strcmp(checksums, "off") != 0 && std::strcmp(checksums, "0") != 0);
    iso_write_opts_set_record_md5(opts, record ? 1 : 0, record ? 1 : 0);
    // The checksum list is written last, by its sort weight.
    if (track.checksums)
        iso_write_opts_set_sort_files(opts, 1);
    if (!(track.flags & NCITEF_USE_ROCKRIDGE))
    {
        // Rock Ridge was not asked for: the disc then shows neutral permissions and owner
        // instead of this machine's user and group ids.
        iso_write_opts_set_replace_mode(opts, 1, 1, 1, 1);
    }
    iso_write_opts_set_joliet(opts, (track.flags & NCITEF_USE_JOLIET) ? 1 : 0);
    // Joliet names as genisoimage and xorriso write them: without the ";1" version and
    // without a dot added to a name that has none (readers that show Joliet names as
    // they stand would show both). The ISO 9660 names keep theirs.
    iso_write_opts_set_omit_version_numbers(opts, 2);
    iso_write_opts_set_no_force_dots(opts, 2);
    // libisofs leaves a file out of the Joliet tree when its path is longer than 240
    // bytes (120 characters: not even two folders of 64), and out of the ISO 9660 tree
    // beyond 255, so a reader that shows those names would not see it. Longer paths are
    // read by the readers of such discs (Linux's isofs looks names up one folder at a
    // time, libisofs and isoinfo read them whole), so the limits are lifted rather than
    // the names shortened.
    iso_write_opts_set_joliet_longer_paths(opts, 1);
    iso_write_opts_set_allow_longer_paths(opts, 1);
    if (track.flags & NCITEF_RELAX_JOLIET)
        iso_write_opts_set_joliet_long_names(opts, 1);
    // Directory records carry each item's own date, in the ISO and the Joliet tree.
    iso_write_opts_set_dir_rec_mtime(opts, 1 | 2);
    // An estimate does not announce its cancel (iso_write_opts_set_will_cancel): libisofs
    // would then lay the image out without the per-file checksums, which makes it
    // smaller than the write by the checksum array and by every file's checksum index
    // in its directory record (hundreds of blocks at 10,000 files). Its writer instead
    // starts on the smallest ring and waits there until the stream is cancelled.
    const std::size_t ringBlocks = settings.forEstimate ? 0 : settings.ringBytes / kBlock;
    iso_write_opts_set_fifo_size(opts, ringBlocks < kSmallestRingBlocks ? kSmallestRingBlocks
                                                                        : ringBlocks);

    // The small files are read ahead while the image is written (not for an estimate,
    // which reads hardly any data); without the order the writer reads them itself.
    std::vector<IsoStream*> streams;
    std::shared_ptr<IsoFilePrefetch> prefetch;
    if (!settings.forEstimate && CollectStreams(iso_image_get_root(track.image), streams))
        prefetch = IsoLocalFileStream::StartPrefetch(streams);
    struct burn_source* source = nullptr;
    result = iso_image_create_burn_source(track.image, opts, &source);
    iso_write_opts_free(opts);
    if (result < 0)
    {
        ReportIsoError("The ISO image cannot be made", "iso_image_create_burn_source", result);
        return false;
    }
    // libisofs declares libburn's struct globally and incomplete; it is the same struct.
    stream.source = reinterpret_cast<burn::burn_source*>(source);
    stream.bytes = static_cast<std::int64_t>(stream.source->get_size(stream.source));
    stream.forEstimate = settings.forEstimate;
    stream.sessionChecksum = record;
    stream.prefetch = std::move(prefetch);
    // The trees are laid out by now. A file libisofs left out of one of them would be on
    // the disc for some readers only: such a track is not written.
    std::string leftOut;
    CollectIsoMessages(
        [&](const std::string&, const std::string& text, int code)
        {
            // The message queue hands out libisofs's codes without their severity and
            // priority bits (0x3FF70 for ISO_FILE_IMGPATH_WRONG, 0xD020FF70).
            if ((code & 0xFFFF) == (ISO_FILE_IMGPATH_WRONG & 0xFFFF) && leftOut.empty())
                leftOut = text;
        });
    if (!leftOut.empty())
    {
        ReleaseImageStream(stream);
        SetLastError("The ISO image cannot be made: a file would be missing from one of the "
                     "disc's trees: " +
                     leftOut);
        return false;
    }
    return true;
}

void ReleaseImageStream(ImageStream& stream)
{
    if (!stream.source)
        return;
    // Stops libisofs's writer thread when it is still producing; harmless afterwards.
    if (stream.source->cancel)
        stream.source->cancel(stream.source);
    burn::burn_source_free(stream.source);
    stream.source = nullptr;
    // No file is read any more: the writer has ended.
    stream.prefetch.reset();
    // The writer has ended by now (the release joins it), so its last word is queued.
    CollectIsoMessages({}, stream.forEstimate ? static_cast<int>(ISO_IMAGE_WRITE_CANCELED) : 0);
    stream.forEstimate = false;
}

} // namespace neroapi

using namespace neroapi;

NEROAPI_EXPORT NeroIsoTrack* NeroCreateIsoTrackEx(NeroIsoItem* root, const void* nameOrArgs,
                                                  std::uint32_t callFlags)
{
    NeroIsoTrackArgs args{};
    if (callFlags & NCITEF_USE_STRUCT)
    {
        if (!nameOrArgs)
        {
            SetLastError("NeroCreateIsoTrackEx: the argument record is missing");
            return nullptr;
        }
        args = *static_cast<const NeroIsoTrackArgs*>(nameOrArgs);
    }
    else
    {
        args.root = root;
        args.volumeName = static_cast<const char*>(nameOrArgs);
        args.flags = callFlags;
    }
    return CreateTrack(args);
}

NEROAPI_EXPORT void NeroFreeIsoTrack(NeroIsoTrack* track)
{
    if (!track)
        return;
    if (track->image)
        iso_image_unref(track->image);
    delete track;
}
