// Every kind of TIFF page image the PDF library's tests use: what the document carries
// it as, and whether the library reads its directory itself or leaves it to libtiff.
#pragma once

#include "TiffFiles.h"

#include <vector>

namespace testing_tiff
{

// Builds a table that pairs named layouts with what a test should expect of each. Kinds starts
// from a few base layouts, copies them and changes single fields, so an edit to a base also
// reaches the variants copied from it. The two flags are independent: the uncompressed gray image
// is passed through without the own reader, and the 16-bit one is the reverse.
struct Kind
{
    const char* name;
    Layout layout;
    const char* filter; // "" for none
    // In the rows where this is false, `filter` names the encoding after conversion: Group 3 data
    // is expected as FlateDecode.
    bool passedThrough;
    bool ownReader; // the directory is read by the library's own reader
};

inline std::vector<Kind> Kinds()
{
    Layout g4{.samples = 1,
              .bits = 1,
              .photometric = PHOTOMETRIC_MINISWHITE,
              .compression = COMPRESSION_CCITTFAX4,
              .dpi = 300};
    Layout g4Black = g4;
    g4Black.photometric = PHOTOMETRIC_MINISBLACK;
    g4Black.unit = RESUNIT_CENTIMETER;
    g4Black.dpi = 118.11F;
    Layout gray{.samples = 1,
                .photometric = PHOTOMETRIC_MINISBLACK,
                .predictor = PREDICTOR_HORIZONTAL,
                .dpi = 150};
    Layout grayWhite = gray;
    grayWhite.photometric = PHOTOMETRIC_MINISWHITE;
    Layout rgb{.predictor = PREDICTOR_HORIZONTAL, .dpi = 72.5F, .unit = RESUNIT_NONE};
    Layout zip = rgb;
    zip.compression = COMPRESSION_DEFLATE;
    zip.predictor = PREDICTOR_NONE;
    Layout lzw = rgb;
    lzw.compression = COMPRESSION_LZW;
    Layout none{
        .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_NONE};
    Layout palette{
        .samples = 1, .photometric = PHOTOMETRIC_PALETTE, .predictor = PREDICTOR_HORIZONTAL};
    Layout palette4 = palette;
    palette4.bits = 4;
    palette4.predictor = PREDICTOR_NONE;
    Layout jpeg{.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG};
    Layout jpegGray{
        .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_JPEG};
    // Layouts that must be converted.
    Layout strips = rgb;
    strips.rowsPerStrip = 7;
    Layout g4Strips = g4;
    g4Strips.rowsPerStrip = 16;
    Layout planar = rgb;
    planar.planar = PLANARCONFIG_SEPARATE;
    planar.predictor = PREDICTOR_NONE;
    Layout sixteen{.samples = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK};
    Layout flipped = rgb;
    flipped.orientation = ORIENTATION_BOTLEFT;
    Layout lsb = g4;
    lsb.fillOrder = FILLORDER_LSB2MSB;
    Layout g3 = g4;
    g3.compression = COMPRESSION_CCITTFAX3;
    Layout tiled = rgb;
    tiled.tile = 16;
    Layout jpegStrips = jpeg;
    jpegStrips.rowsPerStrip = 16;
    return {
        {"Group 4, 0 white, 300 dpi", g4, "CCITTFaxDecode", true, true},
        {"Group 4, 0 black, dots per centimetre", g4Black, "CCITTFaxDecode", true, true},
        {"gray, Deflate with predictor", gray, "FlateDecode", true, true},
        {"gray, 0 white", grayWhite, "FlateDecode", true, true},
        {"RGB, Adobe Deflate with predictor, no unit", rgb, "FlateDecode", true, true},
        {"RGB, Deflate", zip, "FlateDecode", true, true},
        // Archival PDF takes no LZW: decoded and stored as Flate.
        {"RGB, LZW with predictor", lzw, "FlateDecode", false, true},
        // libtiff may read an uncompressed strip as several: its reading decides.
        {"gray, uncompressed", none, "", true, false},
        {"palette", palette, "FlateDecode", true, true},
        {"palette, 4 bits", palette4, "FlateDecode", true, true},
        {"JPEG, YCbCr", jpeg, "DCTDecode", true, true},
        {"JPEG, gray", jpegGray, "DCTDecode", true, true},
        {"several strips", strips, "FlateDecode", false, false},
        {"Group 4 in several strips", g4Strips, "FlateDecode", false, false},
        {"planar", planar, "FlateDecode", false, false},
        // Read, and left to libtiff to convert.
        {"16 bits", sixteen, "FlateDecode", false, true},
        {"bottom-up orientation", flipped, "FlateDecode", false, false},
        {"reversed fill order", lsb, "FlateDecode", false, false},
        {"Group 3", g3, "FlateDecode", false, false},
        {"tiled", tiled, "FlateDecode", false, false},
        {"JPEG in several strips", jpegStrips, "FlateDecode", false, false},
    };
}

} // namespace testing_tiff
