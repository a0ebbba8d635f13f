/*
 * Turns a disc's blocks into a flat list of files by letting libisofs import the image through a
 * data source whose callbacks forward to BlockSource. ReadTree runs the import, first with the
 * recorded checksums and then, if that fails, without them, and hands the root folder to Collect,
 * which walks the tree recursively. What is kept is copied into DiscTree before the image is
 * released. libisofs must be initialised before ReadTree is called.
 */
#include "platform/discread/DiscTree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <libisofs/libisofs.h>
#include <mutex>

namespace discread
{
namespace
{

int Open(IsoDataSource* /*source*/)
{
    return ISO_SUCCESS;
}

int Close(IsoDataSource* /*source*/)
{
    return ISO_SUCCESS;
}

// The source's error text is dropped here because libisofs takes just a code, so ReadTree's
// message comes from Reason.
int ReadBlock(IsoDataSource* source, std::uint32_t lba, std::uint8_t* buffer)
{
    auto* blocks = static_cast<BlockSource*>(source->data);
    std::string error;
    return blocks->Read(lba, 1, reinterpret_cast<char*>(buffer), error)
               ? ISO_SUCCESS
               : static_cast<int>(ISO_DATA_SOURCE_MISHAP);
}

void FreeData(IsoDataSource* /*source*/) {}

std::string Reason(int code)
{
    const char* text = iso_error_to_msg(code);
    return text ? text : "libisofs error " + std::to_string(code);
}

// Adds a folder's files first and enters its subfolders afterwards: a root with a file b and a
// folder a holding c gives b, then a/c. Links and special files are left out.
void Collect(IsoImage* image, IsoDir* dir, const std::string& prefix, DiscTree& tree)
{
    IsoDirIter* iterator = nullptr;
    if (iso_dir_get_children(dir, &iterator) < 0)
        return;
    std::vector<std::pair<IsoDir*, std::string>> folders;
    IsoNode* node = nullptr;
    while (iso_dir_iter_next(iterator, &node) == 1)
    {
        const std::string path = prefix + iso_node_get_name(node);
        if (iso_node_get_type(node) == LIBISO_DIR)
        {
            folders.emplace_back(reinterpret_cast<IsoDir*>(node), path + "/");
            continue;
        }
        if (iso_node_get_type(node) != LIBISO_FILE)
            continue;
        auto* file = reinterpret_cast<IsoFile*>(node);
        DiscFile entry;
        entry.path = path;
        entry.size = static_cast<std::uint64_t>(iso_file_get_size(file));
        int count = 0;
        struct iso_file_section* sections = nullptr;
        // A file can lie in several sections, since one section's size is a 32-bit byte count. The
        // library allocates the array and the caller frees it.
        if (iso_file_get_old_image_sections(file, &count, &sections, 0) == 1)
        {
            for (int i = 0; i < count; ++i)
                entry.extents.push_back({sections[i].block, sections[i].size});
            std::free(sections);
        }
        entry.hasMd5 = iso_file_get_md5(image, file, entry.md5.data(), 0) == 1;
        tree.files.push_back(std::move(entry));
    }
    iso_dir_iter_free(iterator);
    for (const auto& [folder, path] : folders)
        Collect(image, folder, path, tree);
}

} // namespace

bool InitLibrary()
{
    // The initialiser runs once even when several threads arrive together, and a failed start is
    // remembered, not tried again.
    static const bool ready = []
    {
        if (iso_init() < 0)
            return false;
        char never[] = "NEVER";
        char prefix[] = "libisofs";
        iso_set_msgs_severities(never, never, prefix);
        iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
        return true;
    }();
    return ready;
}

bool ReadTree(BlockSource& source, DiscTree& tree, std::string& error)
{
    tree = {};
    // The count of 1 is this function's own reference. It is never given back, so libisofs does
    // not try to free a structure that lives on the stack.
    IsoDataSource data{0, 1, Open, Close, ReadBlock, FreeData, &source};
    IsoImage* image = nullptr;
    int result = iso_image_new("", &image);
    if (result < 0)
    {
        error = Reason(result);
        return false;
    }
    // The recorded checksums are read, and the tags are left for us to check against
    // the blocks (libisofs would refuse a disc whose tags do not match). A disc cut short
    // before its checksum array is read again without it: its files are still there.
    IsoReadImageFeatures* features = nullptr;
    // 2 loads the checksum array without checking the tags; 1 does not load the array at all.
    for (const int md5 : {2, 1})
    {
        IsoReadOpts* options = nullptr;
        result = iso_read_opts_new(&options, 0);
        if (result < 0)
            break;
        // AAIP must stay enabled, as the attribute that ties a file to its recorded MD5 is read
        // through it.
        iso_read_opts_set_no_aaip(options, 0);
        iso_read_opts_set_no_md5(options, md5);
        iso_read_opts_set_input_charset(options, "UTF-8");
        result = iso_image_import(image, &data, options, &features);
        iso_read_opts_free(options);
        if (result >= 0)
            break;
        // A failed import may leave the image partly filled, so the next round starts from an
        // empty one.
        iso_image_unref(image);
        image = nullptr;
        if (iso_image_new("", &image) < 0)
            break;
    }
    if (result < 0 || !image)
    {
        if (image)
            iso_image_unref(image);
        error = Reason(result);
        return false;
    }
    tree.volumeBlocks = iso_read_image_features_get_size(features);
    iso_read_image_features_destroy(features);
    if (const char* name = iso_image_get_volume_id(image))
        tree.volumeName = name;
    char md5[16];
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (iso_image_get_session_md5(image, &start, &end, md5, 0) == 1)
    {
        tree.hasSessionMd5 = true;
        tree.md5Start = start;
        tree.md5End = end;
        std::copy(md5, md5 + 16, tree.md5.begin());
    }
    Collect(image, iso_image_get_root(image), "", tree);
    iso_image_unref(image);
    return true;
}

} // namespace discread
