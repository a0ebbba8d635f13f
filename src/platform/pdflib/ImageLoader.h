// Reads the layout of a page image file for the PDF library and plans how its data
// enters the document: passed through as it stands wherever a PDF image can carry it,
// converted to a lossless Flate image otherwise.
//
// Every function may be called from any thread. Nothing reaches standard error.
#pragma once

#include "platform/pdflib/PageImage.h"

#include <optional>
#include <string>

namespace pdflib
{

// Images with more pixels than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// Images that must be decoded to be converted are held whole while that happens;
// their pixel count is capped lower.
inline constexpr std::uint64_t kMaxConvertedPixels = std::uint64_t{1} << 26;

enum class ImageType
{
    Auto,
    Tiff,
    Jpeg,
    Png
};

// The image's plan, or nothing when the file is missing, unreadable, damaged, too
// large or of a layout that cannot be placed. When the type is not Auto, a file of
// another type is refused too. The file is opened and stat'ed once; the plan keeps it
// open. Raises WriteError (ImageSource.h) when a converted layout cannot be stored (a
// full temporary folder); may throw std::bad_alloc.
std::optional<PageImage> LoadPageImage(ImageType type, const std::string& path);

} // namespace pdflib
