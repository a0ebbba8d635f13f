// Placement of a project's documents on a set of discs: whole, in order, each disc
// filled as far as it goes, and a document no disc can hold refused by name.
#include "burn/DiscSetPlan.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

using Discs = std::vector<std::vector<std::size_t>>;

// A disc of 1,064 blocks with 64 of them for its file system and none reserved: 1,000
// blocks for documents, each taking its data's blocks and one more.
constexpr std::uint64_t kCapacity = 1064;

// Turns block counts into documents of exactly that many 2,048-byte blocks, named scan-0.pdf,
// scan-1.pdf and so on by position, so a name leads back to its index.
std::vector<PlannedDocument> Documents(const std::vector<std::uint64_t>& blocks)
{
    std::vector<PlannedDocument> documents;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        documents.push_back({"scan-" + std::to_string(i) + ".pdf", blocks[i] * 2048});
    return documents;
}

TEST(DiscSetPlan, DocumentsStayWholeAndInOrderAndEachDiscIsFilledAsFarAsItGoes)
{
    // Worked sums against the 1,000 blocks: 499+1 twice is 1,000 and fits, 500 instead of the
    // second 499 makes 1,001 and opens a disc. In the mixed row the discs hold 601+301=902,
    // 501+51+441=993 and 701+201=902 blocks.
    const struct
    {
        const char* what;
        std::vector<std::uint64_t> blocks; // data blocks of each document
        // Blocks held back on every disc. With 2 reserved only 998 remain, so two documents of 500
        // part; with 997 reserved, 3 remain for three empty documents of one block each.
        std::uint64_t reserved;
        // Per disc, the indexes of its documents in the order they were planned.
        Discs discs;
    } rows[] = {
        {"no documents", {}, 0, {}},
        {"one small document", {10}, 0, {{0}}},
        {"exactly one disc", {499, 499}, 0, {{0, 1}}},
        {"one block over one disc", {499, 500}, 0, {{0}, {1}}},
        {"a document that fills a disc alone", {999, 1, 999}, 0, {{0}, {1}, {2}}},
        // The small fourth document would fit beside the first, but the order stays.
        {"mixed sizes, three discs", {600, 300, 500, 50, 440, 700, 200}, 0,
         {{0, 1}, {2, 3, 4}, {5, 6}}},
        {"what each disc keeps for the set's index", {499, 499}, 2, {{0}, {1}}},
        {"empty documents take their records", {0, 0, 0}, 997, {{0, 1, 2}}},
        {"empty documents past the room", {0, 0, 0, 0}, 997, {{0, 1, 2}, {3}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::vector<PlannedDocument> documents = Documents(row.blocks);
        const DiscSetPlan plan = PlanDiscSet(documents, kCapacity, row.reserved);
        EXPECT_EQ(plan.refusal, std::nullopt);
        EXPECT_EQ(plan.discs, row.discs);
        // Every document on exactly one disc, in the order made, no disc over its room.
        std::vector<std::size_t> order;
        for (const auto& disc : plan.discs)
        {
            // The room is added up again from the documents themselves, so a wrong row in the
            // table could not hide an overfull disc.
            std::uint64_t used = 0;
            for (const std::size_t i : disc)
                used += DocumentBlocks(documents[i].bytes) + kBlocksPerDocument;
            EXPECT_LE(used + kDiscFixedBlocks + row.reserved, kCapacity);
            order.insert(order.end(), disc.begin(), disc.end());
        }
        // Comparing with 0, 1, 2 and so on catches a lost, a doubled and a misplaced document in
        // one step.
        std::vector<std::size_t> all(documents.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        EXPECT_EQ(order, all);
    }
}

TEST(DiscSetPlan, SizesCountInWholeBlocks)
{
    // 2,049 bytes take two blocks: with its record, three.
    const std::vector<PlannedDocument> documents = {{"a.pdf", 997 * 2048}, {"b.pdf", 2049}};
    // 997+1 and 2+1 blocks make 1,001, one too many; with 996 in the next case the sum is exactly
    // 1,000.
    EXPECT_EQ(PlanDiscSet(documents, kCapacity, 0).discs, (Discs{{0}, {1}}));
    const std::vector<PlannedDocument> fits = {{"a.pdf", 996 * 2048}, {"b.pdf", 2049}};
    EXPECT_EQ(PlanDiscSet(fits, kCapacity, 0).discs, (Discs{{0, 1}}));
}

TEST(DiscSetPlan, ADocumentLargerThanADiscIsRefusedByNameAndSize)
{
    // A document of 1,000 data blocks needs 1,001 with its record and is refused. Its 2,048,000
    // bytes, about 1.95 MB, are shown as 2 MB, while the disc's room, also just under 2 MB, is
    // shown as 1 MB. With a capacity of 10 blocks, less than the file system takes, the unsigned
    // room must come out as 0 and not wrap round to a huge number.
    const struct
    {
        const char* what;
        std::vector<PlannedDocument> documents;
        std::uint64_t capacity;
        std::uint64_t reserved;
        // Null when the document fits; the plan must then be one disc with document 0.
        const char* refusal;
    } rows[] = {
        {"one block too many", {{"small.pdf", 2048}, {"year/2026.pdf", 1000 * 2048}}, kCapacity,
         0,
         "The document year/2026.pdf (2048000 bytes, 2 MB) is larger than one disc holds (1 "
         "MB): it cannot be written. Nothing was written."},
        {"the first of two too large", {{"a.pdf", 5ull << 30}, {"b.pdf", 6ull << 30}},
         2298496, 0,
         "The document a.pdf (5368709120 bytes, 5120 MB) is larger than one disc holds (4489 "
         "MB): it cannot be written. Nothing was written."},
        {"a BD DL takes it", {{"a.pdf", 30ull << 30}}, 24438784, 0, nullptr},
        {"a disc smaller than its own file system", {{"a.pdf", 0}}, 10, 0,
         "The document a.pdf (0 bytes, 0 MB) is larger than one disc holds (0 MB): it cannot "
         "be written. Nothing was written."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const DiscSetPlan plan = PlanDiscSet(row.documents, row.capacity, row.reserved);
        if (row.refusal)
        {
            EXPECT_EQ(plan.refusal, std::optional<std::string>(row.refusal));
            // A refusal leaves no partial plan: small.pdf would have fitted, but it is not placed
            // either.
            EXPECT_TRUE(plan.discs.empty());
        }
        else
        {
            EXPECT_EQ(plan.refusal, std::nullopt);
            EXPECT_EQ(plan.discs, (Discs{{0}}));
        }
    }
}

// The project name gives way to the suffix, never the other way round. " 2 of 3" has 7 characters
// and leaves 9 for the name; " 12 of 14" has 9 and leaves 7, hence HOUSEHO. A set of one disc gets
// no suffix.
TEST(DiscSetPlan, EveryDiscOfASetHasANameOfItsOwnWithinSixteenCharacters)
{
    const struct
    {
        const char* project;
        std::size_t number;
        std::size_t count;
        const char* name;
    } rows[] = {
        {"TAXES", 1, 1, "TAXES"},
        {"TAXES", 1, 3, "TAXES 1 of 3"},
        {"TAXES", 3, 3, "TAXES 3 of 3"},
        {"HOUSEHOLD", 2, 3, "HOUSEHOLD 2 of 3"},
        {"HOUSEHOLDS", 2, 3, "HOUSEHOLD 2 of 3"}, // ten characters: one goes
        {"HOUSEHOLDS", 12, 14, "HOUSEHO 12 of 14"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = SetVolumeName(row.project, row.number, row.count);
        EXPECT_EQ(name, row.name);
        EXPECT_LE(name.size(), 16u);
    }
}

// 601+301 blocks fill the first disc to 902, so the third document starts a second one. The index
// counts discs from 1 although plan.discs counts from 0, separates its fields with tabs and ends
// lines with CRLF.
TEST(DiscSetPlan, TheIndexListsEveryDocumentOfTheSetWithItsDisc)
{
    const std::vector<PlannedDocument> documents = Documents({600, 300, 500});
    const DiscSetPlan plan = PlanDiscSet(documents, kCapacity, 0);
    ASSERT_EQ(plan.discs, (Discs{{0, 1}, {2}}));
    EXPECT_EQ(SetIndexText("TAXES", documents, plan),
              "Documents of TAXES on 2 discs: disc number, its volume name, the document\r\n"
              "1\tTAXES 1 of 2\tscan-0.pdf\r\n"
              "1\tTAXES 1 of 2\tscan-1.pdf\r\n"
              "2\tTAXES 2 of 2\tscan-2.pdf\r\n");
}

} // namespace
