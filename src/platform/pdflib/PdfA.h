// What makes every document an archival one (PDF/A-2b): the colour profiles its
// output intent and its CMYK pages point at, read from the profiles the system has
// installed; the XMP metadata packet that repeats the information dictionary; the
// dates in both forms; and the file identifier.
//
// Every function may be called from any thread; none keeps state.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdflib
{

// An ICC profile as the document embeds it.
struct ColourProfile
{
    std::string path;  // where it was read
    std::string bytes; // the whole profile
    int components = 0; // 1, 3 or 4
};

enum class ProfileKind
{
    Rgb, // a monitor or output profile of RGB data: the output intent
    Cmyk // an output profile of CMYK data: the colour space of CMYK pages
};

// The folders searched for installed profiles, in this order (Debian's
// icc-profiles-free, colord-data and ghostscript's profiles live there).
std::vector<std::string> ProfileFolders();

// The first profile of `kind` under `folders` (each searched with its subfolders, the
// preferred file names first: sRGB.icc for RGB), checked by its header: its class,
// its data colour space and its length. Nothing when none is installed.
std::optional<ColourProfile> FindColourProfile(ProfileKind kind,
                                               const std::vector<std::string>& folders);

// The message for a missing sRGB profile: where it was looked for and what to install.
std::string MissingRgbProfileMessage(const std::vector<std::string>& folders);

// `when` in the local time zone: PDF's date form (D:YYYYMMDDHHmmSS then Z or
// +HH'mm') and ISO 8601's (YYYY-MM-DDTHH:mm:SS then Z or +HH:mm), the same instant
// with the same offset.
std::string PdfDate(std::time_t when);
std::string IsoDate(std::time_t when);

// The XMP packet of a PDF/A-2b document whose information dictionary holds `info`
// (key and UTF-8 value pairs, Producer, CreationDate and ModDate included, dates in
// PDF's form): pdfaid part 2, conformance B, and each information entry under its
// XMP name. Entries XMP has no name for are left out.
std::string XmpPacket(const std::vector<std::pair<std::string, std::string>>& info);

// 16 bytes that no other document shares: the file identifier of the trailer.
std::string NewFileIdentifier();

} // namespace pdflib
