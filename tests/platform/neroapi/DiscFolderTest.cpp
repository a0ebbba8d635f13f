// NeroGetDiscFolder: the folders of the disc in a drive, by the drive's letter. The
// virtual recorder's disc is an image in the test's own disc-image folder.
#include "support/DiscImagesFixture.h"

#include <cstring>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

using DiscFolderTest = DiscImagesFixture;

// Plain copies of the library's entries, so a result can outlive the list it came from. The
// defaulted comparison lets EXPECT_EQ compare whole vectors, order included.
struct Listed
{
    std::string name;
    bool isDirectory;
    std::uint64_t size;
    bool operator==(const Listed&) const = default;
};

// The listing as plain values; `ok` false when the library answered null.
std::vector<Listed> List(char letter, const char* folder, bool& ok)
{
    std::vector<Listed> entries;
    NeroDiscFolder* list = NeroGetDiscFolder(letter, folder, nullptr);
    ok = list != nullptr;
    // A null list skips the loop, so a refusal gives an empty vector and only `ok` tells it from
    // an empty folder.
    for (std::uint32_t i = 0; list && i < list->count; ++i)
        entries.push_back({list->entries[i].name, list->entries[i].isDirectory != 0,
                           list->entries[i].size});
    // Freed only after each name has been copied into a std::string.
    NeroFreeMem(list);
    return entries;
}

TEST_F(DiscFolderTest, FoldersOfTheVirtualDiscAreListedByTheDrivesLetter)
{
    // MakeIso's disc holds Sub/page.pdf.
    InsertDisc(MakeIso("LISTED"));
    // 31 bytes, without the terminating null. The text has to equal what MakeIso puts into
    // page.pdf, or the size comparisons fail.
    const std::uint64_t pageSize = std::strlen("%PDF-1.4 a small test document\n");
    // Leading, trailing and doubled slashes all name the same folder, and a small drive letter
    // works like the capital one.
    const struct
    {
        char letter;
        const char* folder;
        std::vector<Listed> expected;
    } cases[] = {
        {'V', "", {{"Sub", true, 0}}},
        {'V', "/", {{"Sub", true, 0}}},
        {'v', "", {{"Sub", true, 0}}},
        {'V', "Sub", {{"page.pdf", false, pageSize}}},
        {'V', "/Sub/", {{"page.pdf", false, pageSize}}},
        {'V', "Sub//", {{"page.pdf", false, pageSize}}},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(std::string(1, row.letter) + ":" + row.folder);
        bool ok = false;
        EXPECT_EQ(List(row.letter, row.folder, ok), row.expected);
        EXPECT_TRUE(ok) << LastError();
    }
}

TEST_F(DiscFolderTest, WhatCannotBeReadIsNoListing)
{
    const fs::path image = MakeIso("REFUSED");
    const struct
    {
        const char* what;
        const char* disc; // "": blank drive, "iso": an ISO image, else the file's content
        char letter;
        const char* folder;
        // A fragment that the error text must contain, not the whole text.
        const char* error;
    } cases[] = {
        {"a blank disc", "", 'V', "", "blank"},
        {"a disc that is no image", "not an image at all", 'V', "", "cannot be read"},
        {"a folder the disc lacks", "iso", 'V', "Nowhere", "no folder /Nowhere"},
        {"a file named as a folder", "iso", 'V', "Sub/page.pdf", "no folder"},
        {"a way out of the tree", "iso", 'V', "Sub/../..", "are no folders"},
        {"a drive that does not exist", "iso", 'Q', "", "no drive Q:"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        // Takes out the previous row's disc, so that the rows do not depend on their order. The
        // error_code overload does not throw.
        fs::remove(DiscFile(), ignored);
        if (std::string(row.disc) == "iso")
            InsertDisc(image);
        else if (*row.disc)
        {
            // The stream creates no folders, and no drive has been opened here that would have
            // prepared this one.
            fs::create_directories(DiscFile().parent_path());
            // ISO 9660 descriptors start at byte 32768 (sector 16 of 2048 bytes). The 40000 bytes
            // of filler reach past that, so the reader meets wrong content there and not just the
            // end of a short file.
            std::ofstream(DiscFile()) << std::string(40000, 'x') << row.disc;
        }
        // Without this, the text of the "Nowhere" row could satisfy the next row, which looks for
        // "no folder" too.
        NeroClearErrors();
        EXPECT_EQ(NeroGetDiscFolder(row.letter, row.folder, nullptr), nullptr);
        EXPECT_NE(LastError().find(row.error), std::string::npos) << LastError();
    }
}

TEST_F(DiscFolderTest, AnEmptyDiscHasAnEmptyRoot)
{
    const fs::path content = m_scratch / "nothing";
    fs::create_directories(content);
    const fs::path image = m_scratch / "empty.iso";
    const std::string command = "xorriso -as mkisofs -V EMPTY -J -o '" + image.string() + "' '" +
                                content.string() + "' >/dev/null 2>&1";
    // A missing or failing xorriso stops the test here, before an absent image could be inserted.
    ASSERT_EQ(std::system(command.c_str()), 0);
    InsertDisc(image);
    bool ok = false;
    // An empty folder is a list with count 0, not null; `ok` below checks that difference.
    EXPECT_TRUE(List('V', "", ok).empty());
    EXPECT_TRUE(ok) << LastError();
}

} // namespace
