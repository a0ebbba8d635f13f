// What the PDF library knows of one loaded image: its layout, how its samples are
// encoded for the PDF image dictionary, and where the encoded bytes are. The bytes
// stay where they are (the image file, or a private temporary file for converted
// images) until the document is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pdflib
{

struct PageImage
{
    enum class ColourSpace
    {
        Gray,
        Rgb,
        Cmyk,
        Indexed // over RGB, with m_palette
    };

    // A piece of the encoded stream: literal bytes, or a byte range of a file.
    struct Segment
    {
        std::string bytes;
        // For a range of a named file: the file's size and modification time when it
        // was loaded, so that a file replaced in the meantime is noticed.
        std::string path;
        std::uint64_t fileSize = 0;
        std::int64_t modified = 0;
        // For a range of a private temporary file (converted images).
        std::shared_ptr<std::FILE> temporary;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Dots per inch; 0 when the image records none.
    double xDpi = 0;
    double yDpi = 0;

    ColourSpace colourSpace = ColourSpace::Gray;
    int bitsPerComponent = 8;
    std::string palette;       // RGB triples, for Indexed
    bool inverted = false;     // samples run from white to black (Decode [1 0])
    bool invertedCmyk = false; // Adobe CMYK JPEG (Decode [1 0 1 0 1 0 1 0])

    // "" (none), "CCITTFaxDecode", "FlateDecode", "LZWDecode" or "DCTDecode".
    std::string filter;
    // Group 4 parameters.
    bool blackIs1 = false;
    // TIFF horizontal predictor on Flate or LZW data: its sample count per pixel.
    int predictorColours = 0;
    // DCT colour transform: -1 leaves the decoder's default.
    int colourTransform = -1;

    std::vector<Segment> segments;
};

} // namespace pdflib
