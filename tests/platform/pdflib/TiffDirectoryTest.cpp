// The library's own TIFF directory reader against libtiff: for every file it takes,
// the page must be planned exactly as libtiff's reading plans it; the rest it leaves.
#include "PlanText.h"
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/TiffDirectory.h"
#include "support/TempFolder.h"
#include "TiffFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace
{

using testing_tiff::Layout;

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

struct Kind
{
    const char* name;
    Layout layout;
    bool readItself; // the directory, by the library's own reader
};

std::vector<Kind> Kinds()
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
    Layout rgb{.predictor = PREDICTOR_HORIZONTAL, .dpi = 72.5F, .unit = RESUNIT_NONE};
    Layout zip = rgb;
    zip.compression = COMPRESSION_DEFLATE;
    zip.predictor = PREDICTOR_NONE;
    Layout lzw = rgb;
    lzw.compression = COMPRESSION_LZW;
    Layout palette{.samples = 1, .photometric = PHOTOMETRIC_PALETTE};
    Layout palette4 = palette;
    palette4.bits = 4;
    Layout jpeg{.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG};
    Layout jpegGray{
        .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_JPEG};
    Layout none{
        .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_NONE};
    Layout strips = rgb;
    strips.rowsPerStrip = 7;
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
    return {
        {"Group 4, 0 white, 300 dpi", g4, true},
        {"Group 4, 0 black, dots per centimetre", g4Black, true},
        {"gray, Deflate with predictor", gray, true},
        {"RGB, Adobe Deflate with predictor, no unit", rgb, true},
        {"RGB, Deflate", zip, true},
        {"RGB, LZW with predictor", lzw, true},
        {"palette", palette, true},
        {"palette, 4 bits", palette4, true},
        {"JPEG, YCbCr", jpeg, true},
        {"JPEG, gray", jpegGray, true},
        // libtiff's: it may read an uncompressed strip as several.
        {"gray, uncompressed", none, false},
        {"several strips", strips, false},
        {"planar", planar, false},
        {"16 bits", sixteen, true}, // read, and left to libtiff to convert
        {"bottom-up orientation", flipped, false},
        {"reversed fill order", lsb, false},
        {"Group 3", g3, false},
        {"tiled", tiled, false},
    };
}

// Each kind in both byte orders: the library reads the plain ones itself, libtiff the
// others, and either way the page is planned as libtiff plans it.
TEST_F(TiffDirectoryTest, EveryKindIsPlannedAsLibtiffPlansIt)
{
    for (const Kind& kind : Kinds())
    {
        for (const bool bigEndian : {false, true})
        {
            SCOPED_TRACE(std::string(kind.name) + (bigEndian ? ", big-endian" : ""));
            const std::string path = Path("page.tif");
            ASSERT_TRUE(testing_tiff::Write(path, kind.layout, bigEndian ? "wb" : "wl"));
            EXPECT_EQ(ReadsItself(path), kind.readItself);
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
    std::vector<Layout> seeds;
    for (const Kind& kind : Kinds())
    {
        if (kind.readItself && kind.layout.bits != 16)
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
