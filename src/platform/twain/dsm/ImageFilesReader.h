// The pages of the "Image Files" source: every directory of a TIFF file is a page, a
// PNG, JPEG or BMP file is one page. Bilevel pictures become line art, gray ones gray,
// everything else colour; the resolution comes along when the file records one.
// Any thread (the scan worker); nothing is shared between calls.
#pragma once

#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/PackedDib.h"

#include <atomic>
#include <functional>
#include <string>

namespace dsm
{

// Calls `deliver` with each page of the file in order (the callee owns the page); stops
// early when `deliver` returns false or `cancel` is set. A file that cannot be read as
// a picture gives FaultKind::UnreadableFile (pages delivered before stay delivered).
DeviceFault ReadImageFile(const std::string& path, const std::function<bool(PageImage&&)>& deliver,
                          const std::atomic<bool>& cancel);

} // namespace dsm
