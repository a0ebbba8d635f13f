#include "burn/DiscSetPlan.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{

// The bytes the index of a set can take at most, whatever disc holds each document: a
// line per document with the longest disc number and volume name.
std::uint64_t IndexBytesAtMost(const std::string& project,
                               const std::vector<SetDocument>& documents)
{
    constexpr std::uint64_t kLineOverhead = 10 + 1 + 16 * 4 + 1 + 2;
    std::uint64_t bytes = 100 + project.size();
    for (const SetDocument& document : documents)
        bytes += kLineOverhead + document.path.size();
    return bytes;
}

// The bytes of a checksum list of all documents and the index at most: a digest, two
// spaces, "./", the path and a line end each.
std::uint64_t ChecksumBytesAtMost(const std::vector<SetDocument>& documents)
{
    constexpr std::uint64_t kLineOverhead = 64 + 2 + 2 + 2;
    std::uint64_t bytes = kLineOverhead + std::strlen(kSetIndexName);
    for (const SetDocument& document : documents)
        bytes += kLineOverhead + document.path.size();
    return bytes;
}

} // namespace

DiscSetPlan PlanDiscSet(const std::vector<PlannedDocument>& documents,
                        std::uint64_t capacityBlocks, std::uint64_t reservedBlocks)
{
    DiscSetPlan plan;
    const std::uint64_t overhead = kDiscFixedBlocks + reservedBlocks;
    // What one disc holds for documents: a disc smaller than its own overhead holds none.
    const std::uint64_t room = capacityBlocks > overhead ? capacityBlocks - overhead : 0;
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        const std::uint64_t blocks = DocumentBlocks(documents[i].bytes) + kBlocksPerDocument;
        if (blocks > room)
        {
            plan.discs.clear();
            plan.refusal = "The document " + documents[i].name + " (" +
                           std::to_string(documents[i].bytes) + " bytes, " +
                           std::to_string((documents[i].bytes + (1u << 20) - 1) >> 20) +
                           " MB) is larger than one disc holds (" +
                           std::to_string(room * 2048 >> 20) +
                           " MB): it cannot be written. Nothing was written.";
            return plan;
        }
        if (plan.discs.empty() || used + blocks > room)
        {
            plan.discs.emplace_back();
            used = 0;
        }
        plan.discs.back().push_back(i);
        used += blocks;
    }
    return plan;
}

std::string SetVolumeName(const std::string& project, std::size_t number, std::size_t count)
{
    constexpr std::size_t kJolietVolumeCharacters = 16;
    if (count <= 1)
        return project;
    const std::string suffix = " " + std::to_string(number) + " of " + std::to_string(count);
    // A set of more discs than a name can number is no set a person burns; the suffix
    // alone then stands.
    const std::size_t room =
        suffix.size() < kJolietVolumeCharacters ? kJolietVolumeCharacters - suffix.size() : 0;
    return project.substr(0, room) + suffix;
}

std::string SetIndexText(const std::string& project, const std::vector<PlannedDocument>& documents,
                         const DiscSetPlan& plan)
{
    const std::size_t count = plan.discs.size();
    std::string text = "Documents of " + project + " on " + std::to_string(count) +
                       (count == 1 ? " disc" : " discs") +
                       ": disc number, its volume name, the document\r\n";
    for (std::size_t disc = 0; disc < count; ++disc)
        for (const std::size_t i : plan.discs[disc])
            text += std::to_string(disc + 1) + "\t" + SetVolumeName(project, disc + 1, count) +
                    "\t" + documents[i].name + "\r\n";
    return text;
}

std::vector<PlannedDocument> ProjectSetPlan::Planned() const
{
    std::vector<PlannedDocument> planned;
    for (const SetDocument& document : documents)
        planned.push_back({document.path, document.bytes});
    return planned;
}

ProjectSetPlan PlanProjectSet(const std::vector<SetDocument>& documents, std::uint64_t folders,
                              const std::string& project, bool checksums,
                              std::uint64_t capacityBlocks)
{
    ProjectSetPlan set;
    set.capacityBlocks = capacityBlocks;
    set.from.resize(documents.size());
    std::iota(set.from.begin(), set.from.end(), std::size_t{0});
    std::stable_sort(set.from.begin(), set.from.end(),
                     [&](std::size_t a, std::size_t b)
                     {
                         const SetDocument& x = documents[a];
                         const SetDocument& y = documents[b];
                         return x.madeNs != y.madeNs ? x.madeNs < y.madeNs : x.path < y.path;
                     });
    for (const std::size_t i : set.from)
        set.documents.push_back(documents[i]);
    std::uint64_t reserved =
        DocumentBlocks(IndexBytesAtMost(project, set.documents)) + kBlocksPerDocument;
    if (checksums)
        reserved += DocumentBlocks(ChecksumBytesAtMost(set.documents)) + kBlocksPerDocument;
    // Each folder takes a block of its own in both trees and its record in its parent.
    reserved += folders * (2 + kBlocksPerDocument);
    set.plan = PlanDiscSet(set.Planned(), capacityBlocks, reserved);
    return set;
}
