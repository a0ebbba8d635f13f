// The manager's parts that need no window: snapping to the device's constraints, what
// a device's option values offer, the packed bitmaps, the fault words and the
// configuration file.
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/image/BitmapInfo.h"
#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/ManagerConfig.h"
#include "platform/twain/dsm/PackedDib.h"
#include "platform/twain/dsm/ScanSettings.h"

#include <sane/sane.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

using dsm::OptionConstraint;

// Runs the manager's window-free functions on small hand-made inputs and compares the results with
// values worked out by hand. Range and Words build the constraints that Snap and
// ResolutionsOffered are tried on. The bitmap tests feed rows to a DibWriter, take the finished
// block with Release, copy it apart with Read and free the block themselves. The ConfigFile
// fixture points XDG_CONFIG_HOME at a folder of its own before each of its tests, because the path
// of the configuration file follows that variable. The last test loads the built module into this
// very program and expects a refusal.
OptionConstraint Range(double min, double max, double quant)
{
    OptionConstraint c;
    c.kind = OptionConstraint::Kind::Range;
    c.min = min;
    c.max = max;
    c.quant = quant;
    return c;
}

// The words keep the order they are given in, so a test can pass an unsorted list and see whether
// the function under test sorts it.
OptionConstraint Words(std::vector<double> words)
{
    OptionConstraint c;
    c.kind = OptionConstraint::Kind::WordList;
    c.words = std::move(words);
    return c;
}

TEST(Snap, KeepsValuesInsideTheDevicesConstraint)
{
    struct Case
    {
        const char* what;
        OptionConstraint constraint;
        double asked;
        double expected;
    };
    // Steps count from the minimum: 310 is (310 - 50) / 25 = 10.4 steps, so 10 steps and 300; 9 is
    // (9 - 4) / 2 = 2.5 steps, and the half goes up to 3 steps and 10. 215.9 would round to 108
    // steps, which is 216 and past the maximum, so it falls back one step to 214. Among words the
    // smaller distance wins: 200 is 50 from 150 but 100 from 300.
    const Case cases[] = {
        {"inside a range without steps", Range(50, 1200, 0), 333, 333},
        {"below the range", Range(50, 1200, 0), 10, 50},
        {"above the range", Range(50, 1200, 0), 4800, 1200},
        {"rounded to the step from the minimum", Range(50, 1200, 25), 310, 300},
        {"a step that starts off zero", Range(4, 192, 2), 9, 10},
        {"rounding up would pass the maximum", Range(0, 215.9, 2), 215.9, 214},
        {"nearest word", Words({75, 150, 300, 600}), 200, 150},
        {"nearest word above", Words({75, 150, 300, 600}), 500, 600},
        {"no constraint", OptionConstraint{}, 123.5, 123.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(dsm::Snap(c.constraint, c.asked), c.expected);
    }
}

TEST(Offer, ResolutionsAreCommonValuesTheDeviceAccepts)
{
    EXPECT_EQ(dsm::ResolutionsOffered(Range(1, 1200, 1)),
              (std::vector<int>{75, 100, 150, 200, 300, 400, 600, 1200}));
    // A step of 0 means that any value in the range will do, so just the limits cut the list: 75
    // is below 100, and 1200 is above 600.
    EXPECT_EQ(dsm::ResolutionsOffered(Range(100, 600, 0)), (std::vector<int>{100, 150, 200, 300, 400, 600}));
    // Steps of 7 from 50: every offered value is one the device takes as it is.
    for (int dpi : dsm::ResolutionsOffered(Range(50, 700, 7)))
    {
        // The remainder is taken from the minimum, not from zero. Of the values in the first list,
        // 400 fits, as 400 - 50 = 350 = 50 * 7, while 300 leaves a remainder of 5.
        EXPECT_EQ((dpi - 50) % 7, 0) << dpi;
    }
    // The device lists 600 first; the offer comes out in ascending order.
    EXPECT_EQ(dsm::ResolutionsOffered(Words({600, 150, 300})), (std::vector<int>{150, 300, 600}));
    // A device whose range misses every common value still offers one.
    EXPECT_EQ(dsm::ResolutionsOffered(Range(1300, 2400, 100)), (std::vector<int>{1300}));
}

TEST(Offer, ModesFromTheDevicesModeNames)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> modes;
        std::vector<double> depths;
        // Each entry pairs the mode shown to the person with the device's own mode name and the
        // bit depth to set with it. Depth 0 goes with a device that lists no depths.
        std::vector<std::pair<dsm::ColourMode, std::pair<std::string, int>>> expected;
    };
    using M = dsm::ColourMode;
    // One device mode can yield two offers: "Gray" with depths 1, 8 and 16 gives line art at 1 and
    // gray at 8. Depth 16 adds no offer of its own, and colour with 8 and 16 is offered once, at
    // 8.
    const Case cases[] = {
        {"SANE's test backend: line art is gray at depth 1", {"Gray", "Color"}, {1, 8, 16},
         {{M::LineArt, {"Gray", 1}}, {M::Gray, {"Gray", 8}}, {M::Colour, {"Color", 8}}}},
        {"a device with its own line-art mode", {"Lineart", "Gray", "Color"}, {},
         {{M::LineArt, {"Lineart", 0}}, {M::Gray, {"Gray", 0}}, {M::Colour, {"Color", 0}}}},
        {"binary and grayscale names", {"Binary", "Grayscale"}, {}, {{M::LineArt, {"Binary", 0}}, {M::Gray, {"Grayscale", 0}}}},
        {"colour only", {"Color"}, {8, 16}, {{M::Colour, {"Color", 8}}}},
        {"no mode option", {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto modes = dsm::ModesOffered(c.modes, c.depths);
        // This has to stop the test on a mismatch, because the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(modes.size(), c.expected.size());
        for (std::size_t i = 0; i < modes.size(); ++i)
        {
            EXPECT_EQ(modes[i].mode, c.expected[i].first);
            EXPECT_EQ(modes[i].saneMode, c.expected[i].second.first);
            EXPECT_EQ(modes[i].depth, c.expected[i].second.second);
        }
    }
}

TEST(Offer, PaperSourcesAndAreas)
{
    // Four names give three offers, since the transparency unit is neither glass nor feeder. The
    // kind is read from the wording, while saneSource keeps the device's exact spelling.
    const auto sources = dsm::SourcesOffered({"Flatbed", "ADF Front", "ADF Duplex", "Transparency Unit"});
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].saneSource, "Flatbed");
    EXPECT_EQ(sources[1].source, dsm::PaperSource::Feeder);
    EXPECT_EQ(sources[1].saneSource, "ADF Front");
    EXPECT_EQ(sources[2].source, dsm::PaperSource::Duplex);
    EXPECT_EQ(dsm::SourcesOffered({"Automatic Document Feeder"}).at(0).source, dsm::PaperSource::Feeder);

    using A = dsm::ScanArea;
    EXPECT_EQ(dsm::AreasOffered(215.9, 355.6), (std::vector<A>{A::A4, A::Letter, A::Legal, A::Maximum}));
    // Width and height are in millimetres. Letter is 215.9 by 279.4 and fits here; Legal needs a
    // height of 355.6 and drops out.
    EXPECT_EQ(dsm::AreasOffered(216, 297), (std::vector<A>{A::A4, A::Letter, A::Maximum}));
    // A glass a hair smaller than the sheet is still sold (and used) as A4.
    EXPECT_EQ(dsm::AreasOffered(209.5, 296.5), (std::vector<A>{A::A4, A::Maximum}));
    // No named sheet fits on 200 by 200, so the whole glass is the one choice left.
    EXPECT_EQ(dsm::AreasOffered(200, 200), (std::vector<A>{A::Maximum}));
}

// Holds copies of the three parts of a packed bitmap, so it stays valid after the global block is
// freed.
struct Header
{
    BITMAPINFOHEADER info;
    std::vector<RGBQUAD> palette;
    std::vector<std::uint8_t> bits;
};

// Takes a packed bitmap apart: header, then biClrUsed palette entries, then the rows up to the end
// of the block. It does not free the block; that stays with the caller.
Header Read(HGLOBAL dib)
{
    Header h{};
    const auto* block = static_cast<const std::uint8_t*>(GlobalLock(dib));
    std::memcpy(&h.info, block, sizeof h.info);
    h.palette.resize(h.info.biClrUsed);
    // A 24-bit bitmap has no palette, and its rows then start right behind the header.
    if (!h.palette.empty())
    {
        std::memcpy(h.palette.data(), block + sizeof h.info, h.palette.size() * sizeof(RGBQUAD));
    }
    const std::size_t offset = sizeof h.info + h.palette.size() * sizeof(RGBQUAD);
    // Everything up to GlobalSize counts as rows, so a check of bits.size() also notices a block
    // that is larger than its rows need.
    h.bits.assign(block + offset, block + GlobalSize(dib));
    GlobalUnlock(dib);
    return h;
}

TEST(PackedDib, LineArtRowsRunBottomUpWithZeroBitsBlack)
{
    // 10 pixels wide: two bytes of samples, padded to 4 bytes per row.
    dsm::DibWriter writer(dsm::PixelKind::LineArt, 10, 2, 300, 300);
    ASSERT_TRUE(writer.Ok());
    const std::uint8_t top[] = {0xF0, 0xFF};    // scanner: 1 = black; last 6 bits beyond the width
    const std::uint8_t bottom[] = {0x00, 0x40}; // pixel 9 black
    writer.PutRow(0, top);
    writer.PutRow(1, bottom);
    HGLOBAL dib = writer.Release();
    const Header h = Read(dib);
    EXPECT_EQ(h.info.biBitCount, 1);
    EXPECT_EQ(h.info.biHeight, 2);
    // Pixels per metre: 300 / 0.0254 = 11811.02, rounded to 11811.
    EXPECT_EQ(h.info.biXPelsPerMeter, 11811);
    ASSERT_EQ(h.palette.size(), 2u);
    EXPECT_EQ(h.palette[0].rgbRed, 0);
    EXPECT_EQ(h.palette[1].rgbRed, 255);
    // Two rows of 4 bytes: 10 pixels take 2 bytes, and each row is padded to a multiple of 4.
    ASSERT_EQ(h.bits.size(), 8u);
    // First stored row is the bottom one: all white except pixel 9; padding bits zero.
    EXPECT_EQ(h.bits[0], 0xFF);
    // The scanner's 0x40 inverted is 0xBF; keeping just the two bits of pixels 8 and 9 leaves
    // 0x80, so pixel 8 is white and pixel 9 black.
    EXPECT_EQ(h.bits[1], 0x80);
    EXPECT_EQ(h.bits[2], 0);
    // The top row is stored second: 0xF0 inverted gives 0x0F.
    EXPECT_EQ(h.bits[4], 0x0F);
    EXPECT_EQ(h.bits[5], 0x00);
    GlobalFree(dib);
}

TEST(PackedDib, GrayAndColourRows)
{
    dsm::DibWriter gray(dsm::PixelKind::Gray, 3, 1, 150, 150);
    const std::uint8_t levels[] = {0, 128, 255};
    gray.PutRow(0, levels);
    HGLOBAL g = gray.Release();
    const Header gh = Read(g);
    EXPECT_EQ(gh.info.biBitCount, 8);
    EXPECT_EQ(gh.palette.size(), 256u);
    EXPECT_EQ(gh.palette[128].rgbGreen, 128);
    // Three one-byte pixels and one zero byte of padding; the gray levels go in unchanged because
    // palette entry n is the gray level n.
    EXPECT_EQ((std::vector<std::uint8_t>(gh.bits.begin(), gh.bits.begin() + 4)), (std::vector<std::uint8_t>{0, 128, 255, 0}));
    GlobalFree(g);

    dsm::DibWriter colour(dsm::PixelKind::Colour, 2, 1, 600, 600);
    const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60};
    colour.PutRow(0, rgb);
    HGLOBAL c = colour.Release();
    const Header ch = Read(c);
    EXPECT_EQ(ch.info.biBitCount, 24);
    EXPECT_EQ(ch.info.biClrUsed, 0u);
    // Two pixels of 3 bytes make 6, padded to 8.
    EXPECT_EQ(ch.info.biSizeImage, 8u);
    // The scanner delivers red, green, blue; the bitmap stores blue, green, red, so 10, 20, 30
    // becomes 30, 20, 10.
    EXPECT_EQ((std::vector<std::uint8_t>(ch.bits.begin(), ch.bits.begin() + 6)),
              (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40}));
    GlobalFree(c);
}

TEST(PackedDib, ThumbnailIsTheRightWayUp)
{
    dsm::DibWriter writer(dsm::PixelKind::Gray, 100, 200, 100, 100);
    std::vector<std::uint8_t> black(100, 0);
    std::vector<std::uint8_t> white(100, 255);
    for (int y = 0; y < 200; ++y)
    {
        writer.PutRow(y, y < 100 ? black.data() : white.data());
    }
    HGLOBAL dib = writer.Release();
    const QImage thumbnail = dsm::Thumbnail(dib, 40);
    // The longer side is brought to 40 and the shape is kept: 100 by 200 becomes 20 by 40.
    EXPECT_EQ(thumbnail.size(), QSize(20, 40));
    // Black meets white at thumbnail row 20. Rows 2 and 37 lie well away from it, so blending
    // during scaling cannot touch them.
    EXPECT_EQ(qGray(thumbnail.pixel(10, 2)), 0);
    EXPECT_EQ(qGray(thumbnail.pixel(10, 37)), 255);
    GlobalFree(dib);
}

TEST(Faults, EverySaneStatusBecomesOneFaultWithWordsAndAnAction)
{
    struct Case
    {
        SANE_Status status;
        const char* call;
        dsm::FaultKind kind;
        const char* words;
    };
    using K = dsm::FaultKind;
    // The status alone does not decide the fault: SANE_STATUS_INVAL from sane_open means the
    // device is gone, but from sane_read it is an ordinary failure.
    const Case cases[] = {
        {SANE_STATUS_JAMMED, "sane_read", K::Jammed, "jammed"},
        {SANE_STATUS_COVER_OPEN, "sane_start", K::CoverOpen, "cover is open"},
        {SANE_STATUS_IO_ERROR, "sane_read", K::IoError, "cable and power"},
        {SANE_STATUS_DEVICE_BUSY, "sane_start", K::Busy, "busy"},
        {SANE_STATUS_ACCESS_DENIED, "sane_open", K::AccessDenied, "not allowed"},
        {SANE_STATUS_NO_MEM, "sane_read", K::NoMemory, "lower resolution"},
        {SANE_STATUS_INVAL, "sane_open", K::DeviceGone, "no longer connected"},
        {SANE_STATUS_INVAL, "sane_read", K::Other, "try again"},
        {SANE_STATUS_UNSUPPORTED, "sane_start", K::Unsupported, "another mode"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(sane_strstatus(c.status));
        const dsm::DeviceFault fault = dsm::FaultFromSane(c.status, c.call);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_TRUE(fault.IsFault());
        const std::string text = dsm::FaultText(fault, 0);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        // The words for the person also carry the name of the SANE call that failed.
        EXPECT_NE(text.find(c.call), std::string::npos) << text;
    }
    // Not faults: the end of a frame, a cancel, the end of the feeder.
    EXPECT_FALSE(dsm::FaultFromSane(SANE_STATUS_EOF, "sane_read").IsFault());
    EXPECT_FALSE(dsm::FaultFromSane(SANE_STATUS_CANCELLED, "sane_read").IsFault());
    // An empty feeder has a kind of its own, so a caller can tell it from other endings, yet it
    // produces no text, even after 4 pages.
    EXPECT_EQ(dsm::FaultFromSane(SANE_STATUS_NO_DOCS, "sane_start").kind, K::FeederEmpty);
    EXPECT_EQ(dsm::FaultText(dsm::FaultFromSane(SANE_STATUS_NO_DOCS, "sane_start"), 4), "");
    // The pages before a fault are said to be kept.
    const std::string kept = dsm::FaultText(dsm::FaultFromSane(SANE_STATUS_JAMMED, "sane_read"), 3);
    EXPECT_NE(kept.find("The 3 pages scanned before it are kept."), std::string::npos) << kept;
}

class ConfigFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("ledgerly-dsm-config-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
        // Has to happen before a test asks for the path or saves, or it would work on the real
        // configuration of whoever runs the tests.
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::path m_folder;
};

TEST_F(ConfigFile, KeepsTheLastChoiceInTheXdgConfigFolder)
{
    EXPECT_EQ(dsm::ConfigPath(), (m_folder / "ledgerly" / "twain-dsm.conf").string());
    // No file exists yet; that reads as an empty key, not as an error.
    EXPECT_EQ(dsm::LoadDefaultSourceKey(), "");
    ASSERT_TRUE(dsm::SaveDefaultSourceKey("device:test:1"));
    EXPECT_EQ(dsm::LoadDefaultSourceKey(), "device:test:1");
    ASSERT_TRUE(dsm::SaveDefaultSourceKey("image-files"));
    EXPECT_EQ(dsm::LoadDefaultSourceKey(), "image-files");
    // A successful save leaves no file under the .new name beside the real one.
    EXPECT_FALSE(std::filesystem::exists(dsm::ConfigPath() + ".new"));
    // A key that would break the line format is refused, and the file stays as it was.
    EXPECT_FALSE(dsm::SaveDefaultSourceKey("device:x\ndefault-source=evil"));
    EXPECT_EQ(dsm::LoadDefaultSourceKey(), "image-files");
}

// A file that cannot be put in place (a folder stands under its name) is refused, and
// nothing of the attempt stays beside it.
TEST_F(ConfigFile, ASaveThatCannotBePutInPlaceLeavesNothingBehind)
{
    // With something inside, the folder can be neither replaced by renaming a file over it nor
    // removed as an empty folder.
    std::filesystem::create_directories(dsm::ConfigPath() + "/inside");
    EXPECT_FALSE(dsm::SaveDefaultSourceKey("image-files"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "ledgerly"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"twain-dsm.conf"});
}

TEST_F(ConfigFile, ARelativeXdgFolderIsIgnored)
{
    // Replaces the value from SetUp, so the path is worked out from the environment at the time of
    // the call. Nothing is saved here, as the path now leads into the real home folder.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(dsm::ConfigPath(), std::string(home) + "/.config/ledgerly/twain-dsm.conf");
}

} // namespace

namespace
{

// The module keeps no window or memory table of its own: a program that does not
// export its adapters (no ledgerly_twain_host) cannot load it at all, rather than
// loading it with tables that know none of the program's windows and handles.
TEST(ModuleBinding, AProgramThatIsNoHostCannotLoadTheModule)
{
    void* module = platform::dynlib::Load(std::string(LEDGERLY_BUILD_DIR) + "/libTWAIN_32.so");
    EXPECT_EQ(module, nullptr);
    // A missing library file would also give a null handle; the error text shows that the file was
    // found and failed on its symbols.
    EXPECT_NE(platform::dynlib::LastError().find("undefined symbol"), std::string::npos)
        << platform::dynlib::LastError();
    platform::dynlib::Unload(module);
}

} // namespace
