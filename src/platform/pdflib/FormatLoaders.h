// The loaders of each image format, behind LoadPageImage. Each plans the image from
// the open file: nothing when the file is damaged, too large or of a layout that
// cannot be placed; WriteError when a converted layout cannot be stored; may throw
// std::bad_alloc.
#pragma once

#include "platform/pdflib/ImageSource.h"
#include "platform/pdflib/PageImage.h"

#include <optional>

namespace pdflib
{

std::optional<PageImage> LoadTiff(const ImageFile& file);
// As LoadTiff, with libtiff reading every file (LoadTiff leaves it the files its own
// directory reader does not take).
std::optional<PageImage> LoadTiffThroughLibTiff(const ImageFile& file);
std::optional<PageImage> LoadJpeg(const ImageFile& file);
std::optional<PageImage> LoadPng(const ImageFile& file);

} // namespace pdflib
