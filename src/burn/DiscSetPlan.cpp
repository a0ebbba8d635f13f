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
