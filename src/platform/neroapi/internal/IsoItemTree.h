// Reading the engine's ISO item records, and the library's part of an item that an
// import made (a reference to a file or folder of an earlier image).
//
// Threads: the session's thread.
#pragma once

#include "platform/neroapi/NeroApi.h"

#include <ctime>
#include <string>

struct Iso_Image;
struct Iso_Node;

namespace neroapi
{

// What NeroIsoItem::libraryData points to in an item of an imported tree: the node of
// the imported image (one reference on it) and the image itself (one reference), so
// that the node's data stay readable as long as the item lives. NeroFreeIsoItemTree
// releases both.
struct ImportedNode
{
    struct Iso_Image* image = nullptr;
    struct Iso_Node* node = nullptr;
};

// The item's name: the long copy when there is one, else the fixed field (which need not
// be terminated within its 252 bytes).
std::string ItemName(const NeroIsoItem& item);

// The item's source path, chosen the same way.
std::string ItemSourcePath(const NeroIsoItem& item);

// Items' dates as time values, as mktime of the broken-down local time gives them, for
// the items of one tree (in the time zone as it was when this was made).
class ItemTimes
{
public:
    ItemTimes();

    // False when the record carries no date (all fields zero) or the date has no time
    // value.
    bool Of(const NeroIsoItem& item, std::time_t& time);

private:
    long m_offset = 0; // from UTC, of the last date mktime turned
    bool m_known = false;
};

} // namespace neroapi
