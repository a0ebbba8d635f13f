// The Group 4 decoder against libtiff: what libtiff codes, it reads back to the same
// pixels; and whatever data it takes, libtiff reads without a complaint and to the same
// pixels, so that a page it passes could never be one libtiff refuses.
#include "platform/pdflib/Group4Differential.h"

#include "support/FileText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

using testing_g4::Pixels;
using testing_g4::Rows;

// A number below `n`.
std::uint32_t Below(std::mt19937& random, std::uint32_t n)
{
    return static_cast<std::uint32_t>(random() % n);
}

// Rows of runs of every length the codes know (0 to 63, the multiples of 64 up to 2560
// and beyond): some drawn afresh (coded by runs), some the row above shifted a little
// (coded by the vertical and pass modes).
Rows MakeRows(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::size_t bytes = (width + 7) / 8;
    Rows rows;
    std::vector<std::uint32_t> changes;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        if (y == 0 || Below(random, 3) == 0)
        {
            changes.clear();
            std::uint32_t at = Below(random, 2) == 0 ? 0 : Below(random, 80);
            while (at < width)
            {
                changes.push_back(at);
                const std::uint32_t kind = Below(random, 8);
                const std::uint32_t run = kind < 5 ? 1 + Below(random, 63) : kind < 7 ? 1 + Below(random, 1800) : 1700 + Below(random, 1200);
                at += run;
            }
        }
        else
        {
            for (std::uint32_t& change : changes)
            {
                const int shift = static_cast<int>(Below(random, 7)) - 3;
                change = static_cast<std::uint32_t>(std::max(0, static_cast<int>(change) + shift));
            }
            std::vector<std::uint32_t> kept;
            for (std::uint32_t change : changes)
            {
                if (change < width && (kept.empty() || change > kept.back()))
                {
                    kept.push_back(change);
                }
            }
            changes = kept;
        }
        std::vector<std::uint8_t> row(bytes, 0);
        bool black = false;
        std::size_t next = 0;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            while (next < changes.size() && changes[next] == x)
            {
                black = !black;
                ++next;
            }
            if (black)
            {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class Group4DecoderTest : public ::testing::Test
{
protected:
    // The rows as libtiff codes them in Group 4: the strip's data.
    std::vector<unsigned char> Encode(const Rows& rows, std::uint32_t width)
    {
        const std::string path = m_folder / "page.tif";
        const auto height = static_cast<std::uint32_t>(rows.size());
        TIFF* t = testing_g4::CreateGroup4(path, width, height);
        EXPECT_NE(t, nullptr);
        for (std::uint32_t y = 0; y < height; ++y)
        {
            std::vector<std::uint8_t> row = rows[y];
            EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        TIFFClose(t);
        t = TIFFOpen(path.c_str(), "r");
        std::vector<unsigned char> data(static_cast<std::size_t>(TIFFRawStripSize(t, 0)));
        EXPECT_EQ(TIFFReadRawStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())),
                  static_cast<tmsize_t>(data.size()));
        TIFFClose(t);
        return data;
    }

private:
    testsupport::TempFolder m_folder;
};

TEST_F(Group4DecoderTest, ReadsWhatLibTiffCodesToTheSamePixels)
{
    const struct
    {
        std::uint32_t width, height, seed;
    } pages[] = {{1, 5, 1}, {7, 40, 2}, {64, 64, 3}, {2550, 300, 4}, {3000, 400, 5}, {6000, 60, 6}};
    for (const auto& page : pages)
    {
        SCOPED_TRACE(std::to_string(page.width) + " x " + std::to_string(page.height));
        const Rows rows = MakeRows(page.width, page.height, page.seed);
        const std::vector<unsigned char> data = Encode(rows, page.width);
        Pixels pixels(page.width);
        ASSERT_TRUE(pdflib::DecodeGroup4(data.data(), data.size(), page.width, page.height, &pixels));
        EXPECT_TRUE(pixels.rows == rows);
        EXPECT_TRUE(pdflib::DecodeGroup4(data.data(), data.size(), page.width, page.height));
    }
    // Narrow stripes straight down, every fourth row a pixel to the right: hundreds of
    // vertical codes of no offset in a row, more than the decoder's bits at hand, then
    // codes of other modes.
    const std::uint32_t width = 1000;
    Rows stripes(50, std::vector<std::uint8_t>(width / 8, 0xCC));
    stripes[0].assign(width / 8, 0x00);
    for (std::size_t y = 3; y < stripes.size(); y += 4)
    {
        stripes[y].assign(width / 8, 0x66);
    }
    const std::vector<unsigned char> data = Encode(stripes, width);
    Pixels pixels(width);
    ASSERT_TRUE(pdflib::DecodeGroup4(data.data(), data.size(), width, 50, &pixels));
    EXPECT_TRUE(pixels.rows == stripes);
}

TEST_F(Group4DecoderTest, RefusesDataThatDoesNotHoldThePage)
{
    const Rows rows = MakeRows(500, 80, 7);
    const std::vector<unsigned char> data = Encode(rows, 500);
    const std::vector<unsigned char> half(data.begin(), data.begin() + static_cast<long>(data.size() / 2));
    const std::vector<unsigned char> zeros(data.size(), 0);
    // A pass over a white row to its end (0001): no coder writes it, and libtiff reads
    // past its own row for it.
    const std::vector<unsigned char> passToTheEnd{0x10, 0x00};
    const struct
    {
        const char* name;
        const std::vector<unsigned char>& data;
        std::uint32_t width, height;
    } cases[] = {
        {"cut in half", half, 500, 80},
        {"nothing but zeros", zeros, 500, 80},
        {"rows of another width", data, 499, 80},
        {"more rows than it holds", data, 500, 200},
        {"no width", data, 0, 80},
        {"a pass to the row's end", passToTheEnd, 8, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pdflib::DecodeGroup4(c.data.data(), c.data.size(), c.width, c.height));
    }
    EXPECT_TRUE(pdflib::DecodeGroup4(data.data(), data.size(), 500, 79)) << "what follows the last row is not read";
}

// Random damage: whatever the decoder still takes, libtiff reads whole and alike.
TEST_F(Group4DecoderTest, TakesDamagedDataOnlyWhereLibTiffReadsItAlike)
{
    const std::uint32_t width = 300, height = 60;
    const std::vector<unsigned char> sound = Encode(MakeRows(width, height, 8), width);
    std::mt19937 random(9);
    int taken = 0, refused = 0;
    for (int round = 0; round < 400; ++round)
    {
        std::vector<unsigned char> data = sound;
        const int flips = 1 + static_cast<int>(Below(random, 3));
        for (int i = 0; i < flips; ++i)
        {
            data[random() % data.size()] ^= static_cast<unsigned char>(1U << (Below(random, 8)));
        }
        Pixels pixels(width);
        if (!pdflib::DecodeGroup4(data.data(), data.size(), width, height, &pixels))
        {
            ++refused;
            continue;
        }
        ++taken;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::optional<Rows> theirs = testing_g4::LibTiffRows(data.data(), data.size(), width, height);
        ASSERT_TRUE(theirs.has_value()) << "libtiff complains of data the decoder took";
        EXPECT_TRUE(*theirs == pixels.rows);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0) << "some damage leaves a page that still decodes";
}

// Every input the fuzzer kept (fuzz/corpus/group4) stays a case of the ordinary run.
TEST(Group4DecoderCorpus, EverySeedAgreesWithLibTiff)
{
    const std::filesystem::path folder =
        std::filesystem::path(LEDGERLY_SOURCE_DIR) / "fuzz" / "corpus" / "group4";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = testsupport::ReadFile(entry.path());
        EXPECT_EQ(testing_g4::Disagreement(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

} // namespace
