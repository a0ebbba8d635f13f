// Reading a filed disc image back with the standard tools (isoinfo, xorriso), for the
// tests of the burn page and of the whole wizard.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace disc_checks
{

// What the command printed on standard output (standard error is dropped).
std::string Output(const std::string& command);

// The Joliet paths of the image's files and folders ("/a.pdf", "/Dir/in"), sorted.
std::vector<std::string> JolietFiles(const std::filesystem::path& image);

// The primary volume descriptor's volume id.
std::string VolumeId(const std::filesystem::path& image);

// The bytes of the file at Joliet path `path` in the image.
std::string ExtractJoliet(const std::filesystem::path& image, const std::string& path);

// True when `status` is the burn's last report for a disc filed as `image`: "The disc
// image was filed as IMAGE", with error-correction data, or followed by ", without
// error-correction data (REASON)" when dvdisaster could not add it (a disc too small for
// its codec, or no dvdisaster).
bool IsFiledStatus(const std::string& status, const std::filesystem::path& image);

// True when xorriso finds the session's recorded MD5 and the data matches it.
bool Md5CheckPasses(const std::filesystem::path& image, std::string* report = nullptr);

} // namespace disc_checks
