#include "platform/pdflib/Group4Decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pdflib
{

namespace
{

// A code of the one-dimensional run-length coding: its bits, and the pixels it adds.
struct RunCode
{
    const char* bits;
    std::uint16_t run;
};

// Runs of 0 to 63 pixels end a run; the others (multiples of 64) are followed by more.
constexpr RunCode kWhiteCodes[] = {
    {"00110101", 0},      {"000111", 1},        {"0111", 2},          {"1000", 3},
    {"1011", 4},          {"1100", 5},          {"1110", 6},          {"1111", 7},
    {"10011", 8},         {"10100", 9},         {"00111", 10},        {"01000", 11},
    {"001000", 12},       {"000011", 13},       {"110100", 14},       {"110101", 15},
    {"101010", 16},       {"101011", 17},       {"0100111", 18},      {"0001100", 19},
    {"0001000", 20},      {"0010111", 21},      {"0000011", 22},      {"0000100", 23},
    {"0101000", 24},      {"0101011", 25},      {"0010011", 26},      {"0100100", 27},
    {"0011000", 28},      {"00000010", 29},     {"00000011", 30},     {"00011010", 31},
    {"00011011", 32},     {"00010010", 33},     {"00010011", 34},     {"00010100", 35},
    {"00010101", 36},     {"00010110", 37},     {"00010111", 38},     {"00101000", 39},
    {"00101001", 40},     {"00101010", 41},     {"00101011", 42},     {"00101100", 43},
    {"00101101", 44},     {"00000100", 45},     {"00000101", 46},     {"00001010", 47},
    {"00001011", 48},     {"01010010", 49},     {"01010011", 50},     {"01010100", 51},
    {"01010101", 52},     {"00100100", 53},     {"00100101", 54},     {"01011000", 55},
    {"01011001", 56},     {"01011010", 57},     {"01011011", 58},     {"01001010", 59},
    {"01001011", 60},     {"00110010", 61},     {"00110011", 62},     {"00110100", 63},
    {"11011", 64},        {"10010", 128},       {"010111", 192},      {"0110111", 256},
    {"00110110", 320},    {"00110111", 384},    {"01100100", 448},    {"01100101", 512},
    {"01101000", 576},    {"01100111", 640},    {"011001100", 704},   {"011001101", 768},
    {"011010010", 832},   {"011010011", 896},   {"011010100", 960},   {"011010101", 1024},
    {"011010110", 1088},  {"011010111", 1152},  {"011011000", 1216},  {"011011001", 1280},
    {"011011010", 1344},  {"011011011", 1408},  {"010011000", 1472},  {"010011001", 1536},
    {"010011010", 1600},  {"011000", 1664},     {"010011011", 1728},
};

constexpr RunCode kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},
    {"0000001001100", 768},  {"0000001001101", 832},  {"0000001110010", 896},
    {"0000001110011", 960},  {"0000001110100", 1024}, {"0000001110101", 1088},
    {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472},
    {"0000001011010", 1536}, {"0000001011011", 1600}, {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Runs of 1792 pixels and more, the same for both colours.
constexpr RunCode kLongCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The longest code of either colour; each table is looked up by this many bits.
constexpr int kLookBits = 13;

enum class Kind : std::uint8_t
{
    Invalid,
    Last, // ends the run
    More, // another code follows
};

struct Entry
{
    std::uint16_t run = 0;
    std::uint8_t bits = 0;
    Kind kind = Kind::Invalid;
};

template <int Bits>
struct Table
{
    Entry entries[1 << Bits];

    // Every entry that begins with `bits` means it; a code that is the start of another
    // is a fault in the tables above.
    void Add(const char* bits, std::uint16_t run, Kind kind)
    {
        const auto length = static_cast<int>(std::strlen(bits));
        std::uint32_t value = 0;
        for (int i = 0; i < length; ++i)
        {
            value = value << 1 | (bits[i] == '1' ? 1U : 0U);
        }
        const std::uint32_t first = value << (Bits - length);
        for (std::uint32_t i = 0; i < (1U << (Bits - length)); ++i)
        {
            Entry& entry = entries[first + i];
            if (entry.kind != Kind::Invalid)
            {
                throw std::logic_error(std::string("Group 4 code ") + bits + " is not prefix-free");
            }
            entry = Entry{run, static_cast<std::uint8_t>(length), kind};
        }
    }
};

using RunTable = Table<kLookBits>;

template <std::size_t N>
RunTable MakeRunTable(const RunCode (&codes)[N])
{
    RunTable table;
    for (const RunCode& code : codes)
    {
        table.Add(code.bits, code.run, code.run < 64 ? Kind::Last : Kind::More);
    }
    for (const RunCode& code : kLongCodes)
    {
        table.Add(code.bits, code.run, Kind::More);
    }
    return table;
}

const RunTable& WhiteRuns()
{
    static const RunTable table = MakeRunTable(kWhiteCodes);
    return table;
}

const RunTable& BlackRuns()
{
    static const RunTable table = MakeRunTable(kBlackCodes);
    return table;
}

// The two-dimensional modes; the run of a vertical mode is its offset plus 3.
enum class Mode : std::uint8_t
{
    Pass = 1,
    Horizontal = 2,
    Vertical = 3,
};

constexpr int kModeBits = 7;
using ModeTable = Table<kModeBits>;

const ModeTable& Modes()
{
    static const ModeTable table = []
    {
        ModeTable t;
        const auto add = [&t](const char* bits, Mode mode, int offset)
        { t.Add(bits, static_cast<std::uint16_t>(static_cast<int>(mode) << 8 | (offset + 3)), Kind::Last); };
        add("1", Mode::Vertical, 0);
        add("011", Mode::Vertical, 1);
        add("010", Mode::Vertical, -1);
        add("001", Mode::Horizontal, 0);
        add("0001", Mode::Pass, 0);
        add("000011", Mode::Vertical, 2);
        add("000010", Mode::Vertical, -2);
        add("0000011", Mode::Vertical, 3);
        add("0000010", Mode::Vertical, -3);
        // 0000001 (an extension) and 0000000 (an end of line) are not taken.
        return t;
    }();
    return table;
}

// The data's bits, most significant first, with zeros after its end; `Overrun` tells
// whether any of those were taken.
class BitReader
{
public:
    BitReader(const unsigned char* data, std::size_t size) : m_at(data), m_end(data + size) {}

    // At least 32 bits to look at.
    void Fill()
    {
        if (m_count > 32)
        {
            return;
        }
        if (m_end - m_at >= 8)
        {
            std::uint64_t word;
            std::memcpy(&word, m_at, 8);
            word = __builtin_bswap64(word);
            // The bits past the whole bytes taken are the next bytes' own, in their
            // places: the next fill puts the same bits there again.
            m_acc |= word >> m_count;
            const int bytes = (64 - m_count) >> 3;
            m_at += bytes;
            m_count += bytes * 8;
            return;
        }
        while (m_count <= 56)
        {
            std::uint64_t byte = 0;
            if (m_at < m_end)
            {
                byte = *m_at++;
            }
            else
            {
                m_padding += 8;
            }
            m_acc |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    std::uint32_t Peek(int bits) const { return static_cast<std::uint32_t>(m_acc >> (64 - bits)); }

    void Skip(int bits)
    {
        m_acc = bits < 64 ? m_acc << bits : 0;
        m_count -= bits;
    }

    bool Overrun() const { return m_padding > m_count; }

    // How many of the bits held, from the next on, are ones.
    int LeadingOnes() const
    {
        const int ones = ~m_acc == 0 ? 64 : __builtin_clzll(~m_acc);
        return ones < m_count ? ones : m_count;
    }

private:
    const unsigned char* m_at;
    const unsigned char* m_end;
    std::uint64_t m_acc = 0;
    int m_count = 0;   // bits held, from the top of m_acc
    int m_padding = 0; // zero bits put in after the data's end
};

// One run of the colour `table` codes, or -1 when its codes are not in the table or it
// passes `most` pixels.
long ReadRun(BitReader& bits, const RunTable& table, long most)
{
    long total = 0;
    for (;;)
    {
        bits.Fill();
        const Entry& entry = table.entries[bits.Peek(kLookBits)];
        if (entry.kind == Kind::Invalid)
        {
            return -1;
        }
        bits.Skip(entry.bits);
        total += entry.run;
        if (total > most)
        {
            return -1;
        }
        if (entry.kind == Kind::Last)
        {
            return total;
        }
    }
}

} // namespace

bool DecodeGroup4(const unsigned char* data, std::size_t size, std::uint32_t width,
                  std::uint32_t height, Group4Rows* rows)
{
    // Wider rows than a million pixels (over 80 m at 300 dpi) are left to the caller.
    if (width == 0 || width > (1U << 20))
    {
        return false;
    }
    const RunTable& white = WhiteRuns();
    const RunTable& black = BlackRuns();
    const ModeTable& modes = Modes();
    const long end = width;
    // The row above's changes, then three at the width: a b1 and b2 past the last
    // change are at the row's end. A row has fewer changes than pixels.
    std::vector<std::uint32_t> aboveChanges(std::size_t{width} + 3, width);
    std::vector<std::uint32_t> rowChanges(std::size_t{width} + 3);
    std::uint32_t* above = aboveChanges.data();
    std::uint32_t* row = rowChanges.data();
    std::size_t changes = 0;    // in the row
    std::size_t aboveCount = 0; // in the row above
    BitReader bits(data, size);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        changes = 0;
        long a0 = -1; // before the row's first pixel
        bool blackRun = false;
        std::size_t b = 0; // where b1 was found last
        while (a0 < end)
        {
            // b1: the first change above to the right of a0 into the colour that is not
            // a0's (changes into black are at even places).
            std::size_t k = b > 0 ? b - 1 : 0;
            if ((k & 1) != (blackRun ? 1U : 0U))
            {
                ++k;
            }
            while (static_cast<long>(above[k]) <= a0)
            {
                k += 2;
            }
            b = k;
            bits.Fill();
            // Vertical modes of no offset (a single 1 each) in a row, as an edge that goes
            // straight down codes them: each takes the next change above as it is.
            if (const int same = bits.LeadingOnes(); same > 0)
            {
                // Up to the row above's last change; one more reaches the row's end.
                const std::size_t left = k < aboveCount ? aboveCount - k : 0;
                int taken = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(same), left));
                std::memcpy(row + changes, above + k, static_cast<std::size_t>(taken) * sizeof *row);
                changes += static_cast<std::size_t>(taken);
                if (taken < same)
                {
                    ++taken; // the one that reaches the row's end
                    a0 = end;
                }
                else
                {
                    a0 = above[k + static_cast<std::size_t>(taken) - 1];
                    b = k + static_cast<std::size_t>(taken) - 1;
                }
                bits.Skip(taken);
                blackRun = blackRun != ((taken & 1) != 0);
                continue;
            }
            const long b1 = above[k];
            const long b2 = above[k + 1];
            const Entry& entry = modes.entries[bits.Peek(kModeBits)];
            if (entry.kind == Kind::Invalid)
            {
                return false;
            }
            bits.Skip(entry.bits);
            switch (static_cast<Mode>(entry.run >> 8))
            {
            case Mode::Pass:
                // A pass ends before the next change on this row, so before its end.
                if (b2 >= end)
                {
                    return false;
                }
                a0 = b2;
                break;
            case Mode::Horizontal:
            {
                const long start = a0 < 0 ? 0 : a0;
                const long first = ReadRun(bits, blackRun ? black : white, end);
                const long second = ReadRun(bits, blackRun ? white : black, end);
                // A run of no pixels only at the row's start, or after a run to its end.
                if (first < 0 || second < 0 || (first == 0 && a0 >= 0) ||
                    (second == 0 && start + first != end))
                {
                    return false;
                }
                const long a1 = start + first;
                const long a2 = a1 + second;
                if (a2 > end)
                {
                    return false;
                }
                if (a1 < end)
                {
                    row[changes++] = static_cast<std::uint32_t>(a1);
                }
                if (a2 < end)
                {
                    row[changes++] = static_cast<std::uint32_t>(a2);
                }
                a0 = a2;
                break;
            }
            case Mode::Vertical:
            {
                const long a1 = b1 + (entry.run & 0xFF) - 3;
                if (a1 <= a0 || a1 > end)
                {
                    return false;
                }
                if (a1 < end)
                {
                    row[changes++] = static_cast<std::uint32_t>(a1);
                }
                a0 = a1;
                blackRun = !blackRun;
                break;
            }
            default:
                return false;
            }
        }
        if (bits.Overrun())
        {
            return false;
        }
        if (rows != nullptr && !rows->Row(std::span<const std::uint32_t>(row, changes)))
        {
            return false;
        }
        row[changes] = row[changes + 1] = row[changes + 2] = width;
        std::swap(above, row);
        aboveCount = changes;
    }
    return true;
}

} // namespace pdflib
