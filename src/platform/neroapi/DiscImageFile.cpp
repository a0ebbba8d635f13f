#include "platform/neroapi/internal/DiscImageFile.h"

#include "platform/neroapi/internal/ErrorConversion.h"
#include "platform/neroapi/internal/ErrorLog.h"
#include "platform/neroapi/internal/Session.h"

#include <cerrno>
#include <cstdint>
#include <libisofs/libisofs.h>
#include <sys/stat.h>

namespace neroapi
{

bool DiscImageFile::Read(const std::string& path, const std::string& what,
                         DiscImageContent& content)
{
    if (!SessionActive())
    {
        SetLastError(what + ": the recording library is not initialised (NeroInit)");
        return false;
    }
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
    {
        ReportSystemError(what + ": " + path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        SetLastError(what + ": " + path + " is not a regular file");
        return false;
    }
    // The system area and the first volume descriptor end at 17 blocks.
    if (info.st_size < 17 * 2048)
    {
        SetLastError(what + ": " + path + " is not an ISO 9660 image (too short)");
        return false;
    }

    IsoDataSource* source = nullptr;
    int result = iso_data_source_new_from_file(path.c_str(), &source);
    if (result < 0)
    {
        ReportIsoError(what + ": cannot open " + path, "iso_data_source_new_from_file", result);
        return false;
    }
    IsoReadOpts* options = nullptr;
    result = iso_read_opts_new(&options, 0);
    if (result < 0)
    {
        iso_data_source_unref(source);
        ReportIsoError(what, "iso_read_opts_new", result);
        return false;
    }
    // Prefer the Joliet tree: its volume name keeps case and characters that the
    // ISO 9660 name maps away.
    iso_read_opts_set_preferjoliet(options, 1);
    IsoImage* image = nullptr;
    result = iso_image_new("disc", &image);
    if (result < 0)
    {
        iso_read_opts_free(options);
        iso_data_source_unref(source);
        ReportIsoError(what, "iso_image_new", result);
        return false;
    }
    IsoReadImageFeatures* features = nullptr;
    result = iso_image_import(image, source, options, &features);
    iso_read_opts_free(options);
    iso_data_source_unref(source);
    if (result < 0)
    {
        iso_image_unref(image);
        ReportIsoError(what + ": " + path + " is not a readable ISO 9660 image", "iso_image_import",
                       result);
        return false;
    }
    const char* volume = iso_image_get_volume_id(image);
    content.volumeName = volume ? volume : "";
    while (!content.volumeName.empty() && content.volumeName.back() == ' ')
        content.volumeName.pop_back();
    content.blocks = iso_read_image_features_get_size(features);
    iso_read_image_features_destroy(features);
    iso_image_unref(image);
    CollectIsoMessages();
    return true;
}

} // namespace neroapi
