/*
 * Builds the parts of a PDF font that draws nothing but has plausible character widths, so that
 * text can be laid invisibly over a page. Text becomes two-byte codes equal to its Unicode values;
 * the glyph map takes each code to one of a few empty glyphs, and the width list and the TrueType
 * metrics give that glyph's advance. GlyphOf is the one place where a code's glyph is chosen,
 * which keeps the map and the widths in step. The ToUnicode map turns the codes back into text.
 */
#include "platform/pdflib/GlyphlessFont.h"

#include "platform/pdflib/PdfWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pdflib
{
namespace
{

// Builds big-endian binary data, the byte order of TrueType files. Negative values come out in
// two's complement: U16(-700) appends FD 44.
class Bytes
{
public:
    Bytes& U16(int value)
    {
        m_text += static_cast<char>((value >> 8) & 0xFF);
        m_text += static_cast<char>(value & 0xFF);
        return *this;
    }
    Bytes& U32(std::uint32_t value)
    {
        U16(static_cast<int>(value >> 16));
        return U16(static_cast<int>(value & 0xFFFF));
    }
    Bytes& Zeros(std::size_t count)
    {
        m_text.append(count, '\0');
        return *this;
    }
    std::string& Text() { return m_text; }

private:
    std::string m_text;
};

// The TrueType table checksum: big-endian 32-bit words added with wraparound. A short last word
// counts as if filled with zeros, so a table gives the same sum before and after its padding.
std::uint32_t Checksum(const std::string& data)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4)
    {
        std::uint32_t word = 0;
        for (std::size_t j = 0; j < 4; ++j)
        {
            word = word << 8 |
                   (i + j < data.size() ? static_cast<unsigned char>(data[i + j]) : 0U);
        }
        sum += word;
    }
    return sum;
}

// The empty glyphs' widths: glyph 1 is kGlyphlessWidth wide, glyph 1 + i the i-th
// of these.
constexpr int kClassWidths[] = {250, 333, 556, 667, 722, 778, 889};

// The width class (an index into kClassWidths, or - for kGlyphlessWidth) of each
// printable ASCII character, from the space on: near the widths of common sans and
// serif faces.
constexpr char kAsciiClasses[] =
    //  !"#$%&'()*+,-./0123456789:;<=>?
    "00122630111201002222222222002222"
    // @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_
    "6334433540-326453543343633300022"
    // `abcdefghijklmnopqrstuvwxyz{|}~
    "122-2202200-0622221-12-4---1012";

// Glyph 0 is .notdef and glyph 1 the default, so class digit d stands for glyph 2 + d. 'A' has
// class 3, hence glyph 5 and width 667; 'J' is marked '-' and gets glyph 1, as does every code
// outside printable ASCII.
int GlyphOf(unsigned code)
{
    if (code >= 0x20 && code <= 0x7E)
    {
        const char cls = kAsciiClasses[code - 0x20];
        if (cls >= '0' && cls <= '6')
        {
            return 2 + (cls - '0');
        }
    }
    return 1;
}

} // namespace

int GlyphlessAdvance(unsigned code)
{
    const int glyph = GlyphOf(code);
    return glyph == 1 ? kGlyphlessWidth : kClassWidths[glyph - 2];
}

// The value of a CID font's W array: one run of 95 widths that starts at code 32. Codes outside it
// are not listed and so fall to the font's default width.
std::string GlyphlessWidths()
{
    std::string widths = "[32 [";
    for (unsigned code = 0x20; code <= 0x7E; ++code)
    {
        widths += (code == 0x20 ? "" : " ") + std::to_string(GlyphlessAdvance(code));
    }
    return widths + "]]";
}

std::string GlyphlessTrueType()
{
    constexpr int kEm = 1000;
    // .notdef is a plain box (never shown: no code maps to it); glyph 1 is empty.
    Bytes glyf;
    // The points run (50,0), (50,700), (450,700), (450,0). The flag byte 1 marks a point on the
    // curve whose deltas are full 16-bit values, so the glyph takes 34 bytes.
    glyf.U16(1).U16(50).U16(0).U16(450).U16(700); // one contour and its box
    glyf.U16(3).U16(0);                          // last point, no instructions
    glyf.Text().append(4, '\x01');               // four points on the curve
    glyf.U16(50).U16(0).U16(400).U16(0);         // x as deltas
    glyf.U16(0).U16(700).U16(0).U16(-700);       // y as deltas
    const int notdefLength = static_cast<int>(glyf.Text().size());

    Bytes head;
    // The third U32 is the whole file's checksum adjustment, at byte 8 of this table. It must stay
    // zero until the end, because the checksums are defined with it zero.
    head.U32(0x00010000).U32(0x00010000).U32(0).U32(0x5F0F3CF5).U16(0x000B).U16(kEm);
    head.Zeros(16); // created, modified
    head.U16(0).U16(kGlyphlessDescent).U16(kGlyphlessWidth).U16(kGlyphlessAscent);
    head.U16(0).U16(8).U16(2).U16(0).U16(0); // style, smallest size, hint, short loca

    // .notdef, the empty glyph of the default width, then those of the others.
    std::vector<int> advances = {kGlyphlessWidth, kGlyphlessWidth};
    // The order must match GlyphOf: class 0 lands at index 2. With seven classes this makes nine
    // glyphs.
    advances.insert(advances.end(), std::begin(kClassWidths), std::end(kClassWidths));
    const int glyphs = static_cast<int>(advances.size());
    const int widest = *std::max_element(advances.begin(), advances.end());

    Bytes hhea;
    hhea.U32(0x00010000).U16(kGlyphlessAscent).U16(kGlyphlessDescent).U16(0);
    hhea.U16(widest).U16(0).U16(0).U16(kGlyphlessWidth).U16(1).U16(0).U16(0);
    hhea.Zeros(8).U16(0).U16(glyphs);

    Bytes maxp;
    maxp.U32(0x00010000).U16(glyphs).U16(4).U16(1).U16(0).U16(0).U16(2).Zeros(16);

    Bytes hmtx;
    for (int advance : advances)
    {
        hmtx.U16(advance).U16(0);
    }

    // Every glyph but .notdef is empty: no outline data.
    Bytes loca;
    // Short offsets count in units of two bytes, so the outline data must have an even length. The
    // table holds one entry more than there are glyphs: 0, then 17 nine times, and a glyph whose
    // start equals its end is empty.
    loca.U16(0);
    for (int glyph = 0; glyph < glyphs; ++glyph)
    {
        loca.U16(notdefLength / 2);
    }

    // A Windows Unicode table that maps nothing: the document's codes reach glyph 1
    // through the CIDToGIDMap.
    Bytes cmap;
    cmap.U16(0).U16(1).U16(3).U16(1).U32(12);
    cmap.U16(4).U16(24).U16(0).U16(2).U16(2).U16(0).U16(0);
    // The closing segment that format 4 demands: code FFFF plus delta 1 wraps to glyph 0.
    cmap.U16(0xFFFF).U16(0).U16(0xFFFF).U16(1).U16(0);

    Bytes name;
    name.U16(0).U16(0).U16(6);

    Bytes post;
    post.U32(0x00030000).U32(0).U16(-100).U16(50).U32(0).Zeros(16);

    // Kept in ascending order of tag, as the table directory requires.
    std::vector<std::pair<const char*, std::string>> tables = {
        {"cmap", cmap.Text()}, {"glyf", glyf.Text()}, {"head", head.Text()},
        {"hhea", hhea.Text()}, {"hmtx", hmtx.Text()}, {"loca", loca.Text()},
        {"maxp", maxp.Text()}, {"name", name.Text()}, {"post", post.Text()}};
    const int count = static_cast<int>(tables.size());
    int power = 1, selector = 0;
    // Finds the largest power of two not above the count, for the directory's search fields: 9
    // tables give power 8 and selector 3, so a search range of 128 and a remainder of 16.
    while (power * 2 <= count)
    {
        power *= 2;
        ++selector;
    }
    Bytes font;
    font.U32(0x00010000).U16(count).U16(power * 16).U16(selector).U16(count * 16 - power * 16);
    // Table data starts right after the 12-byte header and the 16-byte directory entries, at byte
    // 156 for nine tables.
    std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(count);
    std::size_t headAt = 0;
    std::string data;
    for (auto& [tag, bytes] : tables)
    {
        font.Text().append(tag, 4);
        font.U32(Checksum(bytes)).U32(offset).U32(static_cast<std::uint32_t>(bytes.size()));
        if (std::string(tag) == "head")
        {
            headAt = offset;
        }
        std::string padded = bytes;
        // Each table starts on a four-byte boundary, while its directory entry keeps the unpadded
        // length. The 34 bytes of glyf get two zeros; the outer remainder adds none to a table
        // that already fits.
        padded.append((4 - padded.size() % 4) % 4, '\0');
        data += padded;
        offset += static_cast<std::uint32_t>(padded.size());
    }
    std::string whole = font.Text() + data;
    // Once written into the zero field, this brings the sum of the whole file to B1B0AFBA, the
    // constant TrueType prescribes. The field is aligned to four bytes, so it counts as one word
    // of that sum.
    const std::uint32_t adjustment = 0xB1B0AFBAU - Checksum(whole);
    for (int i = 0; i < 4; ++i)
    {
        whole[headAt + 8 + static_cast<std::size_t>(i)] =
            static_cast<char>((adjustment >> (24 - 8 * i)) & 0xFF);
    }
    return whole;
}

// Two bytes per code, high byte first, 131072 in all: the entry for 'A' (0x41) is at bytes 130 and
// 131 and holds 0 and 5.
std::string GlyphlessCidToGid()
{
    std::string map;
    map.reserve(2 * 65536);
    for (unsigned cid = 0; cid < 65536; ++cid)
    {
        const int glyph = GlyphOf(cid);
        map += static_cast<char>(glyph >> 8);
        map += static_cast<char>(glyph & 0xFF);
    }
    return map;
}

std::string GlyphlessToUnicode(const std::vector<bool>& used)
{
    // Runs of consecutive codes, none crossing its first byte as a range may not.
    std::vector<std::pair<unsigned, unsigned>> runs;
    for (unsigned code = 0; code < used.size() && code <= 0xFFFF; ++code)
    {
        if (!used[code])
        {
            continue;
        }
        // Codes 41 to 43 form one run, but 00FF and 0100 fall into two, since a range may vary
        // only in its last byte.
        if (!runs.empty() && runs.back().second + 1 == code && (code & 0xFF) != 0)
        {
            runs.back().second = code;
        }
        else
        {
            runs.emplace_back(code, code);
        }
    }
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap block may hold at most 100 ranges, so 250 runs are written as blocks of 100, 100 and
    // 50. With no code used, no block is written.
    for (std::size_t at = 0; at < runs.size(); at += 100)
    {
        const std::size_t n = std::min<std::size_t>(100, runs.size() - at);
        cmap += std::to_string(n) + " beginbfrange\n";
        for (std::size_t i = at; i < at + n; ++i)
        {
            char line[32];
            // Each code is its own Unicode value, so a run's target starts at its first code:
            // <0041> <0043> <0041>.
            std::snprintf(line, sizeof line, "<%04X> <%04X> <%04X>\n", runs[i].first,
                          runs[i].second, runs[i].first);
            cmap += line;
        }
        cmap += "endbfrange\n";
    }
    return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

std::string GlyphlessCodes(std::string_view utf8)
{
    std::string codes;
    // The loop has no step of its own: NextCodePoint moves `at` past what it read.
    for (std::size_t at = 0; at < utf8.size();)
    {
        char32_t code = NextCodePoint(utf8, at);
        // A code has two bytes, so a character beyond FFFF cannot be written and becomes the
        // replacement character: U+1F600 gives FF FD, while 'A' gives 00 41.
        if (code > 0xFFFF)
        {
            code = U'\uFFFD';
        }
        codes += static_cast<char>(code >> 8);
        codes += static_cast<char>(code & 0xFF);
    }
    return codes;
}

} // namespace pdflib
