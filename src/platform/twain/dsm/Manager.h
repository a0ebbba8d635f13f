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
// windows and queued calls live there.
#pragma once

#include "platform/twain/Twain.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/Source.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace dsm
{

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
    // The sources, found once per opening of the manager.
    const std::vector<SourceEntry>& Sources();
    int DefaultIndex();
    static std::string KeyOf(const SourceEntry& entry);

    bool m_open = false;
    TW_IDENTITY m_app{};
    TW_UINT32 m_nextAppId = 1;
    // SANE's device search, started on a worker when the manager opens (it asks every
    // backend, network ones too, and may take seconds); the first listing waits for it.
    struct DeviceSearch
    {
        bool saneHeld = false;
        std::vector<SaneDeviceInfo> devices;
    };
    std::future<DeviceSearch> m_search;
    bool m_saneHeld = false;
    bool m_listed = false;
    std::vector<SourceEntry> m_sources;
    std::size_t m_cursor = 0;
    std::unique_ptr<Source> m_source;
    TW_UINT16 m_managerCondition = TWCC_SUCCESS;
    TW_UINT16 m_sourceCondition = TWCC_SUCCESS;
    // Which of the two conditions the call under way sets.
    bool m_callToSource = false;
};

} // namespace dsm
