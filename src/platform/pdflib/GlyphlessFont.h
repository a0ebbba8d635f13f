// The font of the invisible text layer: a TrueType font of our own whose glyphs are
// .notdef and a few empty glyphs of different widths, so that a reader can select
// and search the text without any glyph being drawn or .notdef ever being shown.
// Used as a CIDFontType2 with 2-byte codes (Identity-H) that are the characters'
// Unicode values (BMP), which its ToUnicode map says. Printable ASCII characters
// show an empty glyph about as wide as they are in common text faces, so that a word
// drawn in it is about as long as printed; every other code shows one half an em wide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdflib
{

// The font's advance width of codes beyond printable ASCII, in thousandths of an
// em, and its ascent and descent: the box a reader selects around each character.
inline constexpr int kGlyphlessWidth = 500;
inline constexpr int kGlyphlessAscent = 800;
inline constexpr int kGlyphlessDescent = -200;

// The font program: an sfnt with cmap, glyf, head, hhea, hmtx, loca, maxp, name and
// post, its checksums set.
std::string GlyphlessTrueType();

// The advance width of the code `code`, in thousandths of an em.
int GlyphlessAdvance(unsigned code);

// The CIDFont's W array: the widths of the codes whose width is not
// kGlyphlessWidth (the font's DW).
std::string GlyphlessWidths();

// The CIDToGIDMap: every CID 0 to 65535 to the empty glyph of its width, two bytes
// each.
std::string GlyphlessCidToGid();

// The ToUnicode CMap of the codes a document shows: each code whose entry in `used`
// (indexed by code, 65536 entries) is true, mapped to its own value.
std::string GlyphlessToUnicode(const std::vector<bool>& used);

// UTF-8 text as the font's 2-byte codes; characters outside the BMP (and bytes that
// are not UTF-8) as U+FFFD.
std::string GlyphlessCodes(std::string_view utf8);

} // namespace pdflib
