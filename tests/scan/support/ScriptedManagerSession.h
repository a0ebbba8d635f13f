// The test's side of the scripted manager: loads the module, points the scanner link
// at it (LEDGERLY_TWAIN_DSM) and gives scripts for the usual conversations.
// Test thread only.
#pragma once

#include "ScriptedManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace scripted
{

// The module's file in the build tree.
std::string ModulePath();

// While it lives, the link loads the scripted manager; the manager starts with no
// script and no calls, and reaches handles through this program's memory adapter.
class Session
{
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Manager& manager() { return *m_manager; }

private:
    void* m_module = nullptr;
    Manager* m_manager = nullptr;
};

// A field of a packed record, copied out: gtest binds references to what it compares,
// and a reference to a misaligned field is undefined.
template <typename T>
T Value(T field)
{
    return field;
}

template <typename Record>
Bytes BytesOf(const Record& record)
{
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

template <typename Record>
Record RecordOf(const Bytes& bytes)
{
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

Answer Ok();
Answer Failure(TW_UINT16 condition);
Answer Code(TW_UINT16 rc);
// MSG_ENDXFER's answer: `count` transfers still pending.
Answer Pending(TW_UINT16 count);
// MSG_PROCESSEVENT's answer.
Answer Event(TW_UINT16 rc, TW_UINT16 message);
// A native transfer that hands over the bitmap.
Answer Delivered(HGLOBAL bitmap);

TW_IDENTITY SourceIdentity(const char* productName);

// A manager and a source that agree to everything the link asks: the default and the
// selected source is `productName`, the transfer count is taken, events are not the
// source's, and no image is pending.
void ScriptWorkingSource(Manager& manager, const char* productName = "Scripted Scanner");

// The source's next event announces the bitmaps, delivered in this order, each with
// image information of its own width.
void ScriptBatch(Manager& manager, const std::vector<HGLOBAL>& bitmaps);

// The calls of one message, in order.
std::vector<Call> CallsOf(const Manager& manager, TW_UINT16 dat, TW_UINT16 msg);

} // namespace scripted
