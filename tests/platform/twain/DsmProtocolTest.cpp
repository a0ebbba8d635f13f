// The manager module as the link sees it through DSM_Entry: the application's id,
// the sources and the default one, the source list dialog, and every call in a state
// that does not allow it.
#include "DsmDriver.h"
#include "GuiTest.h"
#include "SaneTestBackend.h"

#include "platform/memory/GlobalMemory.h"
#include "platform/twain/dsm/DsmTestDrive.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

namespace td = dsm::testdrive;
using testsupport::DsmDriver;

// Calls the module the way a program does and checks both the return code and, after a failure,
// the condition that explains it. The tests climb the protocol's states in order, from opening the
// manager over opening a source to enabling it, and step down in reverse. A null destination
// addresses the manager and &dsm.m_source the source, and the condition is asked of the side that
// refused. Because a later call replaces the condition, it is read directly after the call it
// belongs to. Each SaneTestBackend is declared before the driver that uses it, so it is destroyed
// after it.
class DsmProtocol : public testsupport::DsmTest
{
protected:
    std::string ProductName(const TW_IDENTITY& identity) { return identity.ProductName; }
};

// The protocol's structures are packed: their fields are read by value, never bound to
// the references the checks take.
TW_UINT32 Read(TW_UINT32 packedField)
{
    return packedField;
}

TEST_F(DsmProtocol, OpeningTheManagerAssignsTheApplicationsId)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{{"number_of_devices", "2"}});
    DsmDriver dsm;
    // Nothing but opening is allowed before the manager is open.
    TW_IDENTITY identity{};
    EXPECT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_SEQERROR);

    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    EXPECT_NE(Read(dsm.m_app.Id), 0u);
    // The successful open has replaced the sequence error from before it.
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_SUCCESS);
    // A second open without a close in between is refused and leaves the manager open, which the
    // successful close below confirms.
    EXPECT_EQ(dsm.OpenManager(), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_SEQERROR);

    ASSERT_EQ(dsm.CloseManager(), TWRC_SUCCESS);
    EXPECT_EQ(dsm.CloseManager(), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_SEQERROR);
    // Reopened: a new id.
    const TW_UINT32 first = dsm.m_app.Id;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    // With a new id, an identity copied in the earlier session no longer matches the application.
    EXPECT_NE(Read(dsm.m_app.Id), first);
}

TEST_F(DsmProtocol, SourcesAreTheSaneDevicesThenImageFiles)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{{"number_of_devices", "2"}});
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    const auto sources = dsm.Sources();
    // Two test devices and Image Files, which comes last.
    ASSERT_EQ(sources.size(), 3u);
    // Two devices of one model are told apart by their device names.
    EXPECT_NE(ProductName(sources[0]).find("(test:0)"), std::string::npos) << ProductName(sources[0]);
    EXPECT_NE(ProductName(sources[1]).find("(test:1)"), std::string::npos) << ProductName(sources[1]);
    EXPECT_EQ(ProductName(sources[2]), td::kImageFilesSourceName);
    for (const TW_IDENTITY& source : sources)
    {
        EXPECT_NE(Read(source.Id), 0u);
        EXPECT_EQ(Read(source.SupportedGroups), DG_CONTROL | DG_IMAGE);
        // ProductName has 34 characters, so index 33 is the last one. A zero there shows that a
        // long name was cut short and still ends inside the field.
        EXPECT_EQ(source.ProductName[33], '\0');
    }
    TW_IDENTITY next{};
    // Sources has already walked the list to its end, so one more step finds nothing.
    EXPECT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &next), TWRC_ENDOFLIST);
    // Without a choice the default is the first scanner.
    TW_IDENTITY defaultSource{};
    ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &defaultSource), TWRC_SUCCESS);
    // The ids are compared, not just the names: a source keeps the same id whether it comes from
    // the list or as the default.
    EXPECT_EQ(Read(defaultSource.Id), Read(sources[0].Id));
}

TEST_F(DsmProtocol, WithoutAScannerImageFilesIsTheDefault)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{}, false);
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    // With no scanner offered, Image Files is the single source left.
    ASSERT_EQ(dsm.Sources().size(), 1u);
    TW_IDENTITY defaultSource{};
    ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &defaultSource), TWRC_SUCCESS);
    EXPECT_STREQ(defaultSource.ProductName, td::kImageFilesSourceName);
    // A cleared identity opens the default source, as the link's first scan does.
    TW_IDENTITY cleared{};
    ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &cleared), TWRC_SUCCESS);
    EXPECT_STREQ(cleared.ProductName, td::kImageFilesSourceName);
    // The identity was filled in by the open call; the driver keeps it as the source that is now
    // open.
    dsm.m_source = cleared;
}

// Answers the source list dialog once it shows: picks the row and presses the button.
void AnswerSourceList(int row, const char* button, std::vector<std::string>* seen = nullptr)
{
    // The answer is only prepared here and runs later, while MSG_USERSELECT shows the dialog. So
    // row and button are copied into it, and the vector behind seen has to live until that call
    // returns.
    testsupport::AnswerSourceDialog([row, button, seen](QWidget* widget) {
        auto* list = widget->findChild<QListWidget*>(td::kSourceList);
        if (seen != nullptr)
        {
            for (int i = 0; i < list->count(); ++i)
            {
                // The star marks the row that the dialog had selected by itself. It has to be
                // noted before setCurrentRow below moves the selection.
                seen->push_back(list->item(i)->text().toStdString() + (list->currentRow() == i ? " *" : ""));
            }
        }
        list->setCurrentRow(row);
        testsupport::SaveScreenshot(widget->grab().toImage(), "dsm-select-source");
        widget->findChild<QPushButton*>(button)->click();
    });
}

TEST_F(DsmProtocol, UserSelectShowsTheSourcesAndKeepsTheChoice)
{
    testsupport::SaneTestBackend sane(testsupport::SaneSettings{{"number_of_devices", "2"}});
    {
        // The inner block ends this driver before the next one is created, so the second half
        // behaves like a new run of the program.
        DsmDriver dsm;
        ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
        std::vector<std::string> rows;
        // Has to come before the call: MSG_USERSELECT returns only once the dialog is answered.
        AnswerSourceList(1, td::kOkButton, &rows);
        TW_IDENTITY chosen{};
        ASSERT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].back(), '*') << "the first source is the default without a choice";
        EXPECT_NE(ProductName(chosen).find("(test:1)"), std::string::npos);
        // The choice is written to the file as soon as it is made, not when the manager closes.
        EXPECT_TRUE(std::filesystem::exists(m_folder + "/config/ledgerly/twain-dsm.conf"));

        // Cancel: TWRC_CANCEL, and the earlier choice stays the default.
        rows.clear();
        // Row 2 is selected before Cancel is pressed, so a selection that was kept in spite of the
        // cancel would show up below.
        AnswerSourceList(2, td::kCancelButton, &rows);
        TW_IDENTITY cancelled{};
        EXPECT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &cancelled), TWRC_CANCEL);
        ASSERT_EQ(rows.size(), 3u);
        // The dialog opened on row 1, the choice confirmed the first time.
        EXPECT_EQ(rows[1].back(), '*');
    }
    // A later run of the program starts at the last choice.
    DsmDriver again;
    ASSERT_EQ(again.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(again.Sources().size(), 3u);
    TW_IDENTITY defaultSource{};
    ASSERT_EQ(again.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &defaultSource), TWRC_SUCCESS);
    EXPECT_NE(ProductName(defaultSource).find("(test:1)"), std::string::npos);
}

TEST_F(DsmProtocol, OpeningAnUnknownSourceFails)
{
    testsupport::SaneTestBackend sane;
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(dsm.OpenSource("No Such Scanner"), TWRC_FAILURE);
    // Asked of the manager, since the open failed and there is no source to ask.
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_NODS);
}

// Sends an end of transfer or a reset, according to msg, and hands back only the return code; the
// count that the source may write into the structure is dropped.
TW_UINT16 Pending(DsmDriver& dsm, TW_UINT16 msg)
{
    TW_PENDINGXFERS pending{};
    return dsm.Call(&dsm.m_source, DG_CONTROL, DAT_PENDINGXFERS, msg, &pending);
}

TEST_F(DsmProtocol, CallsInTheWrongStateAreSequenceErrors)
{
    testsupport::SaneTestBackend sane;
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    const auto sources = dsm.Sources();
    // Set by hand from the list: the identity is a known one, but its source has not been opened.
    dsm.m_source = sources[0];

    // State 3: nothing reaches a source that is not open.
    EXPECT_EQ(dsm.Enable(true), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_SEQERROR);
    EXPECT_EQ(dsm.CloseSource(), TWRC_FAILURE);
    // Opening and closing a source are calls to the manager, so their conditions are read there,
    // unlike the one for enabling.
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_SEQERROR);

    ASSERT_EQ(dsm.OpenSource(ProductName(sources[0])), TWRC_SUCCESS);
    // Opening does not hand out another id; the one from the list stays in use.
    EXPECT_EQ(Read(dsm.m_source.Id), Read(sources[0].Id));
    struct Case
    {
        const char* what;
        std::function<TW_UINT16()> call;
    };
    TW_IMAGEINFO info{};
    TW_HANDLE handle = nullptr;
    TW_EVENT event{};
    // The rows capture info, handle and event by reference, which is why these are declared
    // outside the table. The order matters: the six calls to the source come first, then the two
    // to the manager.
    const Case state4[] = {
        {"image information in state 4",
         [&] { return dsm.Call(&dsm.m_source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info); }},
        {"native transfer in state 4",
         [&] { return dsm.Call(&dsm.m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle); }},
        {"end of transfer in state 4", [&] { return Pending(dsm, MSG_ENDXFER); }},
        {"reset in state 4", [&] { return Pending(dsm, MSG_RESET); }},
        {"disable in state 4", [&] { return dsm.Disable(); }},
        {"an event in state 4",
         [&] { return dsm.Call(&dsm.m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event); }},
        {"closing the manager with a source open", [&] { return dsm.CloseManager(); }},
        {"a second source", [&] { TW_IDENTITY other = dsm.m_source; return dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &other); }},
    };
    // Matched to state4 by position, so a new row needs its condition at the same place here. A
    // second source is the exception: the open call is allowed in principle, but one source is the
    // limit.
    const TW_UINT16 expected4[] = {TWCC_SEQERROR, TWCC_SEQERROR, TWCC_SEQERROR, TWCC_SEQERROR,
                                   TWCC_SEQERROR, TWCC_SEQERROR, TWCC_SEQERROR, TWCC_MAXCONNECTIONS};
    for (std::size_t i = 0; i < std::size(state4); ++i)
    {
        SCOPED_TRACE(state4[i].what);
        EXPECT_EQ(state4[i].call(), TWRC_FAILURE);
        // Rows 6 and 7 go to the manager and the others to the source; asking the wrong side would
        // not give the condition of the call just made.
        const bool toManager = i >= 6;
        EXPECT_EQ(dsm.Condition(toManager ? nullptr : &dsm.m_source), expected4[i]);
    }

    // A parent that is no window could never receive the source's events.
    TW_USERINTERFACE noParent{1, 0, nullptr};
    EXPECT_EQ(dsm.Call(&dsm.m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &noParent), TWRC_FAILURE);
    // The state would allow enabling, so this is a bad value and not a sequence error.
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_BADVALUE);
    EXPECT_EQ(DsmDriver::SourceWindow(), nullptr);

    // Succeeds directly after the refusal, which shows that the failed attempt left the source in
    // state 4.
    ASSERT_EQ(dsm.Enable(true), TWRC_SUCCESS);
    ASSERT_NE(DsmDriver::SourceWindow(), nullptr);
    // State 5: the source is enabled, but no page is ready. The transfer count can be set before
    // enabling, not after it.
    const Case state5[] = {
        {"enable twice", [&] { return dsm.Enable(true); }},
        {"transfer count in state 5", [&] { return dsm.SetTransferCount(2); }},
        {"native transfer with nothing announced",
         [&] { return dsm.Call(&dsm.m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle); }},
        {"closing an enabled source", [&] { return dsm.CloseSource(); }},
    };
    for (const Case& c : state5)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), TWRC_FAILURE);
    }
    // Belongs to the last row, closing the source, which is a call to the manager.
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_SEQERROR);

    // A message that is not the source's own is not claimed.
    MSG foreign{dsm.m_parent, WM_COMMAND, 1003, 0};
    // The message field starts with a value that is not MSG_NULL, so the check below proves that
    // the source wrote to it even though it did not claim the event.
    TW_EVENT offered{&foreign, 0x7777};
    EXPECT_EQ(dsm.Call(&dsm.m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &offered), TWRC_NOTDSEVENT);
    EXPECT_EQ(offered.TWMessage, MSG_NULL);

    // The way down goes one state at a time; the tables above show that closing a source while it
    // is enabled, or the manager while a source is open, is refused.
    ASSERT_EQ(dsm.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(DsmDriver::SourceWindow(), nullptr);
    ASSERT_EQ(dsm.CloseSource(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.CloseManager(), TWRC_SUCCESS);
}

TEST_F(DsmProtocol, UnknownCallsAndDestinations)
{
    testsupport::SaneTestBackend sane;
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.OpenSource(ProductName(dsm.Sources()[0])), TWRC_SUCCESS);
    // One zeroed block serves as the data of all these calls, because each is to be refused for
    // what it asks or whom it addresses, before its data matters.
    TW_UINT32 dummy[16] = {};
    struct Case
    {
        const char* what;
        bool toSource;
        TW_UINT32 dg;
        TW_UINT16 dat;
        TW_UINT16 msg;
        TW_UINT16 condition;
    };
    // Destination and triplet are judged together: MSG_ENABLEDS and the image information exist,
    // but only for a source, so without one they are as unknown as a message number that nobody
    // defines.
    const Case cases[] = {
        {"an audio group", true, 0x0004, 0x0201, MSG_GET, TWCC_BADPROTOCOL},
        {"memory transfers", true, DG_IMAGE, 0x0103, MSG_GET, TWCC_BADPROTOCOL},
        {"a set of the image information", true, DG_IMAGE, DAT_IMAGEINFO, MSG_SET, TWCC_BADPROTOCOL},
        {"a source call without a source", false, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, TWCC_BADPROTOCOL},
        {"an image call to the manager", false, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWCC_BADPROTOCOL},
        {"an unknown identity message", false, DG_CONTROL, DAT_IDENTITY, 0x0499, TWCC_BADPROTOCOL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dsm.Call(c.toSource ? &dsm.m_source : nullptr, c.dg, c.dat, c.msg, dummy), TWRC_FAILURE);
        EXPECT_EQ(dsm.Condition(c.toSource ? &dsm.m_source : nullptr), c.condition);
    }
    // A source that is not the open one.
    TW_IDENTITY other = dsm.m_source;
    // Only the id differs and the name still fits, so it is the id that decides which source is
    // meant.
    other.Id += 1;
    EXPECT_EQ(dsm.Call(&other, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, dummy), TWRC_FAILURE);
    // The question itself goes to the unknown source and still gets the reason as its answer.
    EXPECT_EQ(dsm.Condition(&other), TWCC_BADDEST);
    // An application the manager does not know, and a call without an origin.
    TW_IDENTITY stranger = dsm.m_app;
    stranger.Id += 100;
    TW_IDENTITY identity{};
    EXPECT_EQ(dsm.CallFrom(&stranger, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_BADPROTOCOL);
    EXPECT_EQ(dsm.CallFrom(nullptr, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(nullptr), TWCC_BADPROTOCOL);
    // The same call succeeds from the known application, so the refusals before it have not
    // disturbed the session.
    EXPECT_EQ(dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_SUCCESS);
}

// Reads the transfer count with MSG_GET or MSG_GETDEFAULT. The source allocates the container and
// the program has to free it. On a failure item and itemType keep their old values and there is no
// container to free.
TW_UINT16 GetCount(DsmDriver& dsm, TW_UINT16 msg, TW_UINT32& item, TW_UINT16& itemType)
{
    TW_CAPABILITY capability{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
    const TW_UINT16 rc = dsm.Call(&dsm.m_source, DG_CONTROL, DAT_CAPABILITY, msg, &capability);
    if (rc == TWRC_SUCCESS)
    {
        EXPECT_EQ(capability.ConType, TWON_ONEVALUE);
        TW_ONEVALUE value{};
        // Copied out as a whole while the block is locked, so nothing points into it once it is
        // freed.
        std::memcpy(&value, GlobalLock(capability.hContainer), sizeof value);
        GlobalUnlock(capability.hContainer);
        // GlobalFree returns null on success and the handle on failure.
        EXPECT_EQ(GlobalFree(capability.hContainer), nullptr);
        item = value.Item;
        itemType = value.ItemType;
    }
    return rc;
}

TEST_F(DsmProtocol, TransferCountIsReadAndWrittenAsOneValue)
{
    testsupport::SaneTestBackend sane;
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.OpenSource(ProductName(dsm.Sources()[0])), TWRC_SUCCESS);
    TW_UINT32 item = 0;
    TW_UINT16 type = 0;
    ASSERT_EQ(GetCount(dsm, MSG_GET, item, type), TWRC_SUCCESS);
    // The 16-bit -1 fills just the lower half of the 32-bit item: 0x0000FFFF, without sign
    // extension.
    EXPECT_EQ(item, 0xFFFFu) << "-1: as many as the source delivers";
    EXPECT_EQ(type, TWTY_INT16);

    ASSERT_EQ(dsm.SetTransferCount(3), TWRC_SUCCESS);
    ASSERT_EQ(GetCount(dsm, MSG_GET, item, type), TWRC_SUCCESS);
    EXPECT_EQ(item, 3u);
    // The default stays at -1 although the current count is now 3.
    ASSERT_EQ(GetCount(dsm, MSG_GETDEFAULT, item, type), TWRC_SUCCESS);
    EXPECT_EQ(item, 0xFFFFu);

    // The link's fallback writes the count back as an unsigned 16-bit value.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    const TW_ONEVALUE unsignedValue{TWTY_UINT16, 0xFFFF};
    std::memcpy(GlobalLock(block), &unsignedValue, sizeof unsignedValue);
    GlobalUnlock(block);
    TW_CAPABILITY capability{CAP_XFERCOUNT, TWON_ONEVALUE, block};
    EXPECT_EQ(dsm.Call(&dsm.m_source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability), TWRC_SUCCESS);
    // For MSG_SET the program made the container and frees it after the call, the reverse of
    // reading.
    GlobalFree(block);
    ASSERT_EQ(GetCount(dsm, MSG_GET, item, type), TWRC_SUCCESS);
    // 0xFFFF under the unsigned type is taken as -1 and not as 65535 pages; it replaces the 3 set
    // before.
    EXPECT_EQ(item, 0xFFFFu);

    // Zero pages would be a scan without a result, and -1 is accepted as a negative count while -5
    // is not.
    EXPECT_EQ(dsm.SetTransferCount(0), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_BADVALUE);
    EXPECT_EQ(dsm.SetTransferCount(-5), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_BADVALUE);
    // A different capability number is refused as unsupported, which a program can tell from a bad
    // value.
    TW_CAPABILITY other{0x1101, TWON_ONEVALUE, nullptr};
    EXPECT_EQ(dsm.Call(&dsm.m_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &other), TWRC_FAILURE);
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_CAPUNSUPPORTED);
    // The status reports the last call: a success clears it.
    ASSERT_EQ(GetCount(dsm, MSG_GET, item, type), TWRC_SUCCESS);
    EXPECT_EQ(dsm.Condition(&dsm.m_source), TWCC_SUCCESS);
}

TEST_F(DsmProtocol, CloseInTheSourceWindowAsksTheProgramToCloseIt)
{
    testsupport::SaneTestBackend sane;
    DsmDriver dsm;
    ASSERT_EQ(dsm.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.OpenSource(ProductName(dsm.Sources()[0])), TWRC_SUCCESS);
    ASSERT_EQ(dsm.Enable(true), TWRC_SUCCESS);
    QWidget* window = DsmDriver::SourceWindow();
    ASSERT_NE(window, nullptr);
    // The click closes nothing by itself. It makes the source announce a close request, which
    // reaches the program as an event while RunUntil handles messages.
    window->findChild<QPushButton*>(td::kCloseButton)->click();
    ASSERT_TRUE(dsm.RunUntil([&] { return dsm.m_closeRequests == 1; }, 5000));
    // One click leads to one claimed message, so the source takes no others as its own along the
    // way.
    EXPECT_EQ(dsm.m_claimed, 1);
    // The window stays until the program disables the source.
    EXPECT_NE(DsmDriver::SourceWindow(), nullptr);
    ASSERT_EQ(dsm.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(DsmDriver::SourceWindow(), nullptr);
    // The window's own close box does the same.
    ASSERT_EQ(dsm.Enable(true), TWRC_SUCCESS);
    DsmDriver::SourceWindow()->close();
    // The count goes on from the first request, so 2 means one further request from the close box.
    ASSERT_TRUE(dsm.RunUntil([&] { return dsm.m_closeRequests == 2; }, 5000));
}

} // namespace
