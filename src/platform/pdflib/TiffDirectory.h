// The tags of a TIFF page image that decide whether its strip can be passed through,
// read either by the library itself (the first directory of a classic TIFF file of
// the plain kind the scanner page writes) or by libtiff, which is loaded only for the
// pages the library's own reader leaves to it.
//
// Any thread.
#pragma once

#include "platform/pdflib/ImageSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdflib
{

// The tags' values as libtiff reports them, its defaults where a tag is absent.
struct TiffFields
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t compression = 1; // none
    std::uint16_t predictor = 1;   // none; Deflate and LZW only
    std::optional<std::uint16_t> photometric;
    std::uint16_t planar = 1;      // contiguous
    std::uint16_t fill = 1;        // most significant bit first
    std::uint16_t orientation = 1; // top left
    std::uint16_t sampleFormat = 1;
    std::uint16_t extraSamples = 0; // how many
    bool tiled = false;
    std::uint32_t strips = 0;
    std::uint64_t stripOffset = 0; // of the first strip
    std::uint64_t stripLength = 0;
    std::uint32_t group4Options = 0; // Group 4 only
    // Both resolutions, or none.
    std::optional<std::pair<float, float>> resolution;
    std::uint16_t resolutionUnit = 2; // inch
    // Red, then green, then blue, 2^bits entries each; only for 8 bits or fewer.
    std::vector<std::uint16_t> colourMap;
    std::string jpegTables; // JPEG only

    bool operator==(const TiffFields&) const = default;
};

// The fields of the file's first directory when it is of the kind the library reads
// itself: classic TIFF, one strip of Group 4, Deflate, LZW or JPEG data, and nothing
// this reader is not sure of. Nothing otherwise: libtiff is asked then.
std::optional<TiffFields> ReadTiffDirectory(const ImageFile& file);

} // namespace pdflib
