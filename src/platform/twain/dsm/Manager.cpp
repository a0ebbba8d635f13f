/*
 * Answers TWAIN calls for one application at a time and keeps the list of sources it can open: the
 * scanners SANE reports, followed by the image file source. Opening the manager starts a detached
 * thread that asks SANE for devices, and later calls pick up its answer through a shared,
 * mutex-guarded search record. Each call enters through one function, which checks the caller's
 * identity and passes it on to the manager side or to the open source; a failure leaves its
 * condition code on that same side for a later status call. The expected order is open manager,
 * open source, close source, close manager. The manager's own members have no lock, so calls must
 * not overlap.
 */
#include "platform/twain/dsm/Manager.h"

#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/twain/dsm/ManagerConfig.h"
#include "platform/twain/dsm/SaneDevice.h"
#include "platform/twain/dsm/SelectSourceDialog.h"
#include "platform/ui/Window.h"

#include <QApplication>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace dsm
{

namespace
{

// Image Files keeps its identity while the list grows by the scanners found.
constexpr TW_UINT32 kImageFilesId = 0x100;
// Scanners are numbered upwards from here in list order, so the second one found is 0x102.
constexpr TW_UINT32 kFirstDeviceId = 0x101;
constexpr const char* kImageFilesKey = "image-files";
constexpr const char* kDeviceKeyPrefix = "device:";

void CopyText(char (&to)[34], const std::string& text)
{
    // Clearing the whole field guarantees the terminating zero and leaves no stray bytes behind a
    // short text.
    std::memset(to, 0, sizeof to);
    // At most 33 bytes, never cutting a UTF-8 character in two.
    std::size_t length = std::min<std::size_t>(text.size(), sizeof to - 1);
    // The test looks at the first byte left out: if that is a continuation byte, the cut falls
    // inside a character. With 34 bytes ending in a two-byte character, length starts at 33,
    // text[33] is a continuation byte, and 32 bytes are copied.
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

// Shared by the manager and the search thread through a shared_ptr, so it outlives whichever lets
// go first. The mutex guards finished, abandoned, saneHeld and devices; started is not written
// again after construction.
struct Manager::DeviceSearch
{
    std::mutex mutex;
    std::condition_variable done;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool finished = false;
    bool abandoned = false;
    // True while the finished search still owns a hold on the SANE library. Whoever takes the hold
    // over clears this flag, so that it is released once.
    bool saneHeld = false;
    std::vector<SaneDeviceInfo> devices;
};

Manager& Manager::Instance()
{
    static Manager manager;
    return manager;
}

// Relies on Entry having set m_callToSource for the current call, since that picks the side whose
// condition a later DAT_STATUS reads.
TW_UINT16 Manager::Fail(TW_UINT16 condition)
{
    (m_callToSource ? m_sourceCondition : m_managerCondition) = condition;
    return TWRC_FAILURE;
}

TW_UINT16 Manager::Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                         TW_MEMREF data)
{
    m_callToSource = dest != nullptr;
    // Status is answered ahead of the identity checks and of the reset to TWCC_SUCCESS below, so
    // asking works with the manager closed and does not wipe the condition being asked for.
    if (dg == DG_CONTROL && dat == DAT_STATUS)
    {
        return msg == MSG_GET ? Status(dest, static_cast<TW_STATUS*>(data)) : Fail(TWCC_BADPROTOCOL);
    }
    if (origin == nullptr)
    {
        return Fail(TWCC_BADPROTOCOL);
    }
    // MSG_OPENDSM is the one call let through without a matching id, because the id is handed out
    // there. A second opening also gets past this point and is refused in ManagerCall.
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
            // The id is set before the identity is copied, so that m_app.Id matches what the
            // application sends back in later calls. Each opening takes a new number, so an
            // identity kept from an earlier session no longer matches.
            origin->Id = m_nextAppId++;
            m_app = *origin;
            m_open = true;
            m_search = std::make_shared<DeviceSearch>();
            SaneLibrary::KeepLoaded();
            // The thread holds its own reference to the search and does not touch the manager, so
            // Close can drop m_search without waiting for SANE.
            std::thread([search = m_search] {
                // One search at a time asks SANE, also when a former one still waits
                // for a server that does not answer.
                static std::mutex searching;
                std::lock_guard one(searching);
                const bool held = SaneLibrary::AcquireAfresh(std::chrono::seconds(5));
                std::vector<SaneDeviceInfo> devices;
                if (held)
                {
                    // Devices are listed before search->mutex is taken; otherwise Sources and
                    // Close would block for as long as SANE takes to answer.
                    devices = SaneLibrary::Devices();
                }
                std::unique_lock lock(search->mutex);
                // Close sets abandoned under the same mutex. Either it comes first and the hold is
                // released here, or the results are stored first and the manager takes the hold
                // over; the hold is neither lost nor released twice.
                if (search->abandoned)
                {
                    lock.unlock();
                    if (held)
                    {
                        SaneLibrary::Release();
                    }
                    return;
                }
                search->saneHeld = held;
                search->devices = std::move(devices);
                search->finished = true;
                search->done.notify_all();
            }).detach();
            m_managerCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_CLOSEDSM)
        {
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

// Can be called again without effect: the second time there is no search and m_saneHeld is already
// false. The source is dropped first, ahead of giving up the hold on SANE at the end.
void Manager::Close()
{
    m_source.reset();
    if (m_search)
    {
        std::lock_guard lock(m_search->mutex);
        if (m_search->finished)
        {
            // An earlier Sources call may have taken the hold already and cleared the search's
            // flag, hence the "or" with the present value. The lock ends with this block, before
            // m_search.reset() may destroy the mutex.
            m_saneHeld = m_search->saneHeld || m_saneHeld;
            m_search->saneHeld = false;
        }
        else
        {
            // The thread lets go of the library itself once SANE answers.
            m_search->abandoned = true;
        }
    }
    m_search.reset();
    m_sources.clear();
    m_listing = Listing::None;
    m_open = false;
    m_app = TW_IDENTITY{};
    if (m_saneHeld)
    {
        SaneLibrary::Release();
        m_saneHeld = false;
    }
}

// Waits at most `wait` for the search, and not beyond kSearchLimit from its start, then returns
// m_sources, rebuilt if the state of the search has changed. A rebuild invalidates references and
// pointers to earlier entries. The list always ends with Image Files, so it is not empty after
// this call; DefaultIndex depends on both.
const std::vector<SourceEntry>& Manager::Sources(std::chrono::milliseconds wait)
{
    Listing listing = Listing::Complete;
    std::vector<SaneDeviceInfo> devices;
    if (m_search)
    {
        std::unique_lock lock(m_search->mutex);
        const auto giveUp = m_search->started + kSearchLimit;
        // With a wait of zero, or once the limit has passed, this just checks the flag and returns
        // at once.
        m_search->done.wait_until(lock, std::min(std::chrono::steady_clock::now() + wait, giveUp),
                                  [this] { return m_search->finished; });
        if (m_search->finished)
        {
            m_saneHeld = m_search->saneHeld || m_saneHeld;
            m_search->saneHeld = false;
            devices = m_search->devices;
        }
        else
        {
            listing = std::chrono::steady_clock::now() >= giveUp ? Listing::GaveUp : Listing::Searching;
        }
    }
    // An unchanged state means unchanged contents, so the entries stay where they are. A search
    // that finishes after being given up still moves the state to Complete, and its scanners then
    // appear.
    if (listing == m_listing)
    {
        return m_sources;
    }
    m_listing = listing;
    m_sources.clear();
    std::map<std::string, int> seen;
    // Names are counted in a pass of their own, because the first of two equal scanners must
    // already know about the second. Two devices "V M" named d1 and d2 become "M (d1)" and "M
    // (d2)".
    for (const SaneDeviceInfo& device : devices)
    {
        ++seen[device.vendor + " " + device.model];
    }
    TW_UINT32 id = kFirstDeviceId;
    for (const SaneDeviceInfo& device : devices)
    {
        // The limit of 33 is what ProductName can hold beside its terminating zero; CopyText still
        // shortens the replacement name if that is too long as well.
        std::string name = device.vendor + " " + device.model;
        // Two devices of one model are told apart by their device names.
        if (seen[name] > 1 || name.size() > 33)
        {
            name = device.model + " (" + device.name + ")";
        }
        m_sources.push_back({SourceIdentity(id++, device.vendor, "SANE", name), device.name});
    }
    // The empty device name is what marks this entry as Image Files in KeyOf and in the
    // MSG_USERSELECT code.
    m_sources.push_back({SourceIdentity(kImageFilesId, "Ledgerly", "Files", testdrive::kImageFilesSourceName), {}});
    return m_sources;
}

// Gives the text under which a choice is remembered: "image-files", or "device:" and the device
// name. Ids would not do, as they depend on the order in which scanners are found.
std::string Manager::KeyOf(const SourceEntry& entry)
{
    return entry.deviceName.empty() ? kImageFilesKey : kDeviceKeyPrefix + entry.deviceName;
}

// Looks at m_sources as last built, so Sources has to run first. While the search is running the
// answer is false, since the scanner may still turn up.
bool Manager::DefaultIsMissing()
{
    const std::string key = LoadDefaultSourceKey();
    // rfind with position 0 tests for a prefix: it can match at the start of the key and nowhere
    // else.
    if (key.rfind(kDeviceKeyPrefix, 0) != 0 || Searching())
    {
        return false;
    }
    return std::none_of(m_sources.begin(), m_sources.end(),
                        [&key](const SourceEntry& entry) { return KeyOf(entry) == key; });
}

std::string Manager::MissingDefaultNote()
{
    if (!DefaultIsMissing())
    {
        return {};
    }
    std::string name = LoadDefaultSourceName();
    if (name.empty())
    {
        // The key is known to begin with the prefix here, so "device:x1" gives "x1".
        name = LoadDefaultSourceKey().substr(std::char_traits<char>::length(kDeviceKeyPrefix));
    }
    return "The scanner last used, " + name + ", was not found; it may be off or unreachable.";
}

// Index into m_sources of the source to offer or open by default. Sources must have run in this
// session: with an empty list a remembered scanner would give -1, which callers turn into a huge
// index.
int Manager::DefaultIndex()
{
    const std::string key = LoadDefaultSourceKey();
    for (std::size_t i = 0; i < m_sources.size(); ++i)
    {
        if (KeyOf(m_sources[i]) == key)
        {
            return static_cast<int>(i);
        }
    }
    // A remembered scanner that is not (or not yet) there: Image Files for this run,
    // the scanner stays remembered.
    if (key.rfind(kDeviceKeyPrefix, 0) == 0)
    {
        return static_cast<int>(m_sources.size()) - 1;
    }
    // Without a choice: the first scanner; the Image Files source on a machine without one.
    return 0;
}

// Finds the entry by id if there is one, otherwise by product name, otherwise takes the default;
// an unknown id does not fall back to the name. Gives nullptr when nothing fits. The pointer leads
// into m_sources and lasts until the list is rebuilt.
const SourceEntry* Manager::EntryFor(const TW_IDENTITY& identity)
{
    const bool imageFiles =
        identity.Id == kImageFilesId ||
        (identity.Id == 0 && std::strncmp(identity.ProductName, testdrive::kImageFilesSourceName, 34) == 0);
    const bool cleared = identity.Id == 0 && identity.ProductName[0] == '\0';
    // Image Files, and the default when it is Image Files, need no search.
    const bool needsSearch = !imageFiles && !(cleared && LoadDefaultSourceKey() == kImageFilesKey);
    const std::vector<SourceEntry>& sources = Sources(needsSearch ? kSearchLimit : std::chrono::milliseconds(0));
    const SourceEntry* entry = nullptr;
    // The loop runs to the end, so of several entries with the same shortened name the last one is
    // taken.
    for (const SourceEntry& candidate : sources)
    {
        if ((identity.Id != 0 && candidate.identity.Id == identity.Id) ||
            (identity.Id == 0 && identity.ProductName[0] != '\0' &&
             std::strncmp(candidate.identity.ProductName, identity.ProductName, 34) == 0))
        {
            entry = &candidate;
        }
    }
    if (entry == nullptr && cleared)
    {
        // A cleared identity opens the default source.
        entry = &sources[static_cast<std::size_t>(DefaultIndex())];
    }
    return entry;
}

TW_UINT16 Manager::IdentityCall(TW_UINT16 msg, TW_IDENTITY* identity)
{
    if (identity == nullptr)
    {
        return Fail(TWCC_BADVALUE);
    }
    switch (msg)
    {
    case MSG_GETDEFAULT:
    {
        // Waits for the shorter kDefaultAnswerWait instead of the full search limit; the
        // Searching() test below handles a search that needs longer.
        const std::vector<SourceEntry>& sources = Sources(kDefaultAnswerWait);
        if (Searching() && LoadDefaultSourceKey() != kImageFilesKey)
        {
            // Not known before the search ends; opening a cleared identity waits for it.
            return Fail(TWCC_BUMMER);
        }
        *identity = sources[static_cast<std::size_t>(DefaultIndex())].identity;
        return TWRC_SUCCESS;
    }
    // The list is brought up to date here, and MSG_GETNEXT then walks it as it stands, without
    // asking Sources again.
    case MSG_GETFIRST:
        Sources(kSearchLimit);
        m_cursor = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        if (m_cursor >= m_sources.size())
        {
            return TWRC_ENDOFLIST;
        }
        *identity = m_sources[m_cursor++].identity;
        return TWRC_SUCCESS;
    case MSG_USERSELECT:
    {
        // The dialog needs a QApplication; the cast gives null both when there is no application
        // object and when it is a plain QCoreApplication.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        {
            return Fail(TWCC_BUMMER);
        }
        // The dialog asks again while the search runs; the rows it shows last are
        // m_sources as they are when it closes.
        const int chosen = ChooseFromList([this] {
            SourceChoices choices;
            // Sources comes first because DefaultIndex and MissingDefaultNote read the list it
            // leaves behind.
            for (const SourceEntry& entry : Sources(std::chrono::milliseconds(0)))
            {
                choices.names.emplace_back(entry.identity.ProductName);
            }
            choices.current = DefaultIndex();
            choices.searching = Searching();
            choices.note = MissingDefaultNote();
            return choices;
        });
        if (chosen < 0 || static_cast<std::size_t>(chosen) >= m_sources.size())
        {
            return TWRC_CANCEL;
        }
        const SourceEntry& entry = m_sources[static_cast<std::size_t>(chosen)];
        *identity = entry.identity;
        // Image Files in place of a remembered scanner that is not (yet) there is this
        // run's choice only. Any other choice is remembered, also one that cannot be
        // kept (it is still this session's choice).
        const bool standIn = entry.deviceName.empty() &&
                             LoadDefaultSourceKey().rfind(kDeviceKeyPrefix, 0) == 0 &&
                             (Searching() || DefaultIsMissing());
        // With "device:x1" remembered and x1 not found, picking Image Files leaves the key alone;
        // with x1 in the list, the same pick replaces it.
        if (!standIn)
        {
            SaveDefaultSource(KeyOf(entry), entry.identity.ProductName);
        }
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
    {
        // One source can be open at a time. A failed Source::Open leaves m_source empty, so the
        // application may try again.
        if (m_source)
        {
            return Fail(TWCC_MAXCONNECTIONS);
        }
        const SourceEntry* entry = EntryFor(*identity);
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
        // The opening itself is a manager call, for which Entry reset the manager's condition; the
        // source's side could still carry a code from a source opened before.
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
        // State 4 is open but not enabled. An enabled source has to be disabled, and its transfers
        // ended, before it can be closed.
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

// Checks the TWAIN state for most operations before handing them to the source; capability calls
// and their messages are left to the source itself. Entry has made sure that m_source is set.
TW_UINT16 Manager::SourceCall(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    Source& source = *m_source;
    const int state = source.State();
    TW_UINT16 condition = TWCC_SUCCESS;
    TW_UINT16 rc = TWRC_FAILURE;
    // Has to precede the branches, which turn data into references without a further check.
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
            // The application may look at TWMessage even after a failure, so it is set to say that
            // there is no message from the source.
            static_cast<TW_EVENT*>(data)->TWMessage = MSG_NULL;
            return Fail(TWCC_SEQERROR);
        }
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
            // Tells whether a page is waiting, not how many: 1 from state 6 on, 0 in states 4 and
            // 5.
            pending.Count = static_cast<TW_UINT16>(state >= 6 ? 1 : 0);
            pending.EOJ = 0;
            return TWRC_SUCCESS;
        }
        // Ending a transfer is allowed before or after the picture was fetched (states 6 and 7),
        // but dropping the remaining pages just in state 6.
        if ((msg == MSG_ENDXFER && state != 6 && state != 7) || (msg == MSG_RESET && state != 6))
        {
            return Fail(TWCC_SEQERROR);
        }
        rc = msg == MSG_ENDXFER ? source.EndTransfer(pending) : source.ResetTransfers(pending);
    }
    else if (dg == DG_CONTROL && dat == DAT_CAPABILITY)
    {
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
        // Stricter than DAT_IMAGEINFO, which also answers in state 7: once a page has been
        // transferred, it must be ended with MSG_ENDXFER before the next one is fetched.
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
    // Return codes other than TWRC_FAILURE go back unchanged; a failure first records the
    // condition the source filled in.
    return rc == TWRC_FAILURE ? Fail(condition) : rc;
}

} // namespace dsm
