#include "burn/DiscSetPlan.h"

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
