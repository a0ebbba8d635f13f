/*
 * Produces a checksum list in sha256sum's format and serves it to libisofs as a stream whose
 * length is known before the digests are. Files are registered first: SlotFor gives each file
 * identity one slot, and AddLine ties a path to a slot and adds the line's length to the total
 * that Size reports. The text itself is built only in Open, so by then every listed slot must be
 * done, or the open fails and a fault is recorded. Read then copies from that text until Close
 * drops it. Adding a line after libisofs has asked for the size would make the announced length
 * wrong.
 */
#include "platform/neroapi/internal/ChecksumList.h"

#include "platform/neroapi/internal/ReadFaults.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libisofs/libisofs.h>
#include <new>

namespace neroapi
{
namespace
{

// Escaped as GNU sha256sum escapes a name: whether it needs it, and the escaped form.
bool NeedsEscape(const std::string& path)
{
    // These must be the same characters that Escaped rewrites, because a match also puts the
    // leading backslash on the line.
    return path.find_first_of("\\\n\r") != std::string::npos;
}

std::string Escaped(const std::string& path)
{
    std::string text;
    text.reserve(path.size() + 8);
    for (char c : path)
    {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

// The stream's record as libisofs lays it out (it hides the struct from C++).
struct StreamRecord
{
    IsoStreamIface* iface;
    int refcount;
    void* data;
};

struct ListData
{
    std::shared_ptr<const ChecksumList> list;
    std::shared_ptr<ReadFaults> faults;
    std::string text;
    std::size_t position = 0;
    bool open = false;
};

ListData& DataOf(IsoStream* stream)
{
    return *static_cast<ListData*>(reinterpret_cast<StreamRecord*>(stream)->data);
}

int Open(IsoStream* stream)
{
    ListData& data = DataOf(stream);
    if (data.open)
        return static_cast<int>(ISO_FILE_ALREADY_OPENED);
    std::string missing;
    if (!data.list->Text(data.text, missing))
    {
        data.faults->Record(kChecksumListName,
                            "the checksum of '" + missing + "' was not taken while it was written");
        return static_cast<int>(ISO_FILE_ERROR);
    }
    data.position = 0;
    data.open = true;
    return ISO_SUCCESS;
}

int Close(IsoStream* stream)
{
    ListData& data = DataOf(stream);
    if (!data.open)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    data.open = false;
    // Swapping with an empty string gives the memory back, which clear() need not do; a later Open
    // builds the text again.
    std::string().swap(data.text);
    return ISO_SUCCESS;
}

off_t Size(IsoStream* stream)
{
    return static_cast<off_t>(DataOf(stream).list->Bytes());
}

int Read(IsoStream* stream, void* buffer, size_t count)
{
    ListData& data = DataOf(stream);
    if (!data.open)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    // At the end of the text this is 0, which tells the caller that the stream has ended.
    const std::size_t take = std::min(count, data.text.size() - data.position);
    std::memcpy(buffer, data.text.data() + data.position, take);
    data.position += take;
    return static_cast<int>(take);
}

int IsRepeatable(IsoStream* /*stream*/)
{
    return 1;
}

// An identity of its own, so that libisofs never takes the list for another file.
constexpr unsigned int kFileSystemId = 0x4C444753; // "LDGS"

void GetId(IsoStream* /*stream*/, unsigned int* fileSystemId, dev_t* device, ino_t* inode)
{
    *fileSystemId = kFileSystemId;
    *device = 0;
    *inode = 1;
}

void Free(IsoStream* stream)
{
    // Only the data goes here; the record around it is left to libisofs.
    delete &DataOf(stream);
}

int UpdateSize(IsoStream* /*stream*/)
{
    return ISO_SUCCESS;
}

IsoStreamIface kInterface = {
    1,    {'l', 'd', 'g', 's'}, Open,    Close,   Size,    Read, IsRepeatable, GetId,
    Free, UpdateSize,           nullptr, nullptr, nullptr,
};

} // namespace

ChecksumSlot* ChecksumList::SlotFor(unsigned int fileSystemId, dev_t device, ino_t inode, off_t size)
{
    // Paths with the same identity, such as hard links, share one slot and so one digest. Lines
    // and map keep plain pointers, so m_slots must not move its elements as it grows.
    ChecksumSlot*& slot = m_byIdentity[{fileSystemId, device, inode}];
    if (!slot)
    {
        slot = &m_slots.emplace_back();
        if (size == 0)
        {
            // An empty file's digest is known at once, so its line does not depend on any data
            // being read.
            slot->digest = hash::Sha256::Of("", 0);
            slot->done = true;
        }
    }
    return slot;
}

void ChecksumList::AddLine(std::string path, ChecksumSlot* slot)
{
    // A placeholder digest gives the right length, since SHA-256 always takes 64 hex digits:
    // "a.txt" counts 64 + 2 + 5 + 1 = 72 bytes. This has to come before path is moved from.
    m_bytes += Line({}, path).size();
    m_lines.emplace_back(std::move(path), slot);
}

bool ChecksumList::Text(std::string& text, std::string& missing) const
{
    text.clear();
    text.reserve(m_bytes);
    for (const auto& [path, slot] : m_lines)
    {
        if (!slot->done)
        {
            missing = path;
            return false;
        }
        text += Line(slot->digest, path);
    }
    return text.size() == m_bytes;
}

std::string ChecksumList::Line(const hash::Sha256Digest& digest, const std::string& path)
{
    const bool escape = NeedsEscape(path);
    return (escape ? "\\" : "") + hash::ToHex(digest) + "  " + (escape ? Escaped(path) : path) +
           "\n";
}

IsoStream* CreateChecksumListStream(std::shared_ptr<const ChecksumList> list,
                                    std::shared_ptr<ReadFaults> faults)
{
    // libisofs frees the record with free(), so it comes from malloc.
    auto* record = static_cast<StreamRecord*>(std::malloc(sizeof(StreamRecord)));
    if (!record)
        return nullptr;
    auto* data = new (std::nothrow) ListData{std::move(list), std::move(faults), {}, 0, false};
    if (!data)
    {
        std::free(record);
        return nullptr;
    }
    record->iface = &kInterface;
    // The one reference belongs to the caller.
    record->refcount = 1;
    record->data = data;
    return reinterpret_cast<IsoStream*>(record);
}

} // namespace neroapi
