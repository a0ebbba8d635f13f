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
// a picture gives FaultKind::UnreadableFile with "path: why" (pages delivered before
// stay delivered), and so does a damaged one: a page that declares more pixels than
// its data can hold (refused before its room is made), a page its decoder complains
// about, a later page of a TIFF that cannot be read. Each page is shown as the file's
// orientation says, its transparent parts on white.
DeviceFault ReadImageFile(const std::string& path, const std::function<bool(PageImage&&)>& deliver,
                          const std::atomic<bool>& cancel);

} // namespace dsm
