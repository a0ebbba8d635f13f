// ISO tracks from item trees: names in the ISO, Joliet and Rock Ridge trees, dates,
// descriptor texts, sizes, and the trees the library refuses.
#include "ScopedTimeZone.h"
#include "support/BurnFixture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <map>

namespace fs = std::filesystem;

namespace
{

constexpr std::uint32_t kWrite = NBF_WRITE | NBF_DAO | NBF_DISABLE_ABORT | NBF_DISABLE_EJECT;

class IsoTrackTest : public BurnFixture
{
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        m_device = OpenVirtual();
    }

    // Burns the tree onto the virtual recorder; the image then sits in DiscFile().
    void BurnTree(NeroIsoItem* root, std::uint32_t flags = NCITEF_USE_JOLIET,
                  const NeroIsoTrackArgs* texts = nullptr)
    {
        NeroIsoTrackArgs args = texts ? *texts : NeroIsoTrackArgs{};
        args.root = root;
        if (!args.volumeName)
            args.volumeName = "PROJ";
        args.flags = flags;
        NeroIsoTrack* track = NeroCreateIsoTrackEx(nullptr, &args, NCITEF_USE_STRUCT);
        ASSERT_NE(track, nullptr) << LastError();
        std::filesystem::remove(DiscFile());
        ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
        NeroFreeIsoTrack(track);
    }

    NeroDeviceHandle m_device = nullptr;
};

// The volume name of the image's Joliet descriptor (UCS-2, big-endian), ASCII only.
std::string JolietVolumeId(const fs::path& image)
{
    const std::string bytes = FileBytes(image);
    for (std::size_t block = 16; (block + 1) * 2048 <= bytes.size(); ++block)
    {
        const char* d = bytes.data() + block * 2048;
        if (static_cast<unsigned char>(d[0]) == 255)
            break;
        if (d[0] != 2 || d[88] != 0x25 || d[89] != 0x2F)
            continue;
        std::string name;
        for (int i = 40; i < 72; i += 2)
            name += d[i + 1];
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        return name;
    }
    return {};
}

// What a shell command prints on standard output.
std::string CommandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        output += line;
    pclose(pipe);
    return output;
}

// The lines of a text, sorted.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from))
    {
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Repeat(char c, std::size_t count)
{
    return std::string(count, c);
}

// Long names: the fixed field holds 251 characters, longer names come in the long copy.
// Rock Ridge keeps whole names up to 255 bytes. Joliet shortens the stem and keeps the
// extension: 61 characters and ".pdf" (65 in all), or 100 and ".pdf" with the relaxed
// Joliet flag. ISO 9660 level 3 keeps 27 characters and ".PDF".
TEST_F(IsoTrackTest, LongNamesAreKeptAsEachTreeAllows)
{
    const std::string name251 = Repeat('a', 247) + ".pdf";
    const std::string name252 = Repeat('b', 248) + ".pdf";
    const std::string name300 = Repeat('c', 296) + ".pdf";
    const fs::path source = Source("x.pdf", "long name data");
    NeroIsoItem* root =
        Chain({FileItem(name251, source), FileItem(name252, source), FileItem(name300, source)});
    ASSERT_EQ(root->longFileName, nullptr);
    ASSERT_NE(root->nextItem->longFileName, nullptr);

    for (const std::uint32_t flags : {NCITEF_USE_JOLIET, NCITEF_USE_JOLIET | NCITEF_RELAX_JOLIET})
    {
        SCOPED_TRACE(flags);
        BurnTree(root, flags);
        const std::size_t stem = (flags & NCITEF_RELAX_JOLIET) ? 100 : 61;

        const ImageTree rock = ReadImage(DiscFile(), ImageView::RockRidge);
        EXPECT_EQ(rock.entries.count("/" + name251), 1u);
        EXPECT_EQ(rock.entries.count("/" + name252), 1u);
        EXPECT_EQ(rock.entries.at("/" + name252).content, "long name data");
        // Longer than Rock Ridge's 255 bytes: shortened to 255 bytes, unique by a checksum
        // of the whole name at its end.
        std::size_t shortened = 0;
        for (const auto& [path, entry] : rock.entries)
            if (path.compare(1, 10, Repeat('c', 10)) == 0)
            {
                EXPECT_EQ(path.size() - 1, 255u) << path;
                ++shortened;
            }
        EXPECT_EQ(shortened, 1u);

        // The shortened Rock Ridge name has lost its extension, so the other trees shorten a
        // name without one: 64 Joliet characters, 30 ISO characters.
        const ImageTree jolietTree = ReadImage(DiscFile(), ImageView::Joliet);
        ASSERT_EQ(jolietTree.entries.size(), 3u);
        for (const auto& [path, entry] : jolietTree.entries)
        {
            EXPECT_EQ(entry.content, "long name data");
            if (path[1] == 'c')
            {
                EXPECT_EQ(path.size() - 1, stem + 3) << path;
                continue;
            }
            EXPECT_EQ(path.size(), 1 + stem + 4) << path;
            EXPECT_EQ(path.substr(path.size() - 4), ".pdf") << path;
        }

        const ImageTree iso = ReadImage(DiscFile(), ImageView::Iso);
        ASSERT_EQ(iso.entries.size(), 3u);
        for (const auto& [path, entry] : iso.entries)
            EXPECT_EQ(path.size() - 1, path[1] == 'C' ? 30u : 31u) << path;
    }
    FreeTree(root);
}

TEST_F(IsoTrackTest, NamesAreUtf8AndJolietKeepsThemWhileIsoMapsThemToDCharacters)
{
    const fs::path source = Source("u.pdf", "umlaut");
    NeroIsoItem* root = FolderItem("Überweisungen 2024", {FileItem("Gebühr – März.pdf", source)});
    BurnTree(root, NCITEF_USE_JOLIET);
    const ImageTree joliet = ReadImage(DiscFile(), ImageView::Joliet);
    EXPECT_EQ(joliet.entries.count("/Überweisungen 2024/Gebühr – März.pdf"), 1u);
    const ImageTree iso = ReadImage(DiscFile(), ImageView::Iso);
    ASSERT_EQ(iso.entries.size(), 2u);
    for (const auto& [path, entry] : iso.entries)
        for (const char c : path)
            EXPECT_TRUE(c == '/' || c == '_' || c == '.' || c == ';' || (c >= '0' && c <= '9') ||
                        (c >= 'A' && c <= 'Z'))
                << path;
    FreeTree(root);
}

// Readers that show Joliet names as they stand (isoinfo, xorriso without Rock Ridge) see
// the names genisoimage writes for the same folder: no ";1", no dot added. The ISO 9660
// names keep their versions.
TEST_F(IsoTrackTest, JolietNamesAreTheNamesGenisoimageWrites)
{
    NeroIsoItem* root = Chain({FileItem("notes.txt", Source("notes.txt", "n")),
                               FileItem("README", Source("README", "r")),
                               FolderItem("Sub", {FileItem("page.pdf", Source("Sub/page.pdf", "p")),
                                                  FileItem("v1.2", Source("Sub/v1.2", "v"))})});
    BurnTree(root, NCITEF_USE_JOLIET);
    const std::string image = DiscFile().string();
    const std::string reference = (m_sources.parent_path() / "genisoimage.iso").string();
    ASSERT_EQ(std::system(("genisoimage -quiet -J -o '" + reference + "' '" + m_sources.string() +
                           "' 2>/dev/null")
                              .c_str()),
              0);

    const std::vector<std::string> names = {"/README", "/Sub", "/Sub/page.pdf", "/Sub/v1.2",
                                            "/notes.txt"};
    EXPECT_EQ(SortedLines(CommandOutput("isoinfo -J -f -i '" + image + "'")), names);
    EXPECT_EQ(SortedLines(CommandOutput("isoinfo -J -f -i '" + reference + "'")), names);
    const std::vector<std::string> quoted = {
        "'/'", "'/README'", "'/Sub'", "'/Sub/page.pdf'", "'/Sub/v1.2'", "'/notes.txt'"};
    EXPECT_EQ(SortedLines(CommandOutput("xorriso -read_fs norock -indev '" + image +
                                        "' -find / 2>/dev/null")),
              quoted);
    EXPECT_EQ(SortedLines(CommandOutput("isoinfo -f -i '" + image + "'")),
              (std::vector<std::string>{"/NOTES.TXT;1", "/README.;1", "/SUB", "/SUB/PAGE.PDF;1",
                                        "/SUB/V1.2;1"}));
    FreeTree(root);
}

// Paths deeper than Joliet's 240 bytes (three folders of 250 characters, whose Joliet
// names are 64 characters each) and than ISO 9660's eight levels are in every tree, for
// the readers that read the disc by each of them: libisofs and isoinfo.
TEST_F(IsoTrackTest, AFileBelowFoldersTooDeepForJolietIsInEveryTree)
{
    const struct
    {
        const char* name;
        int levels;
        std::size_t nameLength;
    } shapes[] = {{"three folders of 250 characters", 3, 250}, {"twelve levels", 12, 60}};
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        NeroIsoItem* tree = FileItem("file.pdf", Source("deep.pdf", "deep\n"));
        for (int level = shape.levels; level > 0; --level)
            tree = FolderItem(Repeat(static_cast<char>('a' + level), shape.nameLength), {tree});
        NeroIsoItem* root = Chain({FileItem("top.pdf", Source("top.pdf", "top\n")), tree});
        BurnTree(root, NCITEF_USE_JOLIET);
        for (const ImageView view : {ImageView::Iso, ImageView::Joliet, ImageView::RockRidge})
        {
            SCOPED_TRACE(static_cast<int>(view));
            const ImageTree image = ReadImage(DiscFile(), view);
            ASSERT_TRUE(image.readable);
            const auto deep =
                std::count_if(image.entries.begin(), image.entries.end(),
                              [](const auto& entry) { return entry.second.content == "deep\n"; });
            EXPECT_EQ(deep, 1);
        }
        const std::string joliet = CommandOutput("isoinfo -J -f -i '" + DiscFile().string() + "'");
        EXPECT_NE(joliet.find("/file.pdf\n"), std::string::npos) << joliet;
        FreeTree(root);
    }
}

TEST_F(IsoTrackTest, WithoutTheJolietFlagThereIsNoJolietTree)
{
    NeroIsoItem* root = FileItem("plain.pdf", Source("plain.pdf", "p"));
    BurnTree(root, 0);
    const std::string output = CommandOutput("isoinfo -d -i '" + DiscFile().string() + "'");
    EXPECT_NE(output.find("NO Joliet present"), std::string::npos) << output;
    EXPECT_NE(output.find("Rock Ridge"), std::string::npos) << output;
    FreeTree(root);
}

// Every tree carries the items' own dates: the file system's readers show them in the
// ISO directory records, the Joliet records and Rock Ridge. Dates are local times of a
// fixed zone; each must come back as the instant written down here.
TEST_F(IsoTrackTest, ItemDatesReachEveryTree)
{
    const testsupport::ScopedTimeZone zone; // Central European time
    const struct
    {
        const char* name;
        NeroItemDate date; // sec, min, hour, mday, mon, year, wday, yday, isdst
        std::time_t instant;
    } dates[] = {
        {"top.pdf", {15, 30, 9, 4, 6, 121, 0, 184, 1}, 1625383815},   // 2021-07-04 07:30:15 UTC
        {"Folder", {58, 59, 23, 31, 11, 119, 2, 364, 0}, 1577833198}, // 2019-12-31 22:59:58 UTC
        {"in.pdf", {0, 0, 12, 1, 7, 123, 2, 212, 1}, 1690884000},     // 2023-08-01 10:00:00 UTC
        // 02:30 comes twice when the clocks go back: first in summer time, then not.
        {"early.pdf", {0, 30, 2, 27, 9, 124, 0, 300, 1}, 1729989000}, // 2024-10-27 00:30 UTC
        {"late.pdf", {0, 30, 2, 27, 9, 124, 0, 300, 0}, 1729992600},  // 2024-10-27 01:30 UTC
    };
    NeroIsoItem* root =
        Chain({FolderItem("Folder", {FileItem("in.pdf", Source("in.pdf", "i"), &dates[2].date)},
                          &dates[1].date),
               FileItem("top.pdf", Source("top.pdf", "t"), &dates[0].date),
               FileItem("early.pdf", Source("early.pdf", "e"), &dates[3].date),
               FileItem("late.pdf", Source("late.pdf", "l"), &dates[4].date)});
    BurnTree(root);
    for (const ImageView view : {ImageView::Iso, ImageView::Joliet, ImageView::RockRidge})
    {
        SCOPED_TRACE(static_cast<int>(view));
        const ImageTree tree = ReadImage(DiscFile(), view);
        // libisofs's reader drops the ISO names' version ";1".
        const auto path = [view](std::string name)
        {
            if (view == ImageView::Iso)
                for (char& c : name)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return name;
        };
        const std::map<std::string, std::string> paths = {{"top.pdf", path("/top.pdf")},
                                                          {"Folder", path("/Folder")},
                                                          {"in.pdf", path("/Folder/in.pdf")},
                                                          {"early.pdf", path("/early.pdf")},
                                                          {"late.pdf", path("/late.pdf")}};
        for (const auto& d : dates)
        {
            SCOPED_TRACE(d.name);
            ASSERT_EQ(tree.entries.count(paths.at(d.name)), 1u);
            EXPECT_EQ(tree.entries.at(paths.at(d.name)).mtime, d.instant);
        }
    }
    FreeTree(root);
}

TEST_F(IsoTrackTest, VolumeNameAndDescriptorTextsAreRecorded)
{
    NeroIsoTrackArgs texts{};
    texts.volumeName = "Steuer 2024";
    texts.systemIdentifier = "LINUX";
    texts.volumeSet = "SET";
    texts.publisher = "Publisher Name";
    texts.dataPreparer = "Preparer";
    texts.application = "Ledgerly";
    texts.copyright = "COPY.TXT";
    texts.abstractFile = "ABSTRACT.TXT";
    texts.bibliographicFile = "BIBLIO.TXT";
    NeroIsoItem* root = FileItem("a.pdf", Source("a.pdf", "a"));
    BurnTree(root, NCITEF_USE_JOLIET, &texts);

    const std::string output = CommandOutput("isoinfo -d -i '" + DiscFile().string() + "'");
    for (const char* expected :
         {"Volume id: STEUER_2024", "System id: LINUX", "Volume set id: SET",
          "Publisher id: PUBLISHER NAME", "Data preparer id: PREPARER", "Application id: LEDGERLY",
          "Copyright File id: COPY_TXT", "Abstract File id: ABSTRACT_TXT",
          "Bibliographic File id: BIBLIO_TXT"})
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    // The Joliet descriptor keeps the name as given.
    EXPECT_EQ(JolietVolumeId(DiscFile()), "Steuer 2024");
    FreeTree(root);
}

TEST_F(IsoTrackTest, EstimateIsTheWrittenSizeAndSplitsDataFromOverhead)
{
    NeroIsoItem* root = Chain({FileItem("one.bin", Source("one.bin", std::string(5000, 'x'))),
                               FolderItem("F", {FileItem("two.bin", Source("two.bin", "y"))})});
    NeroIsoTrackArgs args{};
    args.root = root;
    args.volumeName = "EST";
    args.flags = NCITEF_USE_JOLIET;
    NeroIsoTrack* track = NeroCreateIsoTrackEx(nullptr, &args, NCITEF_USE_STRUCT);
    ASSERT_NE(track, nullptr) << LastError();

    const std::uint32_t total = NeroEstimateTrackSize(track, 0, nullptr);
    EXPECT_EQ(NeroEstimateTrackSize(track, NETS_EXACT_SIZE, nullptr), total);
    EXPECT_EQ(NeroEstimateTrackSize(track, NETS_NO_FS_OVERHEAD, nullptr), 3u + 1u);
    EXPECT_EQ(NeroEstimateTrackSize(track, NETS_NO_DATA, nullptr), total - 4u);
    EXPECT_EQ(NeroEstimateTrackSize(nullptr, 0, nullptr), NETS_FAILED);

    ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
    EXPECT_EQ(fs::file_size(DiscFile()), std::uintmax_t{total} * 2048);
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

// With many files the checksum area and every file's checksum index in its directory
// record add hundreds of blocks; an estimate laid out without them falls short (198
// blocks at 10,000 files). The estimate is cancelled on purpose, which the log does not
// report as a failure.
TEST_F(IsoTrackTest, EstimateEqualsTheWrittenBlocksForAnyNumberOfFiles)
{
    for (const int files : {1, 1000, 10000})
    {
        SCOPED_TRACE(std::to_string(files) + " files");
        std::vector<std::vector<NeroIsoItem*>> months(12);
        for (int i = 0; i < files; ++i)
        {
            const std::string name = "scan" + std::to_string(i) + ".pdf";
            const fs::path source = Source(std::to_string(files) + "/" + name,
                                           std::string(static_cast<std::size_t>(1 + i % 3000), 'p'));
            months[static_cast<std::size_t>(i % 12)].push_back(FileItem(name, source));
        }
        std::vector<NeroIsoItem*> folders;
        for (std::size_t month = 0; month < months.size(); ++month)
            if (!months[month].empty())
                folders.push_back(FolderItem("month" + std::to_string(month + 1), months[month]));
        NeroIsoItem* root = Chain({FolderItem("2024", folders)});
        NeroIsoTrack* track = MakeTrack(root, "EST");
        ASSERT_NE(track, nullptr) << LastError();

        NeroClearErrors();
        const std::uint32_t estimate = NeroEstimateTrackSize(track, NETS_EXACT_SIZE, nullptr);
        char* log = NeroGetErrorLog();
        EXPECT_EQ(std::string(log ? log : ""), "");
        NeroFreeMem(log);
        std::filesystem::remove(DiscFile());
        ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
        EXPECT_EQ(fs::file_size(DiscFile()), std::uintmax_t{estimate} * 2048);
        NeroFreeIsoTrack(track);
        FreeTree(root);
    }
}

class IsoTrackRefusalTest;

struct RefusedTree
{
    const char* name;
    std::function<NeroIsoItem*(IsoTrackRefusalTest&)> build;
    std::uint32_t flags;
    const char* text; // part of the error text
};

class IsoTrackRefusalTest : public IsoTrackTest, public ::testing::WithParamInterface<RefusedTree>
{
public:
    // The table's builders reach the fixture's item helpers through these.
    NeroIsoItem* MakeFile(const std::string& name, const fs::path& source)
    {
        return FileItem(name, source);
    }
    fs::path MakeSource(const std::string& name) { return Source(name, "data"); }
    NeroIsoItem* MakeFolder(const std::string& name, std::vector<NeroIsoItem*> children)
    {
        return FolderItem(name, std::move(children));
    }
    static NeroIsoItem* MakeChain(std::vector<NeroIsoItem*> items)
    {
        return Chain(std::move(items));
    }
    fs::path Missing() const { return m_sources / "missing.pdf"; }
    fs::path Folder() const { return m_sources; }
};

TEST_P(IsoTrackRefusalTest, TheTrackIsRefusedWithAText)
{
    NeroIsoItem* root = GetParam().build(*this);
    NeroIsoTrackArgs args{};
    args.root = root;
    args.volumeName = "BAD";
    args.flags = GetParam().flags;
    EXPECT_EQ(NeroCreateIsoTrackEx(nullptr, &args, NCITEF_USE_STRUCT), nullptr);
    EXPECT_NE(LastError().find(GetParam().text), std::string::npos) << LastError();
    FreeTree(root);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, IsoTrackRefusalTest,
    ::testing::Values(RefusedTree{"DuplicateNames",
                                  [](IsoTrackRefusalTest& test)
                                  {
                                      return test.MakeChain(
                                          {test.MakeFile("same.pdf", test.MakeSource("1.pdf")),
                                           test.MakeFile("same.pdf", test.MakeSource("2.pdf"))});
                                  },
                                  NCITEF_USE_JOLIET, "two items named 'same.pdf'"},
                      RefusedTree{"MissingSource",
                                  [](IsoTrackRefusalTest& test) {
                                      return test.MakeFolder(
                                          "Sub", {test.MakeFile("gone.pdf", test.Missing())});
                                  },
                                  NCITEF_USE_JOLIET, "/Sub/gone.pdf"},
                      RefusedTree{"SourceIsAFolder",
                                  [](IsoTrackRefusalTest& test)
                                  { return test.MakeFile("dir.pdf", test.Folder()); },
                                  NCITEF_USE_JOLIET, "not a regular file"},
                      RefusedTree{"NameWithSlash",
                                  [](IsoTrackRefusalTest& test)
                                  { return test.MakeFile("a/b.pdf", test.MakeSource("ab.pdf")); },
                                  NCITEF_USE_JOLIET, "must not be empty"},
                      RefusedTree{"Mode2",
                                  [](IsoTrackRefusalTest& test)
                                  { return test.MakeFile("m.pdf", test.MakeSource("m.pdf")); },
                                  NCITEF_USE_JOLIET | NCITEF_USE_MODE2, "mode 2"},
                      RefusedTree{"Udf",
                                  [](IsoTrackRefusalTest& test)
                                  { return test.MakeFile("u.pdf", test.MakeSource("u.pdf")); },
                                  NCITEF_USE_JOLIET | NCITEF_CREATE_UDF_FS, "UDF"}),
    [](const ::testing::TestParamInfo<RefusedTree>& param)
    { return std::string(param.param.name); });

// File data are streamed in 1 MiB steps, large files through a read-ahead thread: every
// size around those steps must arrive whole.
// Many files are looked at in parallel before the tree is built; the file the refusal
// names is still the first one the tree meets that cannot be taken, and nothing else.
TEST_F(IsoTrackTest, AmongManyFilesTheFirstThatCannotBeTakenIsNamed)
{
    std::vector<NeroIsoItem*> files;
    for (int i = 0; i < 600; ++i)
    {
        const std::string name = "page" + std::to_string(i) + ".pdf";
        fs::path source = Source("many/" + name, "page");
        if (i == 200)
        {
            fs::remove(source);
            ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
        }
        if (i == 400)
            fs::remove(source);
        files.push_back(FileItem(name, source));
    }
    // Items are listed in the order given; the tree meets page200 before page400.
    NeroIsoItem* root = Chain({FolderItem("F", files)});
    NeroIsoTrackArgs args{};
    args.root = root;
    args.volumeName = "MANY";
    args.flags = NCITEF_USE_JOLIET;
    EXPECT_EQ(NeroCreateIsoTrackEx(nullptr, &args, NCITEF_USE_STRUCT), nullptr);
    EXPECT_NE(LastError().find("/F/page200.pdf"), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("not a regular file"), std::string::npos) << LastError();
    EXPECT_EQ(LastError().find("page400"), std::string::npos) << LastError();
    FreeTree(root);
}

TEST_F(IsoTrackTest, FileDataArriveWholeWhateverTheirSize)
{
    const std::size_t mib = 1u << 20;
    std::vector<NeroIsoItem*> items;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2048}, mib - 1, mib,
                                   4 * mib - 1, 4 * mib, 4 * mib + 1, 9 * mib + 12345})
    {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        const std::string name = "size" + std::to_string(size) + ".bin";
        items.push_back(FileItem(name, Source(name, data)));
        expected.emplace_back("/" + name, std::move(data));
    }
    NeroIsoItem* root = Chain(items);
    BurnTree(root);
    const ImageTree tree = ReadImage(DiscFile(), ImageView::Joliet);
    for (const auto& [path, data] : expected)
    {
        ASSERT_EQ(tree.entries.count(path), 1u) << path;
        EXPECT_TRUE(tree.entries.at(path).content == data) << path;
    }
    EXPECT_TRUE(XorrisoMd5Matches(DiscFile()));
    FreeTree(root);
}

// The engine makes no track for an empty folder; a caller that does gets a disc holding
// only its volume name.
TEST_F(IsoTrackTest, ATrackWithoutItemsIsAnEmptyFileSystemWithItsVolumeName)
{
    BurnTree(nullptr);
    const ImageTree tree = ReadImage(DiscFile(), ImageView::Joliet);
    ASSERT_TRUE(tree.readable);
    EXPECT_TRUE(tree.entries.empty());
    EXPECT_EQ(tree.volumeId, "PROJ");
}

TEST_F(IsoTrackTest, ItemsAreZeroedAndTheOlderCallFormTakesTheVolumeName)
{
    NeroIsoItem* item = NeroCreateIsoItemOfSize(592);
    ASSERT_NE(item, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(item);
    for (std::size_t i = 0; i < 592; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    NeroFreeIsoItemTree(item);
    NeroFreeIsoItemTree(nullptr);

    NeroIsoItem* root = FileItem("old.pdf", Source("old.pdf", "o"));
    NeroIsoTrack* track = NeroCreateIsoTrackEx(root, "OLDFORM", NCITEF_USE_JOLIET);
    ASSERT_NE(track, nullptr) << LastError();
    ASSERT_EQ(BurnIso(m_device, track, kWrite), NEROAPI_BURN_OK) << LastError();
    EXPECT_EQ(ReadImage(DiscFile(), ImageView::Joliet).volumeId, "OLDFORM");
    NeroFreeIsoTrack(track);
    FreeTree(root);
}

} // namespace
