// A scripted data source manager for the scanner link's tests: a loadable module whose
// DSM_Entry records every call (origin, destination, group, data type, message and a
// copy of the data) and answers from a script the test sets. The test finds the one
// manager object of the module with dlsym under kScriptedManagerInstance.
//
// The module and the test are one program: the object's members are plain C++ and
// are used on the test's thread only. Global memory handles belong to the test's
// memory adapter; the module reaches them only through the functions the test puts
// into `memory` (to copy a capability's container), and hands out the handles the
// test put into the script (bitmaps, containers) without touching them.
#pragma once

#include "platform/twain/Twain.h"

#include <cstddef>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace scripted
{

using Bytes = std::vector<unsigned char>;

struct Call
{
    TW_IDENTITY origin{};
    bool toSource = false; // a destination identity was given
    TW_IDENTITY dest{};
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    Bytes data;      // the record as the caller passed it
    Bytes container; // DAT_CAPABILITY: the bytes of its container, when it had one
    MSG event{};     // DAT_EVENT: the window message offered
};

struct Answer
{
    TW_UINT16 rc = TWRC_SUCCESS;
    TW_UINT16 condition = TWCC_SUCCESS; // what the next status request reports
    Bytes data;                         // written over the start of the caller's record
    TW_HANDLE handle = nullptr; // native transfer: the bitmap; capability: the container
    TW_UINT16 event = MSG_NULL; // DAT_EVENT: the source's message
};

struct MemoryAccess
{
    void* (*lock)(HGLOBAL) = nullptr;
    BOOL (*unlock)(HGLOBAL) = nullptr;
    std::size_t (*size)(HGLOBAL) = nullptr;
};

class Manager
{
public:
    // Forgets the calls and the script; unscripted calls fail with TWCC_BADPROTOCOL.
    // (Inline, like Script: the test calls them on the module's object.)
    void Reset()
    {
        calls.clear();
        m_script.clear();
        m_condition = TWCC_SUCCESS;
    }
    // The answers to a call, in turn; the last one repeats.
    void Script(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, std::vector<Answer> answers)
    {
        m_script[Key{dg, dat, msg}] = std::move(answers);
    }

    // Every call so far, status requests included, in order.
    std::vector<Call> calls;
    MemoryAccess memory;

    // The module's DSM_Entry.
    TW_UINT16 Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 dg, TW_UINT16 dat,
                    TW_UINT16 msg, TW_MEMREF pData);

private:
    using Key = std::tuple<TW_UINT32, TW_UINT16, TW_UINT16>;
    std::map<Key, std::vector<Answer>> m_script;
    TW_UINT16 m_condition = TWCC_SUCCESS;
};

// The size of the record a call of this data type passes.
std::size_t RecordSize(TW_UINT16 dat);

} // namespace scripted

inline constexpr const char* kScriptedManagerInstance = "ScriptedManagerInstance";
using ScriptedManagerInstanceProc = scripted::Manager* (*)();
