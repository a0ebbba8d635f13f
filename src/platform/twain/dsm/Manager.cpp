/*
 * Receives each protocol call, checks that it is allowed at this point, and routes it to the
 * manager's own operations or to the one open source. Opening the manager starts a device search
 * on another thread; the first identity request waits for it and builds the source list, which
 * then stays fixed until the manager closes. A program opens the manager, picks and opens a
 * source, enables it, transfers pages, and undoes those steps in reverse. Failures leave a
 * condition code on the manager's side or the source's side, and a status request reads it back.
 */
#include "platform/twain/dsm/Manager.h"

#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/twain/dsm/ManagerConfig.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/SelectSourceDialog.h"
#include "platform/ui/Window.h"

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <map>

namespace dsm
{

namespace
{

constexpr TW_UINT32 kFirstSourceId = 0x100;
constexpr const char* kImageFilesKey = "image-files";

// Clearing the whole field first supplies the terminating zero and leaves no stray bytes behind a
// short text.
void CopyText(char (&to)[34], const std::string& text)
{
    std::memset(to, 0, sizeof to);
    // At most 33 bytes, never cutting a UTF-8 character in two.
    std::size_t length = std::min<std::size_t>(text.size(), sizeof to - 1);
    // Steps back while the first byte left out continues a character. With 32 ASCII bytes followed
    // by a two-byte character, the cut at 33 would split it, so 32 bytes are copied.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    {
        --length;
    }
    std::memcpy(to, text.data(), length);
}

TW_IDENTITY SourceIdentity(TW_UINT32 id, const std::string& manufacturer, const std::string& family,
                           const std::string& name)
{
    TW_IDENTITY identity{};
    identity.Id = id;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyText(identity.Version.Info, "1.0");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 8;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyText(identity.Manufacturer, manufacturer);
    CopyText(identity.ProductFamily, family);
    CopyText(identity.ProductName, name);
    return identity;
}

} // namespace

Manager& Manager::Instance()
{
    static Manager manager;
    return manager;
}

// Depends on m_callToSource, which Entry sets before anything can fail. Opening and closing a
// source are calls to the manager, so their failures are recorded on its side.
TW_UINT16 Manager::Fail(TW_UINT16 condition)
{
    (m_callToSource ? m_sourceCondition : m_managerCondition) = condition;
    return TWRC_FAILURE;
}

// The checks run from general to specific: status request, known caller, then destination. The
// caller is recognised by the Id that MSG_OPENDSM wrote into its identity, so it has to pass that
// identity, or a copy of it, from then on.
TW_UINT16 Manager::Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                         TW_MEMREF data)
{
    m_callToSource = dest != nullptr;
    // Handled before the open check and before the condition is reset: a program can ask why
    // opening failed, and asking does not erase the answer.
    if (dg == DG_CONTROL && dat == DAT_STATUS)
    {
        return msg == MSG_GET ? Status(dest, static_cast<TW_STATUS*>(data)) : Fail(TWCC_BADPROTOCOL);
    }
    if (origin == nullptr)
    {
        return Fail(TWCC_BADPROTOCOL);
    }
    if (!(dg == DG_CONTROL && dat == DAT_PARENT && msg == MSG_OPENDSM) && (!m_open || origin->Id != m_app.Id))
    {
        return Fail(m_open ? TWCC_BADPROTOCOL : TWCC_SEQERROR);
    }
    (m_callToSource ? m_sourceCondition : m_managerCondition) = TWCC_SUCCESS;
    if (dest == nullptr)
    {
        if (dg != DG_CONTROL)
        {
            return Fail(TWCC_BADPROTOCOL);
        }
        return ManagerCall(origin, dat, msg, data);
    }
    if (!m_source)
    {
        return Fail(TWCC_SEQERROR);
    }
    // Compared by Id, not by address, so the program may pass a copy of the identity it got from
    // MSG_OPENDS.
    if (dest->Id != m_source->Identity().Id)
    {
        return Fail(TWCC_BADDEST);
    }
    return SourceCall(dg, dat, msg, data);
}

TW_UINT16 Manager::Status(TW_IDENTITY* dest, TW_STATUS* status)
{
    if (status == nullptr)
    {
        return Fail(TWCC_BADVALUE);
    }
    status->Reserved = 0;
    // A call to a source (even one that is not open) answers with the source's side.
    status->ConditionCode = dest == nullptr ? m_managerCondition : m_sourceCondition;
    return TWRC_SUCCESS;
}

TW_UINT16 Manager::ManagerCall(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    switch (dat)
    {
    case DAT_PARENT:
        if (msg == MSG_OPENDSM)
        {
            if (m_open)
            {
                return Fail(TWCC_SEQERROR);
            }
            if (data == nullptr)
            {
                return Fail(TWCC_BADVALUE);
            }
            // The Id is written into the caller's structure before the copy is taken, so both hold
            // the value that Entry compares on later calls.
            origin->Id = m_nextAppId++;
            m_app = *origin;
            m_open = true;
            // Runs on its own thread so that opening does not wait for the device search. The
            // lambda captures nothing and returns its findings through the future, so it never
            // touches the manager's members.
            m_search = std::async(std::launch::async, [] {
                DeviceSearch search;
                search.saneHeld = SaneLibrary::Acquire();
                if (search.saneHeld)
                {
                    search.devices = SaneLibrary::Devices();
                }
                return search;
            });
            m_managerCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_CLOSEDSM)
        {
            // An open source has to be closed first; the manager does not close it on the
            // program's behalf here.
            if (m_source)
            {
                return Fail(TWCC_SEQERROR);
            }
            Close();
            return TWRC_SUCCESS;
        }
        return Fail(TWCC_BADPROTOCOL);
    case DAT_IDENTITY:
        return IdentityCall(msg, static_cast<TW_IDENTITY*>(data));
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

// The order matters: the source goes first, while SANE is still held, and SANE is released last.
void Manager::Close()
{
    m_source.reset();
    // The future is still valid only if no source list was asked for. Its result must be collected
    // even then, since it alone tells whether SANE was acquired and needs a release. This waits
    // for a search that is still running.
    if (m_search.valid())
    {
        m_saneHeld = m_search.get().saneHeld || m_saneHeld;
    }
    m_sources.clear();
    m_listed = false;
    m_open = false;
    m_app = TW_IDENTITY{};
    if (m_saneHeld)
    {
        SaneLibrary::Release();
        m_saneHeld = false;
    }
}

// Builds the list once per opening of the manager. The first call waits for the search to finish,
// and later calls return the same vector, so Ids and positions stay valid until Close. The Image
// Files source is added last in every case, so the list is never empty, even without SANE or a
// device.
const std::vector<SourceEntry>& Manager::Sources()
{
    if (m_listed)
    {
        return m_sources;
    }
    m_listed = true;
    m_sources.clear();
    std::vector<SaneDeviceInfo> devices;
    if (m_search.valid())
    {
        DeviceSearch search = m_search.get();
        m_saneHeld = search.saneHeld;
        devices = std::move(search.devices);
    }
    // Counts each full name before any source is built, so that the first of two equal devices
    // gets the longer form as well, not just the second.
    std::map<std::string, int> seen;
    for (const SaneDeviceInfo& device : devices)
    {
        ++seen[device.vendor + " " + device.model];
    }
    TW_UINT32 id = kFirstSourceId;
    for (const SaneDeviceInfo& device : devices)
    {
        std::string name = device.vendor + " " + device.model;
        // Two devices of one model are told apart by their device names.
        if (seen[name] > 1 || name.size() > 33)
        {
            // Two devices d1 and d2 of vendor V and model M become "M (d1)" and "M (d2)". A name
            // over 33 bytes takes this form too, as it would not fit the identity's field;
            // CopyText cuts the result if it is still too long.
            name = device.model + " (" + device.name + ")";
        }
        m_sources.push_back({SourceIdentity(id++, device.vendor, "SANE", name), device.name});
    }
    // Takes the next Id after the devices: with two scanners at 0x100 and 0x101 it is 0x102. The
    // empty device name is what marks this entry for KeyOf.
    m_sources.push_back({SourceIdentity(id, "Ledgerly", "Files", testdrive::kImageFilesSourceName), {}});
    return m_sources;
}

// This key is saved instead of the Id, because Ids follow the order of the search and can differ
// next time. The "device:" prefix keeps a device that happens to be named "image-files" apart from
// the files source.
std::string Manager::KeyOf(const SourceEntry& entry)
{
    return entry.deviceName.empty() ? kImageFilesKey : "device:" + entry.deviceName;
}

int Manager::DefaultIndex()
{
    const std::vector<SourceEntry>& sources = Sources();
    const std::string key = LoadDefaultSourceKey();
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        // A saved scanner that is not in the list matches nothing, and the result is 0, just as
        // without a saved choice.
        if (KeyOf(sources[i]) == key)
        {
            return static_cast<int>(i);
        }
    }
    // Without a choice: the first scanner; the Image Files source on a machine without one.
    return 0;
}

TW_UINT16 Manager::IdentityCall(TW_UINT16 msg, TW_IDENTITY* identity)
{
    if (identity == nullptr)
    {
        return Fail(TWCC_BADVALUE);
    }
    // Fetched before the message is looked at, so whichever identity request comes first waits for
    // the device search.
    const std::vector<SourceEntry>& sources = Sources();
    switch (msg)
    {
    case MSG_GETDEFAULT:
        *identity = sources[static_cast<std::size_t>(DefaultIndex())].identity;
        return TWRC_SUCCESS;
    case MSG_GETFIRST:
        // Rewinds and then shares the code of MSG_GETNEXT. With a single source, MSG_GETFIRST
        // returns it and the following MSG_GETNEXT gives TWRC_ENDOFLIST, leaving the caller's
        // identity unchanged.
        m_cursor = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        if (m_cursor >= sources.size())
        {
            return TWRC_ENDOFLIST;
        }
        *identity = sources[m_cursor++].identity;
        return TWRC_SUCCESS;
    case MSG_USERSELECT:
    {
        // The list is a widget dialog, which needs a QApplication; a plain QCoreApplication or
        // none at all is refused.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        {
            return Fail(TWCC_BUMMER);
        }
        std::vector<std::string> names;
        for (const SourceEntry& entry : sources)
        {
            names.emplace_back(entry.identity.ProductName);
        }
        // The names are in the order of `sources`, so the answer is an index into it; a negative
        // one means that the person cancelled.
        const int chosen = ChooseFromList(names, DefaultIndex());
        if (chosen < 0)
        {
            return TWRC_CANCEL;
        }
        const SourceEntry& entry = sources[static_cast<std::size_t>(chosen)];
        *identity = entry.identity;
        // A choice that cannot be kept is still this session's choice.
        SaveDefaultSourceKey(KeyOf(entry));
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
    {
        if (m_source)
        {
            return Fail(TWCC_MAXCONNECTIONS);
        }
        const SourceEntry* entry = nullptr;
        // A non-zero Id decides alone, and the name is then ignored. With Id 0 the whole product
        // name must match, so a program can reopen a source by a name it remembered. An Id or name
        // that fits no entry ends in TWCC_NODS, not in the default source.
        for (const SourceEntry& candidate : sources)
        {
            if ((identity->Id != 0 && candidate.identity.Id == identity->Id) ||
                (identity->Id == 0 && identity->ProductName[0] != '\0' &&
                 std::strncmp(candidate.identity.ProductName, identity->ProductName, 34) == 0))
            {
                entry = &candidate;
            }
        }
        if (entry == nullptr && identity->Id == 0 && identity->ProductName[0] == '\0')
        {
            // A cleared identity opens the default source.
            entry = &sources[static_cast<std::size_t>(DefaultIndex())];
        }
        if (entry == nullptr)
        {
            return Fail(TWCC_NODS);
        }
        TW_UINT16 condition = TWCC_SUCCESS;
        m_source = Source::Open(*entry, condition);
        if (!m_source)
        {
            return Fail(condition);
        }
        *identity = entry->identity;
        // Clears what an earlier source may have left, so that a status request for the new one
        // starts at success.
        m_sourceCondition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
        if (!m_source)
        {
            return Fail(TWCC_SEQERROR);
        }
        if (identity->Id != m_source->Identity().Id)
        {
            return Fail(TWCC_BADDEST);
        }
        // State 4 is the standard's number for open but not enabled, so the source must be
        // disabled before it can be closed.
        if (m_source->State() != 4)
        {
            return Fail(TWCC_SEQERROR);
        }
        m_source.reset();
        return TWRC_SUCCESS;
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

// Checks each request against the source's state in the standard's numbering: 4 open, 5 enabled, 6
// a page ready, 7 a page transferred but not yet ended. A request in the wrong state gets
// TWCC_SEQERROR and does not reach the source.
TW_UINT16 Manager::SourceCall(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    Source& source = *m_source;
    const int state = source.State();
    TW_UINT16 condition = TWCC_SUCCESS;
    TW_UINT16 rc = TWRC_FAILURE;
    if (data == nullptr)
    {
        return Fail(TWCC_BADVALUE);
    }
    if (dg == DG_CONTROL && dat == DAT_USERINTERFACE && msg == MSG_ENABLEDS)
    {
        if (state != 4)
        {
            return Fail(TWCC_SEQERROR);
        }
        rc = source.Enable(*static_cast<TW_USERINTERFACE*>(data), condition);
    }
    else if (dg == DG_CONTROL && dat == DAT_USERINTERFACE && msg == MSG_DISABLEDS)
    {
        if (state != 5)
        {
            return Fail(TWCC_SEQERROR);
        }
        rc = source.Disable();
    }
    else if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT)
    {
        if (state < 5)
        {
            // The answer is cleared even on failure, so a program that reads TWMessage without
            // checking the return code finds no stale event.
            static_cast<TW_EVENT*>(data)->TWMessage = MSG_NULL;
            return Fail(TWCC_SEQERROR);
        }
        // Returned as it is, because the source reports no condition for events.
        return source.ProcessEvent(*static_cast<TW_EVENT*>(data));
    }
    else if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS && (msg == MSG_ENDXFER || msg == MSG_RESET || msg == MSG_GET))
    {
        auto& pending = *static_cast<TW_PENDINGXFERS*>(data);
        if (msg == MSG_GET)
        {
            if (state < 4)
            {
                return Fail(TWCC_SEQERROR);
            }
            // Says only whether a page is waiting, not how many: 1 from state 6 on, otherwise 0.
            pending.Count = static_cast<TW_UINT16>(state >= 6 ? 1 : 0);
            pending.EOJ = 0;
            return TWRC_SUCCESS;
        }
        // MSG_ENDXFER is allowed in state 6 as well as 7, so a program can pass over a page it has
        // not fetched. MSG_RESET is refused in state 7, where the current page must be ended
        // first.
        if ((msg == MSG_ENDXFER && state != 6 && state != 7) || (msg == MSG_RESET && state != 6))
        {
            return Fail(TWCC_SEQERROR);
        }
        rc = msg == MSG_ENDXFER ? source.EndTransfer(pending) : source.ResetTransfers(pending);
    }
    else if (dg == DG_CONTROL && dat == DAT_CAPABILITY)
    {
        // No state is checked on this path; the message and the state are the source's to judge.
        rc = source.Capability(msg, *static_cast<TW_CAPABILITY*>(data), condition);
    }
    else if (dg == DG_IMAGE && dat == DAT_IMAGEINFO && msg == MSG_GET)
    {
        if (state != 6 && state != 7)
        {
            return Fail(TWCC_SEQERROR);
        }
        rc = source.ImageInfo(*static_cast<TW_IMAGEINFO*>(data), condition);
    }
    else if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER && msg == MSG_GET)
    {
        if (state != 6)
        {
            return Fail(TWCC_SEQERROR);
        }
        rc = source.NativeTransfer(*static_cast<TW_HANDLE*>(data), condition);
    }
    else
    {
        return Fail(TWCC_BADPROTOCOL);
    }
    // The one place where a condition reported by the source is stored for the next status
    // request; other return codes pass through unchanged.
    return rc == TWRC_FAILURE ? Fail(condition) : rc;
}

} // namespace dsm
