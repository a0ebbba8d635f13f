// The scanner link against the scripted manager: what it sends for each operation, and
// how it follows the manager's answers through a scan.
#include "ScriptedManagerSession.h"

#include "platform/memory/GlobalMemory.h"
#include "platform/ui/Window.h"
#include "scan/CTwainLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using scripted::Call;
using scripted::CallsOf;
using scripted::Value;
using scripted::RecordOf;

// What one call of the image hook saw. It has to be noted inside the hook, because the link frees
// the handle once the hook returns and its size then reads 0.
struct Received
{
    TW_HANDLE handle = nullptr;
    std::size_t liveBytes = 0;          // GlobalSize of the handle inside the hook
    bool earlierStillLive = false;      // a handle of an earlier hook was still live
    TW_INT32 width = 0;
};

// A link that keeps what its hook sees and can be told how to treat each image.
class RecordingLink : public CTwainLink
{
public:
    using CTwainLink::CTwainLink;

    void OnImageReceived(TW_HANDLE hBitmap, const TW_IMAGEINFO& info) override
    {
        Received received;
        received.handle = hBitmap;
        received.liveBytes = GlobalSize(hBitmap);
        // Runs before the new entry is added, so the present handle, which is rightly still live,
        // is not taken for an earlier one.
        for (const Received& earlier : m_received)
            received.earlierStillLive = received.earlierStillLive || GlobalSize(earlier.handle) != 0;
        received.width = info.ImageWidth;
        m_received.push_back(received);
    }
    // Uses up one planned action per image, first to last, and falls back on the link's own choice
    // when none is left. With {kSkipImage, kTransferImage} the first image is skipped, the second
    // fetched, and a third would follow the default.
    int ChooseTransferAction(const TW_IMAGEINFO& info) override
    {
        if (m_actions.empty())
            return CTwainLink::ChooseTransferAction(info);
        const int action = m_actions.front();
        m_actions.erase(m_actions.begin());
        return action;
    }
    // Asked when the source requests to be closed; FALSE keeps it open and enabled.
    BOOL MayCloseSource() override { return m_mayClose; }

    std::vector<Received> m_received;
    std::vector<int> m_actions;
    BOOL m_mayClose = TRUE;
};

// The name is a field of fixed size, so the length is bounded by the field in case no terminator
// is found in it.
std::string ProductName(const TW_IDENTITY& identity)
{
    return std::string(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
}

// (data group, data type, message, to the source) of each call but status requests.
struct Sent
{
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    bool toSource;
    // Lets whole sequences be compared at once, so a missing, extra or misplaced call fails the
    // test.
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    // Data types and messages print in hexadecimal; std::dec puts the stream back so that numbers
    // printed afterwards are decimal again.
    return out << "{dg " << sent.dg << ", dat 0x" << std::hex << sent.dat << ", msg 0x" << sent.msg
               << std::dec << (sent.toSource ? ", source}" : ", manager}");
}

// Drives the link directly with a bare window and no page. A test scripts the manager's answers,
// calls the link or offers it a message, then checks the recorded calls and the link's public
// state.
class TwainLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be done before a link is made, since a link constructed with a window calls the
        // manager at once.
        scripted::ScriptWorkingSource(manager());
        m_window = ui::CreateWindowHandle([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    }
    void TearDown() override
    {
        // The link goes while its parent window and the scripted manager still exist, so that
        // closing calls still have both.
        m_link.reset();
        ui::DestroyWindowHandle(m_window);
        for (HGLOBAL bitmap : m_bitmaps)
            GlobalFree(bitmap);
    }

    scripted::Manager& manager() { return *m_manager; }

    RecordingLink& Attach()
    {
        // The new link is constructed before the old one is destroyed. Tests that attach
        // repeatedly therefore reset m_link first, or the calls of both would mix.
        m_link = std::make_unique<RecordingLink>(m_window);
        return *m_link;
    }
    // Attached, with the source open and enabled by a scan.
    RecordingLink& Scanning()
    {
        RecordingLink& link = Attach();
        // EXPECT and not ASSERT, because an assertion that returns early is not possible in a
        // function with a result.
        EXPECT_TRUE(link.StartScan(-1));
        return link;
    }
    HGLOBAL Bitmap(std::size_t bytes)
    {
        // Zeroed memory, not a real bitmap: the link passes the handle on and the recording hook
        // only asks for its size.
        m_bitmaps.push_back(GlobalAlloc(GHND, bytes));
        return m_bitmaps.back();
    }
    BOOL Offer(RecordingLink& link)
    {
        // The numbers are arbitrary but distinct, so a test can recognize this message in the
        // event the source received.
        MSG message{m_window, WM_USER + 5, 11, 22};
        return link.FilterMessage(&message);
    }
    std::vector<Sent> SentSince(std::size_t first) const
    {
        // Takes the index from which to look, usually the number of calls noted just before an
        // operation. Status requests are left out because the link adds them after failures; a
        // test that cares about them reads the calls directly.
        std::vector<Sent> sent;
        const auto& calls = m_manager->calls;
        for (std::size_t i = first; i < calls.size(); ++i)
            if (calls[i].dat != DAT_STATUS)
                sent.push_back(Sent{calls[i].dg, calls[i].dat, calls[i].msg, calls[i].toSource});
        return sent;
    }

    scripted::Session m_session;
    // Initialized from m_session, so it has to be declared after it. The link comes later still
    // and is thus destroyed before both.
    scripted::Manager* m_manager = &m_session.manager();
    HWND m_window = nullptr;
    std::unique_ptr<RecordingLink> m_link;
    std::vector<HGLOBAL> m_bitmaps;
};

TEST_F(TwainLink, AttachingOpensTheManagerWithTheApplicationsIdentity)
{
    RecordingLink& link = Attach();
    EXPECT_TRUE(link.IsManagerLoaded());
    EXPECT_TRUE(link.IsManagerOpen());
    // Attaching makes a single call: no source is asked for until one is needed.
    ASSERT_EQ(manager().calls.size(), 1u);
    const Call& open = manager().calls[0];
    EXPECT_EQ(Sent({open.dg, open.dat, open.msg, open.toSource}),
              Sent({DG_CONTROL, DAT_PARENT, MSG_OPENDSM, false}));
    EXPECT_EQ(RecordOf<HWND>(open.data), m_window);

    const TW_IDENTITY& id = open.origin;
    // The manager hands out the id during this very call, and the record shows the identity as it
    // was sent, still with 0.
    EXPECT_EQ(id.Id, 0u);
    EXPECT_EQ(id.Version.MajorNum, 1);
    EXPECT_EQ(id.Version.MinorNum, 0);
    EXPECT_EQ(id.Version.Language, TWLG_USA);
    EXPECT_EQ(id.Version.Country, TWCY_USA);
    EXPECT_STREQ(id.Version.Info, "1.0");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 8);
    // DG_CONTROL is 1 and DG_IMAGE is 2, so 3 announces both groups.
    EXPECT_EQ(Value(id.SupportedGroups), 3u);
    EXPECT_STREQ(id.Manufacturer, "Tessaly");
    EXPECT_STREQ(id.ProductFamily, "Generic");
    EXPECT_STREQ(id.ProductName, "Quirnet");
    // The rest of the 156 bytes is zero.
    TW_IDENTITY expected{};
    // The qualified name calls the link's own version even if a derived class should override it.
    // Filled over a zeroed record, it gives the expected bytes, including those behind the ends of
    // the strings, which the string checks above do not reach.
    link.CTwainLink::FillIdentity(expected);
    EXPECT_EQ(std::memcmp(&id, &expected, sizeof id), 0);
}

// The protocol's states as the link's tests see them, through a whole session.
TEST_F(TwainLink, TheStateTestsFollowTheSession)
{
    // A step starts in the state the one before it left, so the order of the list is part of the
    // test.
    struct Step
    {
        const char* name;
        std::function<void(RecordingLink&)> action;
        int state; // 1 nothing loaded ... 5 source enabled
    };
    // Scanning appears from two starting points: with the source already open it only has to be
    // enabled, with the source closed it is opened as well. Closing the manager leads to state 2,
    // not 1, since the module remains loaded until the detach.
    const std::vector<Step> steps = {
        {"made without a window", [](RecordingLink&) {}, 1},
        {"attached", [this](RecordingLink& l) { l.AttachManager(m_window); }, 3},
        {"source opened", [](RecordingLink& l) { l.OpenDataSource(); }, 4},
        {"enabled", [](RecordingLink& l) { l.EnableDataSource(TRUE); }, 5},
        {"disabled", [](RecordingLink& l) { l.DisableDataSource(); }, 4},
        {"scanning", [](RecordingLink& l) { l.StartScan(-1); }, 5},
        {"source closed", [](RecordingLink& l) { l.CloseDataSource(); }, 3},
        {"scanning again", [](RecordingLink& l) { l.StartScan(-1); }, 5},
        {"manager closed", [](RecordingLink& l) { l.CloseManager(); }, 2},
        {"detached", [](RecordingLink& l) { l.DetachManager(); }, 1},
    };
    // Without a window the constructor attaches nothing, which gives the test its state 1.
    m_link = std::make_unique<RecordingLink>(nullptr);
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.action(*m_link);
        // Each test holds from its own state upward: in state 4 the manager is loaded and open and
        // the source opened, but m_bEnabled is still FALSE. Comparing with TRUE and FALSE also
        // pins the exact value returned.
        EXPECT_EQ(m_link->IsManagerLoaded(), step.state >= 2 ? TRUE : FALSE);
        EXPECT_EQ(m_link->IsManagerOpen(), step.state >= 3 ? TRUE : FALSE);
        EXPECT_EQ(m_link->IsSourceOpened(), step.state >= 4 ? TRUE : FALSE);
        EXPECT_EQ(m_link->m_bEnabled, step.state >= 5 ? TRUE : FALSE);
    }
    // Each close went through the steps below it: the disable step, the close of the
    // enabled source and the manager's close of the enabled source each disabled it.
    EXPECT_EQ(CallsOf(manager(), DAT_USERINTERFACE, MSG_DISABLEDS).size(), 3u);
    // Two closes of the source, one asked for directly and one made by closing the manager. The
    // last detach finds the manager closed already, so a single MSG_CLOSEDSM is sent.
    EXPECT_EQ(CallsOf(manager(), DAT_IDENTITY, MSG_CLOSEDS).size(), 2u);
    EXPECT_EQ(CallsOf(manager(), DAT_PARENT, MSG_CLOSEDSM).size(), 1u);
}

TEST_F(TwainLink, ASecondAttachChangesNothing)
{
    RecordingLink& link = Attach();
    const HWND other = ui::CreateWindowHandle([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Answers TRUE because the link is attached, although the window named here is ignored and the
    // first one remains the parent.
    EXPECT_TRUE(link.AttachManager(other));
    EXPECT_EQ(manager().calls.size(), 1u);
    EXPECT_EQ(link.m_hParent, m_window);
    ui::DestroyWindowHandle(other);
}

// Each operation, from the state the row sets up, sends exactly these calls.
TEST_F(TwainLink, EachOperationSendsItsCalls)
{
    // The calls made in before are not part of the expectation; sent lists just what the operation
    // itself adds.
    struct Row
    {
        const char* name;
        std::function<void(RecordingLink&)> before;
        std::function<void(RecordingLink&)> operation;
        std::vector<Sent> sent;
    };
    const auto nothing = [](RecordingLink&) {};
    // Read together, the rows show when a step is left out. The default source is asked for before
    // the first choice or scan and not again after a choice. Closing works downward from the
    // present state, so an enabled source is disabled first while one that is merely open is
    // closed directly. An empty list means that the link answered by itself without calling the
    // manager.
    const std::vector<Row> rows = {
        {"choose a first source", nothing, [](RecordingLink& l) { l.ChooseSource(); },
         {{DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, false},
          {DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, false}}},
        {"choose again", [](RecordingLink& l) { l.ChooseSource(); },
         [](RecordingLink& l) { l.ChooseSource(); },
         {{DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, false}}},
        {"scan", nothing, [](RecordingLink& l) { l.StartScan(-1); },
         {{DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, false},
          {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false},
          {DG_CONTROL, DAT_CAPABILITY, MSG_SET, true},
          {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, true}}},
        {"offer a message", [](RecordingLink& l) { l.StartScan(-1); },
         [](RecordingLink& l)
         {
             MSG message{};
             l.FilterMessage(&message);
         },
         {{DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, true}}},
        {"read a capability", [](RecordingLink& l) { l.OpenDataSource(); },
         [](RecordingLink& l)
         {
             TW_UINT32 value = 0;
             l.ReadCapabilityValue(CAP_XFERCOUNT, value);
         },
         {{DG_CONTROL, DAT_CAPABILITY, MSG_GET, true}}},
        {"detach while enabled", [](RecordingLink& l) { l.StartScan(-1); },
         [](RecordingLink& l) { l.DetachManager(); },
         {{DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, true},
          {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false},
          {DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false}}},
        {"close the manager with the source open", [](RecordingLink& l) { l.OpenDataSource(); },
         [](RecordingLink& l) { l.CloseManager(); },
         {{DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false},
          {DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false}}},
        {"end a transfer", [](RecordingLink& l) { l.StartScan(-1); },
         [](RecordingLink& l) { l.FinishTransfer(); },
         {{DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, true}}},
        {"drop the transfers", [](RecordingLink& l) { l.StartScan(-1); },
         [](RecordingLink& l) { l.DropPendingTransfers(); },
         {{DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, true}}},
        {"disabled source: no image information", nothing,
         [](RecordingLink& l)
         {
             TW_IMAGEINFO info{};
             EXPECT_FALSE(l.QueryImageInfo(info));
         },
         {}},
        {"scan while enabled", [](RecordingLink& l) { l.StartScan(-1); },
         [](RecordingLink& l) { EXPECT_FALSE(l.StartScan(-1)); },
         // The count is offered (and taken here), the source is not enabled again.
         {{DG_CONTROL, DAT_CAPABILITY, MSG_SET, true}}},
        {"choose while the source is open", [](RecordingLink& l) { l.StartScan(-1); },
         [](RecordingLink& l) { EXPECT_TRUE(l.ChooseSource()); }, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The old link goes first, so that its closing calls still meet a scripted manager and are
        // cleared together with the other records. The reset is followed by the script of a
        // working source, before the new link makes its first call.
        m_link.reset();
        manager().Reset();
        scripted::ScriptWorkingSource(manager());
        RecordingLink& link = Attach();
        row.before(link);
        // Attach and the row's preparation have made calls already; the comparison starts behind
        // them.
        const std::size_t first = manager().calls.size();
        row.operation(link);
        EXPECT_EQ(SentSince(first), row.sent);
        // Every call comes from the application's identity, with the id the manager
        // gave it; calls to the source carry the chosen source's identity.
        for (std::size_t i = first; i < manager().calls.size(); ++i)
        {
            const Call& call = manager().calls[i];
            EXPECT_STREQ(call.origin.ProductName, "Quirnet");
            if (call.toSource)
            {
                EXPECT_EQ(ProductName(call.dest), "Scripted Scanner");
            }
        }
    }
}

TEST_F(TwainLink, EnablingShowsTheSourcesWindowOverTheParent)
{
    Scanning();
    const std::vector<Call> enables = CallsOf(manager(), DAT_USERINTERFACE, MSG_ENABLEDS);
    ASSERT_EQ(enables.size(), 1u);
    // The record was copied when the call was made, so it can be read although the link's own
    // variable is long gone.
    const auto ui = RecordOf<TW_USERINTERFACE>(enables[0].data);
    EXPECT_EQ(ui.ShowUI, 1);
    EXPECT_EQ(Value(ui.hParent), m_window);
    // The count asked for is -1, signed, in a one-value container.
    const std::vector<Call> sets = CallsOf(manager(), DAT_CAPABILITY, MSG_SET);
    ASSERT_EQ(sets.size(), 1u);
    const auto capability = RecordOf<TW_CAPABILITY>(sets[0].data);
    EXPECT_EQ(capability.Cap, CAP_XFERCOUNT);
    EXPECT_EQ(capability.ConType, TWON_ONEVALUE);
    // The size is checked before the bytes are read as a TW_ONEVALUE.
    ASSERT_EQ(sets[0].container.size(), sizeof(TW_ONEVALUE));
    const auto one = RecordOf<TW_ONEVALUE>(sets[0].container);
    EXPECT_EQ(one.ItemType, TWTY_INT16);
    // As a signed 16-bit value, -1 is 0xFFFF; the upper half of the 32-bit item has to remain zero
    // and not be filled with the sign.
    EXPECT_EQ(Value(one.Item), 0x0000FFFFu);
    // The container was the link's to free.
    EXPECT_EQ(GlobalSize(capability.hContainer), 0u);
}

TEST_F(TwainLink, ThreeImagesInOneScanReachTheHookInOrderEachFreedAfterIt)
{
    RecordingLink& link = Scanning();
    // Three different sizes, 10, 20 and 30, so that the hook's liveBytes of 10 * (i + 1) proves
    // both the order and that the memory was still whole inside the hook.
    const std::vector<HGLOBAL> bitmaps = {Bitmap(10), Bitmap(20), Bitmap(30)};
    scripted::ScriptBatch(manager(), bitmaps);
    const std::size_t first = manager().calls.size();

    EXPECT_TRUE(Offer(link));

    ASSERT_EQ(link.m_received.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(link.m_received[i].handle, bitmaps[i]);
        EXPECT_EQ(link.m_received[i].liveBytes, 10 * (i + 1));
        EXPECT_FALSE(link.m_received[i].earlierStillLive);
        // The scripted batch gives the images the widths 100, 101 and 102, so a link that asked
        // for the information once and reused it would fail here.
        EXPECT_EQ(link.m_received[i].width, static_cast<TW_INT32>(100 + i));
        EXPECT_EQ(GlobalSize(bitmaps[i]), 0u);
    }
    const Sent event{DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, true};
    const Sent info{DG_IMAGE, DAT_IMAGEINFO, MSG_GET, true};
    const Sent transfer{DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, true};
    const Sent end{DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, true};
    // One event starts the whole batch: one call for the message and three for each image, ten in
    // all. The information is asked again for each image, and each transfer is ended before the
    // next begins.
    const std::vector<Sent> expected = {event, info, transfer, end, info, transfer, end,
                                        info,  transfer, end};
    EXPECT_EQ(SentSince(first), expected);
    // Back in state 5: the source stays enabled for more pages.
    EXPECT_TRUE(link.m_bEnabled);
    // The message offered is the one the owner got.
    const Call& offered = manager().calls[first];
    EXPECT_EQ(offered.event.message, WM_USER + 5);
    EXPECT_EQ(offered.event.wParam, 11u);
    EXPECT_EQ(offered.event.lParam, 22);
    // The link has freed all three handles, as checked above, so TearDown is left none to free.
    m_bitmaps.clear();
}

// What the transfer loop does with the source's answers and the owner's choices.
TEST_F(TwainLink, TheTransferLoopFollowsTheAnswers)
{
    struct Row
    {
        const char* name;
        // May be shorter than the number of requests: the single ok of the first row serves all
        // three.
        std::vector<scripted::Answer> infos;
        std::vector<TW_UINT16> transferCodes; // per transfer; XFERDONE delivers a bitmap
        std::vector<TW_UINT16> pendingAfter;  // ENDXFER's counts
        std::vector<int> actions;
        // The counts that follow are the row's expectation: images that reached the hook,
        // transfers asked for, information requests, transfers ended one by one, and resets of all
        // that remained.
        std::size_t received;
        std::size_t transfers;
        std::size_t infoRequests;
        std::size_t ends;
        std::size_t resets;
    };
    const scripted::Answer ok = scripted::Ok();
    const scripted::Answer noInfo = scripted::Failure(TWCC_BUMMER);
    // A cancelled page is ended like a finished one, and the count left decides: counts 2, 1, 0
    // give three transfers, of which two reach the hook. After a failure the loop sends a reset
    // and no end for that image, so row two has one end and one reset. A skipped image is ended
    // without a transfer: two information requests, two ends, one transfer. Stopping sends only
    // the reset, and a count of 0 ends the loop without one.
    const std::vector<Row> rows = {
        {"the person cancels the second page", {ok}, {TWRC_XFERDONE, TWRC_CANCEL, TWRC_XFERDONE},
         {2, 1, 0}, {}, 2, 3, 3, 3, 0},
        {"a failed transfer resets the rest", {ok}, {TWRC_XFERDONE, TWRC_FAILURE},
         {2, 1, 0}, {}, 1, 2, 2, 1, 1},
        {"no image information ends the loop", {ok, noInfo}, {TWRC_XFERDONE}, {1, 0}, {}, 1, 1, 2,
         1, 1},
        {"the owner skips the first image", {ok}, {TWRC_XFERDONE}, {1, 0},
         {kSkipImage, kTransferImage}, 1, 1, 2, 2, 0},
        {"the owner stops the transfers", {ok}, {TWRC_XFERDONE}, {1, 0}, {kStopTransfers}, 0, 0,
         1, 0, 1},
        {"a source that ends with nothing pending", {ok}, {TWRC_XFERDONE}, {0}, {}, 1, 1, 1, 1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_link.reset();
        manager().Reset();
        scripted::ScriptWorkingSource(manager());
        RecordingLink& link = Scanning();
        link.m_actions = row.actions;
        std::vector<scripted::Answer> transfers;
        std::vector<HGLOBAL> delivered;
        for (TW_UINT16 code : row.transferCodes)
        {
            scripted::Answer answer = scripted::Code(code);
            // Only a finished transfer hands over memory; a cancelled or failed one has no handle
            // to free.
            if (code == TWRC_XFERDONE)
            {
                answer.handle = Bitmap(8);
                delivered.push_back(answer.handle);
            }
            transfers.push_back(answer);
        }
        std::vector<scripted::Answer> pending;
        for (TW_UINT16 count : row.pendingAfter)
            pending.push_back(scripted::Pending(count));
        // The second answer serves the second Offer at the end of the round, where the loop must
        // not start again.
        manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                         {scripted::Event(TWRC_DSEVENT, MSG_XFERREADY),
                          scripted::Event(TWRC_NOTDSEVENT, MSG_NULL)});
        manager().Script(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, row.infos);
        manager().Script(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, transfers);
        manager().Script(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, pending);

        // The message is claimed whatever became of the transfers, as it was the source's own
        // event.
        EXPECT_TRUE(Offer(link));

        EXPECT_EQ(link.m_received.size(), row.received);
        EXPECT_EQ(CallsOf(manager(), DAT_IMAGENATIVEXFER, MSG_GET).size(), row.transfers);
        EXPECT_EQ(CallsOf(manager(), DAT_IMAGEINFO, MSG_GET).size(), row.infoRequests);
        EXPECT_EQ(CallsOf(manager(), DAT_PENDINGXFERS, MSG_ENDXFER).size(), row.ends);
        EXPECT_EQ(CallsOf(manager(), DAT_PENDINGXFERS, MSG_RESET).size(), row.resets);
        // The source stays enabled whatever happened to the transfers.
        EXPECT_TRUE(link.m_bEnabled);
        // The smaller number limits the check to bitmaps that were fetched. In the row where the
        // owner stops, one bitmap is scripted but no transfer takes place, so none is expected to
        // be freed.
        for (std::size_t i = 0; i < std::min(delivered.size(), row.transfers); ++i)
            EXPECT_EQ(GlobalSize(delivered[i]), 0u) << "bitmap " << i << " was not freed";
        // The next message starts nothing.
        const std::size_t before = link.m_received.size();
        EXPECT_FALSE(Offer(link));
        EXPECT_EQ(link.m_received.size(), before);
    }
}

TEST_F(TwainLink, ACountTheSourceAdjustsIsWrittenBackUnsigned)
{
    // Not entered in m_bitmaps: once the source has delivered it, freeing it is the link's task,
    // which is checked below.
    HGLOBAL container = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    // The upper half is filled on purpose. An item of 16 bits uses just the lower half, so
    // 0x12340005 has to be read as 5.
    TW_ONEVALUE reported{TWTY_INT16, 0x12340005u};
    std::memcpy(GlobalLock(container), &reported, sizeof reported);
    GlobalUnlock(container);
    // TWRC_CHECKSTATUS means that the source took the request but changed the value, so the link
    // has to ask what it settled on and then set that.
    scripted::Answer adjusted = scripted::Code(TWRC_CHECKSTATUS);
    scripted::Answer current;
    current.handle = container;
    manager().Script(DG_CONTROL, DAT_CAPABILITY, MSG_SET, {adjusted, scripted::Ok()});
    manager().Script(DG_CONTROL, DAT_CAPABILITY, MSG_GET, {current});

    RecordingLink& link = Attach();
    EXPECT_TRUE(link.StartScan(-1));

    const std::vector<Call> sets = CallsOf(manager(), DAT_CAPABILITY, MSG_SET);
    ASSERT_EQ(sets.size(), 2u);
    const auto asked = RecordOf<TW_ONEVALUE>(sets[0].container);
    EXPECT_EQ(asked.ItemType, TWTY_INT16);
    EXPECT_EQ(Value(asked.Item), 0xFFFFu);
    const auto agreed = RecordOf<TW_ONEVALUE>(sets[1].container);
    EXPECT_EQ(agreed.ItemType, TWTY_UINT16);
    // The first request goes out signed, as -1 needs a sign; the answer is written back as an
    // unsigned count.
    EXPECT_EQ(Value(agreed.Item), 5u); // the low 16 bits of what the source reported
    const std::vector<Call> gets = CallsOf(manager(), DAT_CAPABILITY, MSG_GET);
    ASSERT_EQ(gets.size(), 1u);
    const auto query = RecordOf<TW_CAPABILITY>(gets[0].data);
    EXPECT_EQ(query.Cap, CAP_XFERCOUNT);
    // The link does not prescribe a container type and passes no container, because for a MSG_GET
    // it is the source that allocates one.
    EXPECT_EQ(query.ConType, TWON_DONTCARE16);
    EXPECT_EQ(Value(query.hContainer), nullptr);
    // The handle came from the source, but the receiver has to free it; size 0 shows that it did.
    EXPECT_EQ(GlobalSize(container), 0u) << "the source's container was not freed";
    EXPECT_TRUE(link.m_bEnabled);
}

TEST_F(TwainLink, ACountRefusedOutrightStopsTheScan)
{
    manager().Script(DG_CONTROL, DAT_CAPABILITY, MSG_SET, {scripted::Failure(TWCC_BADVALUE)});
    RecordingLink& link = Attach();
    EXPECT_FALSE(link.StartScan(-1));
    // The later status request succeeds or fails on its own account; m_nLastRc still has to show
    // the code of the refused call, with the reason in m_twStatus.
    EXPECT_EQ(link.m_nLastRc, TWRC_FAILURE);
    EXPECT_EQ(link.m_twStatus.ConditionCode, TWCC_BADVALUE);
    // The count is settled before the source is enabled, so a refusal leaves no source window
    // open.
    EXPECT_TRUE(CallsOf(manager(), DAT_USERINTERFACE, MSG_ENABLEDS).empty());
    // The status was asked of the source that failed.
    const std::vector<Call> status = CallsOf(manager(), DAT_STATUS, MSG_GET);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].toSource);
    EXPECT_EQ(ProductName(status[0].dest), "Scripted Scanner");
}

TEST_F(TwainLink, ACloseRequestKeepsTheSourceForTheNextScan)
{
    RecordingLink& link = Scanning();
    // The identity as it was sent with the first open, kept to compare the second open against it
    // byte for byte.
    const TW_IDENTITY opened = RecordOf<TW_IDENTITY>(CallsOf(manager(), DAT_IDENTITY, MSG_OPENDS)[0].data);
    manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                     {scripted::Event(TWRC_DSEVENT, MSG_CLOSEDSREQ),
                      scripted::Event(TWRC_NOTDSEVENT, MSG_NULL)});
    const std::size_t first = manager().calls.size();
    EXPECT_TRUE(Offer(link));
    // The order matters: the source is disabled before it is closed, which takes it down one state
    // at a time.
    EXPECT_EQ(SentSince(first),
              (std::vector<Sent>{{DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, true},
                                 {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, true},
                                 {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false}}));
    EXPECT_FALSE(link.m_bEnabled);
    EXPECT_FALSE(link.m_bOpened);
    // Closing ends the session but not the choice, which is why the next scan below starts with
    // MSG_OPENDS and asks for no default source.
    EXPECT_TRUE(link.m_bChosen);
    EXPECT_EQ(ProductName(link.m_idSource), "Scripted Scanner");
    // Closed, the source hears nothing more.
    EXPECT_FALSE(Offer(link));
    EXPECT_EQ(CallsOf(manager(), DAT_EVENT, MSG_PROCESSEVENT).size(), 1u);

    const std::size_t again = manager().calls.size();
    EXPECT_TRUE(link.StartScan(-1));
    EXPECT_EQ(SentSince(again),
              (std::vector<Sent>{{DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false},
                                 {DG_CONTROL, DAT_CAPABILITY, MSG_SET, true},
                                 {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, true}}));
    const std::vector<Call> opens = CallsOf(manager(), DAT_IDENTITY, MSG_OPENDS);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].data, scripted::BytesOf(opened));
}

TEST_F(TwainLink, ACloseRequestTheOwnerRefusesLeavesTheSourceEnabled)
{
    RecordingLink& link = Scanning();
    link.m_mayClose = FALSE;
    manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT,
                     {scripted::Event(TWRC_DSEVENT, MSG_CLOSEDSREQ)});
    // The event is still the source's own and is claimed, even though the owner turns the request
    // down.
    EXPECT_TRUE(Offer(link));
    EXPECT_TRUE(link.m_bEnabled);
    EXPECT_TRUE(CallsOf(manager(), DAT_IDENTITY, MSG_CLOSEDS).empty());
}

TEST_F(TwainLink, ASourceThatWillNotBeDisabledIsStillClosedAndCanScanAgain)
{
    RecordingLink& link = Scanning();
    // The first attempt to disable is refused and the second accepted, so the explicit call fails
    // while the one made during the close goes through.
    manager().Script(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS,
                     {scripted::Failure(TWCC_SEQERROR), scripted::Ok()});
    EXPECT_FALSE(link.DisableDataSource());
    // A refused disable leaves the flag set, so the link still knows that there is something to
    // disable when it closes the source.
    EXPECT_TRUE(link.m_bEnabled);
    link.CloseDataSource();
    EXPECT_FALSE(link.m_bOpened);
    EXPECT_FALSE(link.m_bEnabled);
    EXPECT_TRUE(link.StartScan(-1));
    // One enable from Scanning and one from the scan after the close: no leftover flag kept the
    // link from enabling again.
    EXPECT_EQ(CallsOf(manager(), DAT_USERINTERFACE, MSG_ENABLEDS).size(), 2u);
}

// Only the source's own events are claimed; the owner handles everything else.
TEST_F(TwainLink, OnlyMessagesTheSourceClaimsAreTakenFromTheOwner)
{
    struct Row
    {
        TW_UINT16 rc;
        BOOL claimed;
    };
    // A failure counts as not claimed. Otherwise a source in trouble would swallow the owner's
    // messages.
    const Row rows[] = {{TWRC_NOTDSEVENT, FALSE}, {TWRC_DSEVENT, TRUE}, {TWRC_FAILURE, FALSE}};
    RecordingLink& link = Scanning();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.rc);
        manager().Script(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, {scripted::Event(row.rc, MSG_NULL)});
        const std::size_t first = manager().calls.size();
        EXPECT_EQ(Offer(link), row.claimed);
        // Event processing never asks for the status, and leaves the last code alone.
        EXPECT_EQ(manager().calls.size(), first + 1);
        EXPECT_TRUE(link.m_bEnabled);
    }
    // A source that is open but not enabled is offered nothing.
    link.DisableDataSource();
    const std::size_t first = manager().calls.size();
    EXPECT_FALSE(Offer(link));
    EXPECT_EQ(manager().calls.size(), first);
}

TEST_F(TwainLink, ACancelledSelectionKeepsTheEarlierChoice)
{
    RecordingLink& link = Attach();
    EXPECT_TRUE(link.ChooseSource());
    manager().Script(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, {scripted::Code(TWRC_CANCEL)});
    // A cancelled selection still returns TRUE, so a caller who needs to tell the two apart has to
    // look at m_nLastRc.
    EXPECT_TRUE(link.ChooseSource());
    EXPECT_EQ(link.m_nLastRc, TWRC_CANCEL);
    // The identity is cleared; the manager answers an open with it by its default.
    EXPECT_TRUE(link.StartScan(-1));
    const std::vector<Call> opens = CallsOf(manager(), DAT_IDENTITY, MSG_OPENDS);
    ASSERT_EQ(opens.size(), 1u);
    // An all-zero identity is sent with the open. The link still counts a source as chosen, so it
    // does not ask for the default again: the one MSG_GETDEFAULT below dates from the first
    // choice.
    EXPECT_EQ(opens[0].data, scripted::BytesOf(TW_IDENTITY{}));
    EXPECT_TRUE(CallsOf(manager(), DAT_IDENTITY, MSG_GETDEFAULT).size() == 1u);
}

TEST_F(TwainLink, WithoutASourceTheScanFails)
{
    // Both ways to a source are closed, the default and the open, so the scan cannot get as far as
    // setting a count.
    manager().Script(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, {scripted::Failure(TWCC_NODS)});
    manager().Script(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, {scripted::Failure(TWCC_NODS)});
    RecordingLink& link = Attach();
    EXPECT_FALSE(link.StartScan(-1));
    EXPECT_FALSE(link.m_bChosen);
    EXPECT_EQ(link.m_twStatus.ConditionCode, TWCC_NODS);
    EXPECT_TRUE(CallsOf(manager(), DAT_CAPABILITY, MSG_SET).empty());
}

TEST_F(TwainLink, AManagerThatDoesNotOpenLeavesTheLinkLoadedButIdle)
{
    manager().Script(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, {scripted::Failure(TWCC_BUMMER)});
    RecordingLink& link = Attach();
    EXPECT_TRUE(link.IsManagerLoaded());
    EXPECT_FALSE(link.IsManagerOpen());
    // TRUE here means that the module is loaded, not that the manager is open; IsManagerOpen has
    // to be asked for that.
    EXPECT_TRUE(link.AttachManager(m_window));
    const std::size_t first = manager().calls.size();
    EXPECT_FALSE(link.StartScan(-1));
    EXPECT_FALSE(link.OpenDataSource());
    // Both operations were refused inside the link, before any call was made.
    EXPECT_EQ(manager().calls.size(), first);
    link.DetachManager();
    EXPECT_FALSE(link.IsManagerLoaded());
    // A manager that never opened must not be told to close; the detach only gives up the module.
    EXPECT_TRUE(CallsOf(manager(), DAT_PARENT, MSG_CLOSEDSM).empty());
}

// Without a manager module every operation fails, with the last code TWRC_FAILURE.
class TwainLinkWithoutManager : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TwainLinkWithoutManager, EveryCallFails)
{
    setenv(kDsmModuleVariable, GetParam(), 1);
    // A valid window, so that the attach can fail for no other reason than the module.
    const HWND window = ui::CreateWindowHandle([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    {
        // Made without a window, so that AttachManager is a separate call whose result can be
        // checked.
        RecordingLink link(nullptr);
        EXPECT_FALSE(link.AttachManager(window));
        EXPECT_FALSE(link.IsManagerLoaded());
        // A failed attach leaves neither a library handle nor an entry point behind, so later
        // calls have nothing half loaded to run into.
        EXPECT_EQ(link.m_hLibrary, nullptr);
        EXPECT_EQ(link.m_pfnDsmEntry, nullptr);

        // Called from the unattached state one after another, each must return a false value by
        // itself. DsmCall is included because the others pass through it or refuse earlier, and it
        // must not use the null entry point.
        const std::vector<std::pair<const char*, std::function<BOOL()>>> operations = {
            {"ChooseSource", [&] { return link.ChooseSource(); }},
            {"StartScan", [&] { return link.StartScan(-1); }},
            {"OpenDataSource", [&] { return link.OpenDataSource(); }},
            {"EnableDataSource", [&] { return link.EnableDataSource(TRUE); }},
            {"DisableDataSource", [&] { return link.DisableDataSource(); }},
            {"SetTransferCount", [&] { return link.SetTransferCount(-1); }},
            {"DsmCall",
             [&] { return link.DsmCall(&link.m_idApp, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM,
                                       &link.m_hParent); }},
            {"FilterMessage",
             [&]
             {
                 MSG message{};
                 return link.FilterMessage(&message);
             }},
        };
        for (const auto& [name, operation] : operations)
        {
            SCOPED_TRACE(name);
            EXPECT_FALSE(operation());
        }
        EXPECT_EQ(link.m_nLastRc, TWRC_FAILURE);
        // Detaching with nothing loaded has to be harmless, as an owner may do it without knowing
        // how the attach went.
        link.DetachManager();
    }
    ui::DestroyWindowHandle(window);
    unsetenv(kDsmModuleVariable);
}

// Two ways to fail: a path where no file exists, and a module supplied by the build through
// DYNLIB_TEST_MODULE. The attach has to end the same for both, with no library held.
INSTANTIATE_TEST_SUITE_P(MissingModuleOrEntry, TwainLinkWithoutManager,
                         ::testing::Values("/nonexistent/libTWAIN_32.so", DYNLIB_TEST_MODULE));

TEST(TwainLinkParent, AParentThatIsNoWindowLoadsNothing)
{
    // A scripted manager stands ready, so the refusal below can only come from the window.
    scripted::Session session;
    // Created and destroyed at once, which leaves a handle that is not null but names no window
    // any more; a check for null alone would let it pass.
    const HWND dead = ui::CreateWindowHandle([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ui::DestroyWindowHandle(dead);
    RecordingLink link(nullptr);
    EXPECT_FALSE(link.AttachManager(dead));
    EXPECT_FALSE(link.IsManagerLoaded());
    EXPECT_TRUE(session.manager().calls.empty());
}

TEST(TwainModule, TheModuleIsTheProgramFoldersUnlessTheEnvironmentNamesOne)
{
    // The variable belongs to the process and may be left from another test, so it is cleared
    // before the default path is read.
    unsetenv(kDsmModuleVariable);
    const std::string beside = TwainModulePath();
    EXPECT_EQ(beside.substr(beside.rfind('/') + 1), "libTWAIN_32.so");
    // The folder expected is that of the running test program, not the current directory.
    EXPECT_EQ(beside.substr(0, beside.rfind('/')), std::string(LEDGERLY_BUILD_DIR) + "/tests");
    // Set but empty counts as not set; otherwise the module path would be an empty string.
    setenv(kDsmModuleVariable, "", 1);
    EXPECT_EQ(TwainModulePath(), beside);
    // The named path is returned as it stands, without a look at whether the file exists.
    setenv(kDsmModuleVariable, "/elsewhere/manager.so", 1);
    EXPECT_EQ(TwainModulePath(), "/elsewhere/manager.so");
    // Removed again so that later tests in this process get the default path.
    unsetenv(kDsmModuleVariable);
}

} // namespace
