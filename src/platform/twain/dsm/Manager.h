// The data source manager behind DSM_Entry: one application at a time, its sources
// (every SANE device, then "Image Files"), the protocol's states and the condition of
// the last failure.
//
// States as the application sees them: 2 loaded, 3 manager open (MSG_OPENDSM), 4 a
// source open, 5 enabled, 6 transfers pending, 7 one image transferred. A call the
// current state does not allow fails with TWCC_SEQERROR; an unknown triplet with
// TWCC_BADPROTOCOL; a call to a source other than the open one with TWCC_BADDEST.
//
// User-interface thread only: the application calls DSM_Entry there, and the source's
// windows and queued calls live there. SANE's device search runs on a thread of its
// own; the source list dialog never waits for it, the calls that need the whole list
// (MSG_GETFIRST, opening a scanner) wait for it at most kSearchLimit.
#pragma once

#include "platform/twain/Twain.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/Source.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace dsm
{

// How long the device search may take before the list is given without its scanners
// (a network server that accepts and then does not answer holds it as long as that).
inline constexpr std::chrono::milliseconds kSearchLimit{15000};
// How long MSG_GETDEFAULT waits for a search under way before it answers that the
// default is not known yet.
inline constexpr std::chrono::milliseconds kDefaultAnswerWait{30};

class Manager
{
public:
    static Manager& Instance();

    TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data);

private:
    TW_UINT16 ManagerCall(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 IdentityCall(TW_UINT16 msg, TW_IDENTITY* identity);
    TW_UINT16 SourceCall(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Status(TW_IDENTITY* dest, TW_STATUS* status);
    TW_UINT16 Fail(TW_UINT16 condition);
    void Close();
    // The sources known now, after waiting up to `wait` for the device search: every
    // SANE device once the search has ended, then Image Files (always there).
    const std::vector<SourceEntry>& Sources(std::chrono::milliseconds wait);
    bool Searching() const { return m_listing == Listing::Searching; }
    int DefaultIndex();
    // The remembered scanner when the finished list lacks it: its note, else empty.
    std::string MissingDefaultNote();
    bool DefaultIsMissing();
    const SourceEntry* EntryFor(const TW_IDENTITY& identity);
    static std::string KeyOf(const SourceEntry& entry);

    bool m_open = false;
    TW_IDENTITY m_app{};
    TW_UINT32 m_nextAppId = 1;
    // SANE's device search, started on a thread of its own when the manager opens. The
    // thread fills it in; the manager takes its hold of the library once it finished,
    // or, closing before, leaves the thread to let go of it.
    struct DeviceSearch;
    std::shared_ptr<DeviceSearch> m_search;
    bool m_saneHeld = false;
    enum class Listing
    {
        None,      // not listed in this opening
        Searching, // listed while the search runs: Image Files only
        GaveUp,    // the search took longer than kSearchLimit: Image Files only
        Complete,  // the search's devices and Image Files
    };
    Listing m_listing = Listing::None;
    std::vector<SourceEntry> m_sources;
    std::size_t m_cursor = 0;
    std::unique_ptr<Source> m_source;
    TW_UINT16 m_managerCondition = TWCC_SUCCESS;
    TW_UINT16 m_sourceCondition = TWCC_SUCCESS;
    // Which of the two conditions the call under way sets.
    bool m_callToSource = false;
};

} // namespace dsm
