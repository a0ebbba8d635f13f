/*
 * Records calls and plays back scripted answers. Entry first copies the call's arguments into
 * `calls`, so refused calls are kept too, then answers a status request from m_condition or looks
 * up the script by group, data type and message. Each call other than a status request leaves its
 * condition in m_condition for the next status request. The two exported functions at the end work
 * on the same g_manager, so what a test scripts through one is what callers of the other get.
 */
#include "ScriptedManager.h"

#include <algorithm>
#include <cstring>

namespace scripted
{

// Zero for a type not listed: Entry then records the call with empty data and copies none of the
// answer's data out.
std::size_t RecordSize(TW_UINT16 dat)
{
    switch (dat)
    {
    case DAT_CAPABILITY:
        return sizeof(TW_CAPABILITY);
    case DAT_EVENT:
        return sizeof(TW_EVENT);
    case DAT_IDENTITY:
        return sizeof(TW_IDENTITY);
    case DAT_PARENT:
        return sizeof(HWND);
    case DAT_PENDINGXFERS:
        return sizeof(TW_PENDINGXFERS);
    case DAT_STATUS:
        return sizeof(TW_STATUS);
    case DAT_USERINTERFACE:
        return sizeof(TW_USERINTERFACE);
    case DAT_IMAGEINFO:
        return sizeof(TW_IMAGEINFO);
    case DAT_IMAGENATIVEXFER:
        return sizeof(TW_HANDLE);
    default:
        return 0;
    }
}

TW_UINT16 Manager::Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg, TW_UINT16 dat,
                         TW_UINT16 msg, TW_MEMREF pData)
{
    Call call;
    if (pOrigin != nullptr)
        call.origin = *pOrigin;
    call.toSource = pDest != nullptr;
    if (pDest != nullptr)
        call.dest = *pDest;
    call.dg = dg;
    call.dat = dat;
    call.msg = msg;
    const std::size_t size = RecordSize(dat);
    auto* record = static_cast<unsigned char*>(pData);
    if (record != nullptr)
        call.data.assign(record, record + size);
    // The record holds only a pointer to the window message, so the message itself is copied while
    // the caller's pointer is still good.
    if (dat == DAT_EVENT && record != nullptr)
    {
        TW_EVENT event;
        std::memcpy(&event, record, sizeof event);
        if (event.pEvent != nullptr)
            std::memcpy(&call.event, event.pEvent, sizeof call.event);
    }
    if (dat == DAT_CAPABILITY && record != nullptr && memory.lock != nullptr)
    {
        TW_CAPABILITY capability;
        std::memcpy(&capability, record, sizeof capability);
        if (const auto* bytes = static_cast<const unsigned char*>(memory.lock(capability.hContainer)))
        {
            call.container.assign(bytes, bytes + memory.size(capability.hContainer));
            memory.unlock(capability.hContainer);
        }
    }
    calls.push_back(call);

    // Reading the condition does not clear it, so repeated requests report the same value. A
    // script for this message is never consulted.
    if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET)
    {
        if (record == nullptr)
            return TWRC_FAILURE;
        const TW_STATUS status{m_condition, 0};
        std::memcpy(record, &status, sizeof status);
        return TWRC_SUCCESS;
    }

    const auto it = m_script.find(Key{dg, dat, msg});
    if (it == m_script.end() || it->second.empty())
    {
        m_condition = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    // Copied, not referenced, because the erase below would invalidate a reference. With answers A
    // and B, three calls get A, B, B.
    const Answer answer = it->second.front();
    if (it->second.size() > 1)
        it->second.erase(it->second.begin());

    if (record != nullptr)
    {
        if (!answer.data.empty())
            std::memcpy(record, answer.data.data(), std::min(size, answer.data.size()));
        if (dat == DAT_IMAGENATIVEXFER)
            std::memcpy(record, &answer.handle, sizeof answer.handle);
        if (dat == DAT_CAPABILITY && msg == MSG_GET)
            std::memcpy(record + offsetof(TW_CAPABILITY, hContainer), &answer.handle,
                        sizeof answer.handle);
        if (dat == DAT_EVENT)
            std::memcpy(record + offsetof(TW_EVENT, TWMessage), &answer.event,
                        sizeof answer.event);
    }
    // Codes such as TWRC_XFERDONE also take the answer's own condition, which is TWCC_SUCCESS
    // unless set.
    m_condition = answer.rc == TWRC_SUCCESS ? TWCC_SUCCESS : answer.condition;
    return answer.rc;
}

} // namespace scripted

namespace
{
scripted::Manager g_manager;
}

// C linkage keeps the name unmangled for lookup by string, and default visibility exports it even
// when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) scripted::Manager* ScriptedManagerInstance()
{
    return &g_manager;
}

extern "C" __attribute__((visibility("default"))) TW_UINT16
DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
          TW_MEMREF pData)
{
    return g_manager.Entry(pOrigin, pDest, dg, dat, msg, pData);
}
