// A decoder of Group 4 facsimile data (two-dimensional coding, each row against the
// one above, the first against a white row), most significant bit first, as a page
// image's single strip holds it. It follows the changes of colour only and never makes
// pixels, so that a page's data can be proved whole in a fraction of the time a full
// decoder takes.
//
// It takes only the plain coding: a row whose runs do not end exactly at its width, a
// run of no pixels after the row's start, a pass to the row's end, an extension (uncompressed mode) or an end of
// line before the last row, and data that ends before the last row, are not taken, and
// a caller that must be sure lets a full decoder judge those, and rows wider than a
// million pixels. Whatever follows the last
// row (the end-of-block code, fill) is not looked at. Plain logic: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pdflib
{

// Told each row's changes of colour in turn: the columns (ascending, below the width)
// where a run of the other colour begins, the first (when there is one) from white to
// black. Returns false to stop the decoding.
class Group4Rows
{
public:
    virtual ~Group4Rows() = default;
    virtual bool Row(std::span<const std::uint32_t> changes) = 0;
};

// Whether `data` holds `height` rows of `width` pixels in the plain coding; `rows`, when
// given, is told every row.
bool DecodeGroup4(const unsigned char* data, std::size_t size, std::uint32_t width,
                  std::uint32_t height, Group4Rows* rows = nullptr);

} // namespace pdflib
