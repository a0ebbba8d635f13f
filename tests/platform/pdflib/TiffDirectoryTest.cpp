// The library's own TIFF directory reader against libtiff: for every file it takes,
// the page must be planned exactly as libtiff's reading plans it; the rest it leaves.
#include "PlanText.h"
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/TiffDirectory.h"
#include "support/TempFolder.h"
#include "TiffFiles.h"
#include "TiffKinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace
{


int EnvNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

class TiffDirectoryTest : public testing::Test
{
protected:
    std::string Path(const std::string& name) const { return m_folder / name; }

    // The page as the library plans it, and as it would with libtiff reading it.
    std::pair<std::string, std::string> Plans(const std::string& path) const
    {
        const std::optional<pdflib::ImageFile> file = pdflib::ImageFile::Open(path);
        if (!file)
        {
            return {"unopened", "unopened"};
        }
        return {testing_pdf::PlanText(pdflib::LoadTiff(*file)),
                testing_pdf::PlanText(pdflib::LoadTiffThroughLibTiff(*file))};
    }

    bool ReadsItself(const std::string& path) const
    {
        const std::optional<pdflib::ImageFile> file = pdflib::ImageFile::Open(path);
        return file && pdflib::ReadTiffDirectory(*file).has_value();
    }

    testsupport::TempFolder m_folder{"tiffdir"};
};

// Each kind in both byte orders: the library reads the plain ones itself, libtiff the
// others, and either way the page is planned as libtiff plans it.
TEST_F(TiffDirectoryTest, EveryKindIsPlannedAsLibtiffPlansIt)
{
    for (const testing_tiff::Kind& kind : testing_tiff::Kinds())
    {
        for (const bool bigEndian : {false, true})
        {
            SCOPED_TRACE(std::string(kind.name) + (bigEndian ? ", big-endian" : ""));
            const std::string path = Path("page.tif");
            ASSERT_TRUE(testing_tiff::Write(path, kind.layout, bigEndian ? "wb" : "wl"));
            EXPECT_EQ(ReadsItself(path), kind.ownReader);
            const auto [ours, libtiffs] = Plans(path);
            EXPECT_EQ(ours, libtiffs);
            EXPECT_NE(ours, "refused");
        }
    }
}

// Files damaged in their header or directory, as a fuzzer would: whatever the reader
// takes, libtiff must read the same way.
TEST_F(TiffDirectoryTest, DamagedDirectoriesAreReadAsLibtiffReadsThem)
{
    std::vector<testing_tiff::Layout> seeds;
    for (const testing_tiff::Kind& kind : testing_tiff::Kinds())
    {
        if (kind.ownReader && kind.passedThrough)
        {
            seeds.push_back(kind.layout);
        }
    }
    // LEDGERLY_TIFF_ROUNDS and LEDGERLY_TIFF_SEED search further by hand.
    const int kRounds = EnvNumber("LEDGERLY_TIFF_ROUNDS", 300);
    std::mt19937 random(static_cast<std::mt19937::result_type>(EnvNumber("LEDGERLY_TIFF_SEED", 20261222)));
    int taken = 0;
    int rounds = 0;
    for (std::size_t s = 0; s < seeds.size(); ++s)
    {
        const std::string seed = Path("seed.tif");
        ASSERT_TRUE(testing_tiff::Write(seed, seeds[s], s % 2 == 0 ? "wl" : "wb"));
        const std::string original = testing_tiff::ReadFile(seed);
        // libtiff writes the directory after the image data.
        const bool little = original[0] == 'I';
        std::size_t directory = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto byte = static_cast<unsigned char>(original[4 + (little ? 3 - i : i)]);
            directory = directory << 8 | byte;
        }
        ASSERT_LT(directory, original.size());
        for (int round = 0; round < kRounds; ++round, ++rounds)
        {
            std::string bytes = original;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c)
            {
                const std::size_t span = 8 + (bytes.size() - directory);
                std::size_t at = random() % span;
                at = at < 8 ? at : directory + (at - 8);
                // Small values (counts, types, tags), edges or any byte.
                static const unsigned char picks[] = {0, 1, 2, 3, 4, 5, 7, 8, 0x7F, 0x80, 0xFF};
                bytes[at] = static_cast<char>(random() % 2 == 0 ? picks[random() % std::size(picks)]
                                                                : random() % 256);
            }
            const std::string path = Path("damaged.tif");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            taken += ReadsItself(path) ? 1 : 0;
            const auto [ours, libtiffs] = Plans(path);
            EXPECT_EQ(ours, libtiffs) << "seed file " << s << ", round " << round;
        }
    }
    // Most damage is to values the reader does not need: it must still take those.
    EXPECT_GT(taken, rounds / 4);
}

} // namespace
