// Whether JPEG data decodes whole: libjpeg reads it to its last row, and anything it
// has to say on the way (data cut short, which it fills with gray; corrupt entropy
// data; extraneous bytes before a marker) counts as damage. Decoders that only warn
// about these give a picture with gray or smeared parts, so a reader that must not
// place such a picture asks this first.
//
// Any thread; nothing is shared. Prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::image
{

// The picture's size and components as its frame header gives them.
struct JpegFrame
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
};

// Empty when the `size` bytes at `data` are one JPEG picture that decodes without a
// complaint; libjpeg's words for the first fault otherwise. With `frame`, its frame
// header is told there once it has been read.
std::string JpegDamage(const unsigned char* data, std::size_t size, JpegFrame* frame = nullptr);

} // namespace platform::image
