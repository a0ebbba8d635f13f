#include "platform/neroapi/internal/IsoItemTree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libisofs/libisofs.h>

namespace neroapi
{
namespace
{

std::string FixedField(const char* field, const char* longCopy)
{
    if (longCopy)
        return longCopy;
    return std::string(field, strnlen(field, sizeof(NeroIsoItem::fileName)));
}

void ReleaseImported(NeroIsoItem& item)
{
    auto* imported = static_cast<ImportedNode*>(item.libraryData);
    if (!imported)
        return;
    if (imported->node)
        iso_node_unref(imported->node);
    if (imported->image)
        iso_image_unref(imported->image);
    delete imported;
    item.libraryData = nullptr;
}

} // namespace

std::string ItemName(const NeroIsoItem& item)
{
    return FixedField(item.fileName, item.longFileName);
}

std::string ItemSourcePath(const NeroIsoItem& item)
{
    return FixedField(item.sourceFilePath, item.longSourceFilePath);
}

ItemTimes::ItemTimes()
{
    ::tzset();
}

bool ItemTimes::Of(const NeroIsoItem& item, std::time_t& time)
{
    const NeroItemDate& date = item.date;
    if (date.sec == 0 && date.min == 0 && date.hour == 0 && date.mday == 0 && date.mon == 0 &&
        date.year == 0)
        return false;
    std::tm broken{};
    broken.tm_sec = date.sec;
    broken.tm_min = date.min;
    broken.tm_hour = date.hour;
    broken.tm_mday = date.mday;
    broken.tm_mon = date.mon;
    broken.tm_year = date.year;
    // The record's daylight-saving flag is what localtime said for that moment; -1 would
    // let mktime guess, which is wrong for the repeated hour at the end of summer time.
    broken.tm_isdst = date.isdst;
    // mktime looks the time-zone file up again on every call, a path lookup for every
    // item of a large tree. The offset from UTC it gave last is tried first, and the
    // result kept only when localtime_r (which uses the zone loaded last) turns it back
    // into exactly the item's fields and daylight-saving flag; anything else (another
    // offset, the repeated hour, fields out of range) is mktime's.
    if (m_known)
    {
        std::tm utc = broken;
        const std::time_t guess = ::timegm(&utc) - m_offset;
        std::tm back{};
        if (guess != static_cast<std::time_t>(-1) && ::localtime_r(&guess, &back) &&
            back.tm_sec == broken.tm_sec && back.tm_min == broken.tm_min &&
            back.tm_hour == broken.tm_hour && back.tm_mday == broken.tm_mday &&
            back.tm_mon == broken.tm_mon && back.tm_year == broken.tm_year &&
            back.tm_isdst == broken.tm_isdst)
        {
            time = guess;
            return true;
        }
    }
    time = std::mktime(&broken);
    if (time == static_cast<std::time_t>(-1))
        return false;
    m_offset = broken.tm_gmtoff;
    m_known = true;
    return true;
}

} // namespace neroapi

using namespace neroapi;

NEROAPI_EXPORT NeroIsoItem* NeroCreateIsoItemOfSize(std::size_t size)
{
    // Callers may ask for more than our record (their own trailing bytes); never less.
    const std::size_t bytes = size < sizeof(NeroIsoItem) ? sizeof(NeroIsoItem) : size;
    return static_cast<NeroIsoItem*>(std::calloc(1, bytes));
}

NEROAPI_EXPORT void NeroFreeIsoItemTree(NeroIsoItem* list)
{
    // Siblings iteratively, children recursively: a long folder must not cost stack.
    while (list)
    {
        NeroIsoItem* next = list->nextItem;
        NeroFreeIsoItemTree(list->firstChild);
        if (list->isReference)
        {
            // The import made these copies, so they are ours to release.
            std::free(list->longFileName);
            std::free(list->longSourceFilePath);
        }
        ReleaseImported(*list);
        std::free(list);
        list = next;
    }
}
