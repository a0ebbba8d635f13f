// Readable names of media bit sets.
#include "platform/neroapi/NeroApi.h"

#include "platform/neroapi/internal/Allocation.h"

#include <array>
#include <string>

using namespace neroapi;

namespace
{

// Turns a set of media bits into a readable, separated list of names. NeroGetTypeNameOfMedia first
// walks the recordable families, where exclusion bits narrow the name, and then the table of
// single bits. The order of the two tables is the order of the names in the result.
struct FamilyName
{
    std::uint32_t family;
    std::uint32_t noRecordable;
    std::uint32_t noRewritable;
    const char* both;
    const char* recordable;
    const char* rewritable;
};

// The families whose NO_* bits pick R or RW media, in the order names are listed.
constexpr std::array<FamilyName, 4> kFamilies = {{
    {MEDIA_CD, MEDIA_NO_CDR, MEDIA_NO_CDRW, "CD-R/RW", "CD-R", "CD-RW"},
    {MEDIA_DVD_M, MEDIA_NO_DVD_M_R, MEDIA_NO_DVD_M_RW, "DVD-R/RW", "DVD-R", "DVD-RW"},
    {MEDIA_DVD_P, MEDIA_NO_DVD_P_R, MEDIA_NO_DVD_P_RW, "DVD+R/RW", "DVD+R", "DVD+RW"},
    {MEDIA_BD, MEDIA_NO_BD_R, MEDIA_NO_BD_RE, "BD-R/RE", "BD-R", "BD-RE"},
}};

struct BitName
{
    std::uint32_t bit;
    const char* name;
};

constexpr std::array<BitName, 10> kBits = {{
    {MEDIA_DDCD, "DDCD"},
    {MEDIA_DVD_RAM, "DVD-RAM"},
    {MEDIA_ML, "Multi-level"},
    {MEDIA_MRW, "Mount Rainier"},
    {MEDIA_DVD_ROM, "DVD-ROM"},
    {MEDIA_CDROM, "CD-ROM"},
    {MEDIA_FPACKET, "Fixed packet writing"},
    {MEDIA_VPACKET, "Variable packet writing"},
    {MEDIA_HDB, "HD-BURN"},
    {0x40000, "DVD"},
}};

} // namespace

NEROAPI_EXPORT char* NeroGetTypeNameOfMedia(std::uint32_t media, const char* delimiter)
{
    // Only a null delimiter selects the default; an empty one joins the names with nothing between
    // them.
    const std::string separator = delimiter ? delimiter : ", ";
    std::string names;
    auto add = [&](const char* name)
    {
        if (!names.empty())
            names += separator;
        names += name;
    };
    for (const FamilyName& f : kFamilies)
    {
        if ((media & f.family) == 0)
            continue;
        // The exclusion bits take kinds away: MEDIA_CD alone gives "CD-R/RW", and with
        // MEDIA_NO_CDRW added it gives "CD-R". With both exclusion bits set the family adds no
        // name.
        const bool r = (media & f.noRecordable) == 0;
        const bool rw = (media & f.noRewritable) == 0;
        if (r && rw)
            add(f.both);
        else if (r)
            add(f.recordable);
        else if (rw)
            add(f.rewritable);
    }
    for (const BitName& b : kBits)
        if (media & b.bit)
            add(b.name);
    // Reached with no known bit set, or with each family present fully excluded.
    if (names.empty())
        names = "None";
    return DuplicateText(names);
}
