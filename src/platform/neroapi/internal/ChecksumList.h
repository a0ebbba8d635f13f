// The checksum list SHA256SUMS that a track asked for (NCITEF_CHECKSUM_LIST) carries at
// its root: one line per file of the disc in the format sha256sum writes and
// `sha256sum -c` reads. The digests are taken by the file streams from the very bytes
// they hand to libisofs while the image is written; the list itself is the last file of
// the image (the lowest sort weight), so its text is made only after every other file's
// data has been read. Each line's length is fixed by its path, so the list's size is
// known when the image is laid out, and an estimate counts it exactly.
//
// Threads: lines and slots are added on the session's thread while the track is built;
// digests are filled and the text is made on libisofs's writer thread.
#pragma once

#include "platform/hash/Sha256.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

struct iso_stream;

namespace neroapi
{

class ReadFaults;

// The list's name at the root of the disc.
inline constexpr const char* kChecksumListName = "SHA256SUMS";

// The digest of one file's data as it went into the image. libisofs writes the data of
// streams with the same identity once, so every path of one file shares a slot.
struct ChecksumSlot
{
    hash::Sha256Digest digest{};
    bool done = false; // set once a read of the whole file has ended
};

class ChecksumList
{
public:
    // The slot of the file whose stream identity (iso_stream_get_id) is given; the same
    // slot for the same identity. An empty file's slot is done from the start (libisofs
    // need not open it). Valid as long as the list.
    ChecksumSlot* SlotFor(unsigned int fileSystemId, dev_t device, ino_t inode, off_t size);

    // A line for the file at `path` (relative to the disc's root, '/' between folders).
    void AddLine(std::string path, ChecksumSlot* slot);

    // The lines' paths and slots, in the list's order.
    const std::vector<std::pair<std::string, ChecksumSlot*>>& Lines() const { return m_lines; }

    // The exact size of the list's text.
    std::uint64_t Bytes() const { return m_bytes; }

    // The list's text, or false with `missing` naming a file whose digest was not taken.
    bool Text(std::string& text, std::string& missing) const;

    // One line as sha256sum writes it, with GNU's escaping of a name that holds a
    // backslash, a newline or a carriage return.
    static std::string Line(const hash::Sha256Digest& digest, const std::string& path);

private:
    std::deque<ChecksumSlot> m_slots;
    std::map<std::tuple<unsigned int, dev_t, ino_t>, ChecksumSlot*> m_byIdentity;
    std::vector<std::pair<std::string, ChecksumSlot*>> m_lines;
    std::uint64_t m_bytes = 0;
};

// A libisofs stream (one reference, released with iso_stream_unref) whose data is the
// list's text, made when libisofs opens it. A digest that is missing then is recorded
// in `faults`, so the burn fails rather than write a list that lies. Null when out of
// memory.
struct iso_stream* CreateChecksumListStream(std::shared_ptr<const ChecksumList> list,
                                            std::shared_ptr<ReadFaults> faults);

} // namespace neroapi
