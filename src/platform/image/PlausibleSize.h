// Whether the data a picture file holds can decode to the picture it declares. A few
// bytes can declare a page of gigabytes; a reader asks this before it makes room for
// the decoded pixels, so that such a file is refused at once instead of costing the
// memory first and failing in its decoder afterwards. The bounds are the most any
// valid data of the coding can give, with room to spare: a true picture always passes.
//
// Any thread.
#pragma once

#include <cstdint>

namespace platform::image
{

enum class Coding
{
    None,     // the samples as they are
    PackBits, // run lengths of bytes
    Deflate,  // zlib's Deflate (TIFF Deflate, PNG)
    Lzw,
    Jpeg,
    Fax,      // CCITT Group 3 or 4, JBIG: bilevel rows
    Other,    // any other coding
};

// The coding of a TIFF Compression tag's value.
Coding CodingOfTiff(std::uint16_t compression);

// True when `dataBytes` bytes of `coding` can hold `width` x `height` pixels of
// `bitsPerPixel` bits.
bool PlausibleSize(Coding coding, std::uint64_t dataBytes, std::uint64_t width,
                   std::uint64_t height, std::uint64_t bitsPerPixel);

} // namespace platform::image
