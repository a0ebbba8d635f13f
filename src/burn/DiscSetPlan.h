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

// The volume name of disc `number` (from 1) of a set of `count` discs of project
// `project`: "PROJECT 1 of 3", within the 16 characters a Joliet volume name holds
// (the project's name is shortened when the whole would be longer), and so different
// for every disc of the set. A set of one disc keeps the project's name.
std::string SetVolumeName(const std::string& project, std::size_t number, std::size_t count);

// The index file each disc of a set holds at its root: one line per document of the
// whole set, in order, "DISC\tVOLUME\tNAME" (the disc's number, its volume name, the
// document's name), after a header line that says how to read it. CR LF line ends.
std::string SetIndexText(const std::string& project, const std::vector<PlannedDocument>& documents,
                         const DiscSetPlan& plan);

// The index file's name on every disc of a set.
inline constexpr const char* kSetIndexName = "SET-INDEX.TXT";

// One document of a write, as the write finds it in the project folder.
struct SetDocument
{
    std::string path; // below the disc's root, '/' between folders
    std::uint64_t bytes = 0;
    std::int64_t madeNs = 0; // when its data were last written: the order of the set
    bool operator==(const SetDocument&) const = default;
};

// The set a write of a project makes on discs of one capacity.
struct ProjectSetPlan
{
    std::vector<SetDocument> documents; // in the order of the set
    // For each of `documents`, its index in the list the plan was made from.
    std::vector<std::size_t> from;
    std::uint64_t capacityBlocks = 0;
    DiscSetPlan plan;

    // The documents as PlanDiscSet and SetIndexText take them.
    std::vector<PlannedDocument> Planned() const;
};

// The one planning of a set, for the engine's write of disc K and for the burn page
// before it: orders `documents` as they were made (modification time, then path), keeps
// on every disc the room for the set's index, for the checksum list when `checksums`,
// and for the `folders` below the root (any disc may hold any folder), and places the
// documents on discs of `capacityBlocks` blocks (PlanDiscSet). `project` is the
// project's name, which the index carries.
ProjectSetPlan PlanProjectSet(const std::vector<SetDocument>& documents, std::uint64_t folders,
                              const std::string& project, bool checksums,
                              std::uint64_t capacityBlocks);
