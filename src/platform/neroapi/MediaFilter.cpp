#include "platform/neroapi/internal/MediaFilter.h"

#include "platform/neroapi/NeroApi.h"

#include <array>

namespace neroapi
{
namespace
{

struct MediaFamily
{
    std::uint32_t family;
    std::uint32_t noRecordable; // the family's "not R" bit
    std::uint32_t noRewritable; // the family's "not RW" bit
};

constexpr std::array<MediaFamily, 3> kFamilies = {{
    {MEDIA_CD, MEDIA_NO_CDR, MEDIA_NO_CDRW},
    {MEDIA_DVD_M, MEDIA_NO_DVD_M_R, MEDIA_NO_DVD_M_RW},
    {MEDIA_DVD_P, MEDIA_NO_DVD_P_R, MEDIA_NO_DVD_P_RW},
}};

constexpr std::uint32_t kFamilyBits = []
{
    std::uint32_t bits = 0;
    for (const MediaFamily& f : kFamilies)
        bits |= f.family | f.noRecordable | f.noRewritable;
    return bits;
}();

// Bit 0: R media of the family, bit 1: RW media; the NO_* bits take one away.
unsigned Kinds(std::uint32_t media, const MediaFamily& f)
{
    if ((media & f.family) == 0)
        return 0;
    unsigned kinds = 3;
    if (media & f.noRecordable)
        kinds &= ~1u;
    if (media & f.noRewritable)
        kinds &= ~2u;
    return kinds;
}

} // namespace

bool DriveServesMask(std::uint32_t writeMedia, std::uint32_t mask)
{
    if (mask == 0)
        return true;
    for (const MediaFamily& f : kFamilies)
        if ((Kinds(writeMedia, f) & Kinds(mask, f)) != 0)
            return true;
    return (writeMedia & mask & ~kFamilyBits) != 0;
}

} // namespace neroapi
