// ledgerly-check on discs that the console burn wrote to the virtual recorder: a good
// disc, a flipped byte inside one document, a zeroed run of blocks, an image cut short,
// a changed digit in the list, a disc without a list, and a folder of extracted files.
#include "FileText.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "platform/discread/BlockSource.h"
#include "platform/discread/DiscTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RandomBytes;
using testsupport::TempFolder;

const std::string kBuild = LEDGERLY_BUILD_DIR;

// The first and the last block of a file's data on the image.
struct Blocks
{
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// Finds where a file lies by reading the image's own tree, so the tests need not assume an order
// of files on the disc. A path that is not found, or a file without extents, fails the test and
// gives blocks 0 and 0.
Blocks BlocksOf(const std::string& image, const std::string& path)
{
    std::string error;
    auto source = discread::OpenBlockFile(image, error);
    EXPECT_NE(source, nullptr) << error;
    discread::DiscTree tree;
    EXPECT_TRUE(discread::InitLibrary());
    EXPECT_TRUE(discread::ReadTree(*source, tree, error)) << error;
    // The last block is counted from the last extent's length, less one byte so that an exact
    // multiple of 2048 does not run into the next block. For 300000 bytes in one extent, 299999 /
    // 2048 is 146, so the file covers 147 blocks, from first to first + 146.
    for (const discread::DiscFile& file : tree.files)
        if (file.path == path && !file.extents.empty())
            return {file.extents.front().block,
                    file.extents.back().block + (file.extents.back().bytes - 1) / 2048};
    ADD_FAILURE() << path << " is not on " << image;
    return {};
}

void Overwrite(const std::string& image, std::uint64_t offset, const std::string& bytes)
{
    // Opening for both reading and writing keeps the existing contents; writing alone would
    // truncate the image to nothing.
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

void FlipByte(const std::string& image, std::uint64_t offset)
{
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    // The exclusive or turns over exactly one bit, so the byte differs from before whatever its
    // value was.
    const char byte = static_cast<char>(file.get() ^ 0x10);
    // Reading moved the position on by one, so it is set back to hit the same byte. A file stream
    // also needs a seek between a read and a write.
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
    ASSERT_TRUE(file.good());
}

// A hex digit becomes another digit.
void ChangeDigit(const std::string& image, std::uint64_t offset)
{
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const int digit = file.get();
    // Proves that the offset really lies on a hex digit. The replacement is a hex digit too, so
    // the list keeps its form and only its content is wrong.
    ASSERT_TRUE(std::isxdigit(digit));
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(digit == '0' ? '1' : '0');
    ASSERT_TRUE(file.good());
}

// The two images are burned once for the whole suite, since burning is the slow part, and stay
// unchanged in s_tree. A test damages copies in its own m_tree, so the tests do not depend on
// their order.
class DiscCheckTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_tree = new TempFolder;
        const std::string images = s_tree->MakeFolder("images");
        const std::string registry = s_tree->Write(
            "registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=" + kBuild + "\n");
        // The burn and check programs run as child processes and inherit these variables, so they
        // must be set before the first burn.
        setenv("LEDGERLY_REGISTRY", registry.c_str(), 1);
        setenv("LEDGERLY_DISC_IMAGES", images.c_str(), 1);
        // Different seeds give the documents different bytes, and the sizes make them span many
        // blocks: 147, 59 and 44. That leaves room to damage the inside of one without touching
        // its edges.
        s_tree->Write("work/TAXES/Taxes 2024.pdf", RandomBytes(300000, 1));
        s_tree->Write("work/TAXES/receipts/may.pdf", RandomBytes(120000, 2));
        s_tree->Write("work/TAXES/receipts/june.pdf", RandomBytes(90000, 3));
        s_tree->Write("work/TAXES/notes.txt", "notes\n");
        // Both burns use the same volume name and so produce the same TAXES.iso. Renaming it after
        // each pass keeps the first image apart from the second.
        for (const bool list : {true, false})
        {
            std::vector<std::string> burn = {kBuild + "/ledgerly-burn", "--write", "--drivename",
                                             "V", "--real", "--iso", "TAXES", "TAXES/*.*",
                                             "--recursive", "--no_error_log"};
            if (list)
                burn.push_back("--checksums");
            std::string output;
            ASSERT_EQ(RunProgram(burn, &output, s_tree->Path() + "/work"), 0) << output;
            fs::rename(images + "/TAXES.iso",
                       s_tree->Path() + (list ? "/listed.iso" : "/unlisted.iso"));
        }
    }
    static void TearDownTestSuite()
    {
        delete s_tree;
        s_tree = nullptr;
    }

    // A copy of one of the burned images, to damage.
    std::string Copy(const std::string& name)
    {
        const std::string copy = m_tree.Path() + "/" + name;
        fs::copy_file(s_tree->Path() + "/" + name, copy);
        return copy;
    }

    // The check's exit status, and its output in `output`.
    static int Check(const std::string& source, std::string& output)
    {
        return RunProgram({kBuild + "/ledgerly-check", source}, &output);
    }

    // Static, so that it outlives the single tests; gtest makes a new fixture object, and with it
    // a new m_tree, for each test.
    static TempFolder* s_tree;
    TempFolder m_tree;
};

TempFolder* DiscCheckTest::s_tree = nullptr;

// The output is compared whole, so the order of the lines and the summary are part of what is
// checked. Any damage gives status 1, even where the four documents are good and only the list was
// changed; a missing list alone still gives 0.
TEST_F(DiscCheckTest, DamageIsNamedByFile)
{
    const struct
    {
        const char* name;
        const char* image;
        // Receives the path of the copy and changes it in place. Offsets are the file's first
        // block times 2048 plus a position in the file: 70000 lies in the 35th of the 147 blocks
        // of "Taxes 2024.pdf". The ull suffix makes the product 64 bits wide.
        std::function<void(const std::string&)> damage;
        int status;
        std::string output;
    } cases[] = {
        {"a good disc", "listed.iso", [](const std::string&) {}, 0, "4 files good\n"},
        {"a flipped byte inside one document", "listed.iso",
         [](const std::string& image)
         { FlipByte(image, BlocksOf(image, "Taxes 2024.pdf").first * 2048ull + 70000); },
         1,
         "damaged: Taxes 2024.pdf\n"
         "The disc's recorded MD5 checksum does not match: some of its blocks have changed\n"
         "3 files good, 1 damaged: Taxes 2024.pdf\n"},
        {"a zeroed run of blocks over two documents", "listed.iso",
         [](const std::string& image)
         {
             const Blocks may = BlocksOf(image, "receipts/may.pdf");
             const Blocks june = BlocksOf(image, "receipts/june.pdf");
             // The run begins one block inside the earlier document and ends one block before the
             // end of the later, whichever order they have on the disc. If may.pdf lay at blocks
             // 100 to 158 and june.pdf at 159 to 202, blocks 101 to 201 would be zeroed, 101 in
             // all. Both documents lose data, and no block outside the two is reached unless
             // something lies between them.
             const std::uint32_t first = std::min(may.first, june.first) + 1;
             const std::uint32_t last = std::max(may.last, june.last) - 1;
             Overwrite(image, first * 2048ull, std::string((last - first + 1) * 2048ull, '\0'));
         },
         1,
         "damaged: receipts/june.pdf\n"
         "damaged: receipts/may.pdf\n"
         "The disc's recorded MD5 checksum does not match: some of its blocks have changed\n"
         "2 files good, 2 damaged: receipts/june.pdf, receipts/may.pdf\n"},
        {"a changed digit in the list", "listed.iso",
         [](const std::string& image)
         { ChangeDigit(image, BlocksOf(image, "SHA256SUMS").first * 2048ull + 3); },
         1,
         "The checksum list SHA256SUMS is damaged (its recorded MD5 does not match); the files "
         "are checked by their MD5 tags\n"
         "The disc's recorded MD5 checksum does not match: some of its blocks have changed\n"
         "4 files good\n"},
        {"a disc without a list", "unlisted.iso", [](const std::string&) {}, 0,
         "This disc has no checksum list SHA256SUMS; it is checked by its MD5 tags alone\n"
         "4 files good\n"},
        {"a flipped byte on a disc without a list", "unlisted.iso",
         [](const std::string& image)
         { FlipByte(image, BlocksOf(image, "receipts/may.pdf").first * 2048ull + 5); },
         1,
         "damaged: receipts/may.pdf\n"
         "This disc has no checksum list SHA256SUMS; it is checked by its MD5 tags alone\n"
         "The disc's recorded MD5 checksum does not match: some of its blocks have changed\n"
         "3 files good, 1 damaged: receipts/may.pdf\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string image = Copy(c.image);
        // The damage comes before the check, and BlocksOf inside it still reads an intact image.
        c.damage(image);
        std::string output;
        EXPECT_EQ(Check(image, output), c.status) << output;
        EXPECT_EQ(output, c.output);
        // Several rows copy the same image name, and copy_file fails when the target exists, so
        // the copy must go before the next row.
        fs::remove(image);
    }
}

// An image cut short: the files whose data lay past the cut are missing, and so is the
// list (the last file) with the MD5 tags after it, so the files before the cut cannot be
// checked and are named so (never counted good).
TEST_F(DiscCheckTest, AnImageCutShortNamesTheMissingFiles)
{
    const std::string image = Copy("listed.iso");
    // The positions are read before the cut.
    const Blocks taxes = BlocksOf(image, "Taxes 2024.pdf");
    const Blocks may = BlocksOf(image, "receipts/may.pdf");
    const Blocks june = BlocksOf(image, "receipts/june.pdf");
    // The cut falls inside the document that lies last of the three.
    const Blocks last = std::max({taxes, may, june},
                                 [](const Blocks& a, const Blocks& b) { return a.first < b.first; });
    // Blocks up to last.first + 1 remain, so the document keeps two of its blocks. Even the
    // smallest of the three has 44, so the cut is certain to fall inside it.
    fs::resize_file(image, (last.first + 2) * 2048ull);
    std::string output;
    EXPECT_EQ(Check(image, output), 1) << output;
    // No two of the documents share a first block, so comparing first blocks tells which one was
    // cut.
    const std::string name = last.first == taxes.first ? "Taxes 2024.pdf"
                             : last.first == may.first ? "receipts/may.pdf"
                                                       : "receipts/june.pdf";
    EXPECT_NE(output.find("missing: " + name + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("The checksum list SHA256SUMS is lost"), std::string::npos) << output;
    // One missing and three not checked make up the four files. The order of the unchecked names
    // is left open here; the loop below looks for each by itself.
    EXPECT_NE(output.find("0 files good, 1 missing: " + name + ", 3 not checked: "),
              std::string::npos)
        << output;
    for (const char* other : {"Taxes 2024.pdf", "receipts/may.pdf", "receipts/june.pdf", "notes.txt"})
    {
        // The name is a std::string, so this compares the text and not the pointers.
        if (other != name)
        {
            EXPECT_NE(output.find(std::string("not checked: ") + other + "\n"), std::string::npos)
                << other << "\n"
                << output;
        }
    }
}

// A folder of the files extracted from the disc, one of them changed since.
TEST_F(DiscCheckTest, AFolderSourceIsCheckedAgainstItsList)
{
    const std::string folder = m_tree.Path() + "/extracted";
    ASSERT_EQ(RunProgram({"xorriso", "-osirrox", "on", "-indev", s_tree->Path() + "/listed.iso",
                          "-extract", "/", folder}),
              0);
    std::string output;
    EXPECT_EQ(Check(folder, output), 0) << output;
    EXPECT_EQ(output, "4 files good\n");
    // Extracted entries may carry read-only permissions from the disc, and Overwrite needs to open
    // the file for writing. The add option leaves the other permission bits as they are.
    fs::permissions(folder + "/receipts", fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(folder + "/receipts/may.pdf", fs::perms::owner_all, fs::perm_options::add);
    // Seven bytes are replaced at offset 10 of 120000, so the length stays the same and only the
    // content can give the change away. A folder has no session checksum, so the expected output
    // has no line about the disc's MD5.
    Overwrite(folder + "/receipts/may.pdf", 10, "changed");
    EXPECT_EQ(Check(folder, output), 1) << output;
    EXPECT_EQ(output, "damaged: receipts/may.pdf\n3 files good, 1 damaged: receipts/may.pdf\n");
}

// Status 2 is kept apart from 1: here nothing could be checked, whereas 1 reports a disc that was
// read and found wanting. A file that is no disc image and a path that does not exist both give
// it.
TEST_F(DiscCheckTest, ASourceThatIsNoDiscIsUnreadable)
{
    const std::string notADisc = m_tree.Write("letter.pdf", RandomBytes(100000, 9));
    std::string output;
    EXPECT_EQ(Check(notADisc, output), 2) << output;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(output.rfind("The disc cannot be read: ", 0), 0u) << output;
    EXPECT_EQ(Check(m_tree.Path() + "/nothing.iso", output), 2) << output;
}

} // namespace
