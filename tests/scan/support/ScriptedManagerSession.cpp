/*
 * Connects a test to the loaded manager and builds its scripts. A Session must exist first, since
 * it supplies the Manager that the script functions fill. The small builders each make one Answer,
 * ScriptWorkingSource installs a baseline from them, and ScriptBatch then replaces some of its
 * entries. CallsOf reads back what was recorded.
 */
#include "ScriptedManagerSession.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/memory/GlobalMemory.h"
#include "scan/CTwainLink.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace scripted
{

std::string ModulePath()
{
    return SCRIPTED_MANAGER_MODULE;
}

Session::Session()
{
    m_module = platform::dynlib::Load(ModulePath());
    EXPECT_NE(m_module, nullptr) << platform::dynlib::LastError();
    auto instance = reinterpret_cast<ScriptedManagerInstanceProc>(
        platform::dynlib::FindSymbol(m_module, kScriptedManagerInstance));
    if (instance == nullptr)
    {
        ADD_FAILURE() << "the scripted manager has no " << kScriptedManagerInstance;
        // Gives manager() a valid object to refer to, so the test reports the failure above
        // instead of dereferencing null. The early return also leaves the environment variable
        // unset.
        static Manager unused;
        m_manager = &unused;
        return;
    }
    m_manager = instance();
    m_manager->Reset();
    m_manager->memory = MemoryAccess{&GlobalLock, &GlobalUnlock, &GlobalSize};
    setenv(kDsmModuleVariable, ModulePath().c_str(), 1);
}

Session::~Session()
{
    unsetenv(kDsmModuleVariable);
    // Must come before Unload, because the manager object lives inside the module and m_manager
    // may dangle afterwards.
    m_manager->Reset();
    platform::dynlib::Unload(m_module);
}

Answer Ok()
{
    return Answer{};
}

Answer Failure(TW_UINT16 condition)
{
    Answer answer;
    answer.rc = TWRC_FAILURE;
    answer.condition = condition;
    return answer;
}

// The condition stays TWCC_SUCCESS, so a status request after this answer reports success whatever
// the code is.
Answer Code(TW_UINT16 rc)
{
    Answer answer;
    answer.rc = rc;
    return answer;
}

// The record is zeroed apart from Count, and all of it is written over the caller's.
Answer Pending(TW_UINT16 count)
{
    Answer answer;
    TW_PENDINGXFERS pending{};
    pending.Count = count;
    answer.data = BytesOf(pending);
    return answer;
}

Answer Event(TW_UINT16 rc, TW_UINT16 message)
{
    Answer answer;
    answer.rc = rc;
    answer.event = message;
    return answer;
}

Answer Delivered(HGLOBAL bitmap)
{
    Answer answer;
    answer.rc = TWRC_XFERDONE;
    answer.handle = bitmap;
    return answer;
}

TW_IDENTITY SourceIdentity(const char* productName)
{
    TW_IDENTITY identity{};
    identity.Id = 7;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 8;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    // Copying at most size minus one into a zeroed record keeps the terminating null; longer names
    // are cut.
    std::strncpy(identity.Manufacturer, "Scripted", sizeof identity.Manufacturer - 1);
    std::strncpy(identity.ProductName, productName, sizeof identity.ProductName - 1);
    return identity;
}

// One answer per message is enough, since the last one repeats. Ok() carries no data, so
// MSG_OPENDS leaves the caller's identity record as it was passed.
void ScriptWorkingSource(Manager& manager, const char* productName)
{
    Answer source;
    source.data = BytesOf(SourceIdentity(productName));
    manager.Script(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, {Ok()});
    manager.Script(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, {Ok()});
    manager.Script(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, {source});
    manager.Script(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, {source});
    manager.Script(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, {Ok()});
    manager.Script(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, {Ok()});
    manager.Script(DG_CONTROL, DAT_CAPABILITY, MSG_SET, {Ok()});
    manager.Script(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, {Ok()});
    manager.Script(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, {Ok()});
    manager.Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, {Event(TWRC_NOTDSEVENT, MSG_NULL)});
    manager.Script(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, {Pending(0)});
    manager.Script(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, {Pending(0)});
}

// Call this after ScriptWorkingSource: Script replaces the whole list for a message, so the
// reverse order would lose the batch's event and pending counts. With an empty vector the event is
// still announced, but the image and MSG_ENDXFER calls fail with TWCC_BADPROTOCOL.
void ScriptBatch(Manager& manager, const std::vector<HGLOBAL>& bitmaps)
{
    // The second answer repeats, so the batch is announced only once.
    manager.Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                   {Event(TWRC_DSEVENT, MSG_XFERREADY), Event(TWRC_NOTDSEVENT, MSG_NULL)});
    std::vector<Answer> infos;
    std::vector<Answer> transfers;
    std::vector<Answer> pending;
    for (std::size_t i = 0; i < bitmaps.size(); ++i)
    {
        TW_IMAGEINFO info{};
        info.ImageWidth = static_cast<TW_INT32>(100 + i);
        info.ImageLength = 50;
        Answer described;
        described.data = BytesOf(info);
        infos.push_back(described);
        transfers.push_back(Delivered(bitmaps[i]));
        // Counts what remains after this transfer: two bitmaps give widths 100 and 101 and pending
        // counts 1 and 0.
        pending.push_back(Pending(static_cast<TW_UINT16>(bitmaps.size() - 1 - i)));
    }
    manager.Script(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, infos);
    manager.Script(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, transfers);
    manager.Script(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, pending);
}

// Matches on data type and message only, whatever the group. The result holds copies, so it stays
// usable after the manager is reset.
std::vector<Call> CallsOf(const Manager& manager, TW_UINT16 dat, TW_UINT16 msg)
{
    std::vector<Call> found;
    for (const Call& call : manager.calls)
        if (call.dat == dat && call.msg == msg)
            found.push_back(call);
    return found;
}

} // namespace scripted
