// Which documents of a project go on which disc of a set, when the project is larger
// than one disc. Plain logic, no library: any thread.
//
// Documents are kept whole and in the order they were made; each disc takes the next
// documents for as long as they fit, and the first that does not starts the next disc.
// A document that would not fit even on a disc of its own is refused, before anything
// is written, with a message that names it and its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PlannedDocument
{
    std::string name; // as the person knows it (its path in the project folder)
    std::uint64_t bytes = 0;
};

struct DiscSetPlan
{
    // For each disc in turn, the indices into the documents it holds, ascending. Empty
    // for a project without documents.
    std::vector<std::vector<std::size_t>> discs;
    // Set when the plan is refused; `discs` is then empty.
    std::optional<std::string> refusal;
};

// Blocks of 2048 bytes that a disc's file system takes besides the documents' data: a
// fixed part (the system area, the ISO 9660 and Joliet descriptors, path tables and root
// folders, with room to spare) and, per document, its directory records in both trees.
inline constexpr std::uint64_t kDiscFixedBlocks = 64;
inline constexpr std::uint64_t kBlocksPerDocument = 1;

// The blocks a document's data take on a disc.
constexpr std::uint64_t DocumentBlocks(std::uint64_t bytes)
{
    return (bytes + 2047) / 2048;
}

// Places `documents` on discs of `capacityBlocks` blocks of 2048 bytes, of which
// `reservedBlocks` on every disc are kept for what each disc holds besides the
// documents (the index of the set, the checksum list). Refuses, naming the first
// document that is larger than a disc holds: "The document NAME (N bytes, M MB) is
// larger than one disc holds (K MB): it cannot be written. Nothing was written."
// (megabytes of 1,048,576 bytes, the document's rounded up, the disc's down).
DiscSetPlan PlanDiscSet(const std::vector<PlannedDocument>& documents,
                        std::uint64_t capacityBlocks, std::uint64_t reservedBlocks);
