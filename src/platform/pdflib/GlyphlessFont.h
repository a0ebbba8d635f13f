// The font of the invisible text layer: a TrueType font of our own with two glyphs,
// .notdef and one empty glyph half an em wide that every character code shows, so
// that a reader can select and search the text without any glyph being drawn or
// .notdef ever being shown. Used as a CIDFontType2 with 2-byte codes (Identity-H)
// that are the characters' Unicode values (BMP), which its ToUnicode map says.
#pragma once

#include <string>
#include <string_view>

namespace pdflib
{

// The font's advance width of every code, in thousandths of an em, and its ascent
// and descent: the box a reader selects around each character.
inline constexpr int kGlyphlessWidth = 500;
inline constexpr int kGlyphlessAscent = 800;
inline constexpr int kGlyphlessDescent = -200;

// The font program: an sfnt with cmap, glyf, head, hhea, hmtx, loca, maxp, name and
// post, its checksums set.
std::string GlyphlessTrueType();

// The CIDToGIDMap: every CID 0 to 65535 to glyph 1, two bytes each.
std::string GlyphlessCidToGid();

// The ToUnicode CMap of identity codes (the BMP but its surrogates).
std::string IdentityToUnicode();

// UTF-8 text as the font's 2-byte codes; characters outside the BMP (and bytes that
// are not UTF-8) as U+FFFD.
std::string GlyphlessCodes(std::string_view utf8);

} // namespace pdflib
