/*
 * Plays the application's side of a TWAIN session against the loaded manager module. Operations go
 * through the entry point that the constructor looks up. What the source posts to m_parent queues
 * in m_posted; RunUntil alternates rounds of Qt events with OfferPosted, which hands each message
 * back and, when an image is ready, lets TransferAll append to m_pages. A session opens as
 * manager, source, enable and closes in reverse. The free helper functions find the source's
 * widgets by object name.
 */
#include "DsmDriver.h"

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/memory/GlobalMemory.h"
#include "platform/twain/dsm/DsmTestDrive.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport
{

namespace td = dsm::testdrive;

// Rows are padded to whole 32-bit words. A 24-bit row of 5 pixels has 120 bits: (120 + 31) / 32 =
// 4 words, so 16 bytes, the last one padding.
std::size_t ReceivedPage::Stride() const
{
    return ((static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
}

// The palette starts right behind the header. Copying the entry out avoids any demand on the
// alignment of the byte vector; index must be below the palette's length, as it is not checked.
RGBQUAD ReceivedPage::PaletteEntry(int index) const
{
    RGBQUAD entry{};
    std::memcpy(&entry, bytes.data() + header.biSize + static_cast<std::size_t>(index) * sizeof(RGBQUAD),
                sizeof entry);
    return entry;
}

// The rows are stored bottom up: in a page 100 high, row 0 is the last one stored, number 99.
// biClrUsed must give the palette's real length, since 0 puts the pixels directly behind the
// header.
const std::uint8_t* ReceivedPage::Row(int y) const
{
    const std::size_t offset = header.biSize + header.biClrUsed * sizeof(RGBQUAD);
    return bytes.data() + offset + Stride() * static_cast<std::size_t>(header.biHeight - 1 - y);
}

std::vector<std::uint8_t> ReceivedPage::Samples(int x, int y) const
{
    const std::uint8_t* row = Row(y);
    switch (header.biBitCount)
    {
    case 1:
    {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. The bit
        // is a palette index, not a color, so the palette decides whether 1 is black or white.
        const int index = (row[x / 8] >> (7 - x % 8)) & 1;
        return {PaletteEntry(index).rgbRed};
    }
    case 8:
        // One channel is enough for a gray palette, where red, green and blue are equal.
        return {PaletteEntry(row[x]).rgbRed};
    default:
        // The pixel is stored as blue, green, red, so the bytes are turned round here.
        return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
}

DsmDriver::DsmDriver()
{
    m_module = platform::dynlib::Load(ModulePath());
    if (m_module == nullptr)
    {
        throw std::runtime_error("cannot load the manager module: " + platform::dynlib::LastError());
    }
    m_entry = reinterpret_cast<DSMENTRYPROC>(platform::dynlib::FindSymbol(m_module, kDsmEntryName));
    if (m_entry == nullptr)
    {
        throw std::runtime_error("the manager module has no DSM_Entry");
    }
    // No executor: a message posted to the window is collected at once, on the thread
    // that posts it (the user-interface thread), and offered back from RunUntil.
    m_parent = ui::CreateWindowHandle([this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The queue may grow while OfferPosted is working on it, because a call into the source
        // can post again. The closure holds this, so the driver must keep its address while the
        // window lives.
        m_posted.push_back(MSG{m_parent, message, wParam, lParam});
        return 0;
    });
    m_app.Version.MajorNum = 1;
    m_app.Version.Language = TWLG_USA;
    m_app.Version.Country = TWCY_USA;
    std::strcpy(m_app.Version.Info, "1.0");
    m_app.ProtocolMajor = 1;
    m_app.ProtocolMinor = 8;
    m_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(m_app.Manufacturer, "Tessaly");
    std::strcpy(m_app.ProductFamily, "Generic");
    std::strcpy(m_app.ProductName, "Quirnet");
}

// The calls walk the TWAIN states down: drop pending images, disable, close the source, close the
// manager. Their results are ignored, because a test may have stopped at any state and the steps
// it never reached are then refused. The window goes last, since closing the manager still passes
// it.
DsmDriver::~DsmDriver()
{
    // Leave the manager closed for the next fixture of the same program.
    TW_PENDINGXFERS pending{};
    Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    Disable();
    CloseSource();
    CloseManager();
    // The module is not unloaded, so an option left armed would otherwise reach the batches of a
    // later fixture.
    SetOptionAfterPages(nullptr, nullptr, 0);
    ui::DestroyWindowHandle(m_parent);
    // The module stays loaded: Qt may still hold its windows' deferred deletions.
}

std::string DsmDriver::ModulePath()
{
    if (const char* path = std::getenv("LEDGERLY_TWAIN_DSM"))
    {
        return path;
    }
    return std::string(LEDGERLY_BUILD_DIR) + "/libTWAIN_32.so";
}

TW_UINT16 DsmDriver::Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    return m_entry(&m_app, dest, dg, dat, msg, data);
}

TW_UINT16 DsmDriver::CallFrom(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                              TW_UINT16 msg, void* data)
{
    return m_entry(origin, dest, dg, dat, msg, data);
}

TW_UINT16 DsmDriver::Condition(TW_IDENTITY* dest)
{
    TW_STATUS status{};
    // Preset to a value other than TWCC_SUCCESS, which is 0, so that a call that leaves the status
    // unwritten does not read as success.
    status.ConditionCode = 0xFFFF;
    m_entry(&m_app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

TW_UINT16 DsmDriver::OpenManager()
{
    // TWAIN takes the parent as a pointer to the window handle, not as the handle itself.
    return Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_parent);
}

TW_UINT16 DsmDriver::CloseManager()
{
    return Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent);
}

// Any result but success ends the walk, so the end of the list and a refused call look alike here;
// an empty list can mean either.
std::vector<TW_IDENTITY> DsmDriver::Sources()
{
    std::vector<TW_IDENTITY> sources;
    TW_IDENTITY identity{};
    for (TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity); rc == TWRC_SUCCESS;
         rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity))
    {
        sources.push_back(identity);
    }
    return sources;
}

TW_UINT16 DsmDriver::OpenSource(const std::string& productName)
{
    // Clearing the whole identity first leaves the last byte of ProductName zero after strncpy,
    // which copies at most one byte less than the field holds. It also removes what an earlier
    // source left in the other fields.
    std::memset(&m_source, 0, sizeof m_source);
    std::strncpy(m_source.ProductName, productName.c_str(), sizeof m_source.ProductName - 1);
    return Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source);
}

TW_UINT16 DsmDriver::CloseSource()
{
    return Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
}

// The value travels in a global memory block named by the capability. The block remains the
// caller's and is freed whatever the result. A count of -1 is stored as 65535, and TWTY_INT16
// tells the source to read it as signed.
TW_UINT16 DsmDriver::SetTransferCount(TW_INT16 count)
{
    HGLOBAL block = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    const TW_ONEVALUE value{TWTY_INT16, static_cast<TW_UINT16>(count)};
    std::memcpy(GlobalLock(block), &value, sizeof value);
    GlobalUnlock(block);
    TW_CAPABILITY capability{CAP_XFERCOUNT, TWON_ONEVALUE, block};
    const TW_UINT16 rc = Call(&m_source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    GlobalFree(block);
    return rc;
}

TW_UINT16 DsmDriver::Enable(bool showUI)
{
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUI ? 1 : 0;
    ui.hParent = m_parent;
    return Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

TW_UINT16 DsmDriver::Disable()
{
    TW_USERINTERFACE ui{};
    return Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

// A failure part way leaves open what was opened so far; the destructor closes it.
QWidget* DsmDriver::OpenScannerWindow(TW_INT16 transferCount)
{
    if (OpenManager() != TWRC_SUCCESS)
    {
        return nullptr;
    }
    const auto sources = Sources();
    // At least two sources must be listed, although only the first one is opened.
    if (sources.size() < 2 || OpenSource(sources[0].ProductName) != TWRC_SUCCESS)
    {
        return nullptr;
    }
    if (transferCount != -1 && SetTransferCount(transferCount) != TWRC_SUCCESS)
    {
        return nullptr;
    }
    if (Enable(true) != TWRC_SUCCESS)
    {
        return nullptr;
    }
    return SourceWindow();
}

void AnswerSourceDialog(std::function<void(QWidget* dialog)> answer, bool afterSearch)
{
    // The call that shows the dialog blocks in the dialog's own event loop, so the answer has to
    // come from a timer that fires inside it. Each shot that finds no dialog ready arms the next
    // one 10 ms later, without limit, and hands the answer on.
    QTimer::singleShot(10, [answer = std::move(answer), afterSearch]() mutable {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (widget->objectName() != td::kSelectSourceDialog || !widget->isVisible())
            {
                continue;
            }
            auto* searching = widget->findChild<QLabel*>(td::kSearchingText);
            if (afterSearch && searching != nullptr && searching->isVisible())
            {
                // The dialog is there but still searching: leave the loop and look again at the
                // next shot.
                break;
            }
            answer(widget);
            return;
        }
        AnswerSourceDialog(std::move(answer), afterSearch);
    });
}

bool ChooseInBox(QWidget* window, const char* box, const char* text)
{
    auto* combo = window->findChild<QComboBox*>(box);
    // A missing box and a text not in the list both end up as -1.
    const int index = combo == nullptr ? -1 : combo->findText(text);
    if (index < 0)
    {
        return false;
    }
    combo->setCurrentIndex(index);
    return true;
}

std::string FaultText(QWidget* window)
{
    return window->findChild<QLabel*>(td::kFaultText)->text().toStdString();
}

int ThumbnailCount(QWidget* window)
{
    return window->findChild<QListWidget*>(td::kThumbnailList)->count();
}

QWidget* DsmDriver::SourceWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        // A window that is closed but not yet deleted is still a top-level widget, hence the test
        // for visibility.
        if (widget->objectName() == td::kSourceWindow && widget->isVisible())
        {
            return widget;
        }
    }
    return nullptr;
}

void DsmDriver::OfferPosted()
{
    while (!m_posted.empty())
    {
        // Copied and removed before the call: the event holds a pointer to the message, and
        // messages posted meanwhile go to the back of the queue, where this same loop finds them.
        MSG message = m_posted.front();
        m_posted.pop_front();
        TW_EVENT event{&message, MSG_NULL};
        const TW_UINT16 rc = Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        (rc == TWRC_DSEVENT ? m_claimed : m_notClaimed) += 1;
        if (event.TWMessage == MSG_XFERREADY)
        {
            TransferAll();
        }
        else if (event.TWMessage == MSG_CLOSEDSREQ)
        {
            ++m_closeRequests;
        }
    }
}

// Takes images until the source reports none left: information, bitmap, end of transfer. With
// three pages the pending count after each runs 2, 1, 0. An unknown number is reported as a
// nonzero count, so the loop goes on.
void DsmDriver::TransferAll()
{
    for (;;)
    {
        ReceivedPage page;
        if (Call(&m_source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &page.info) != TWRC_SUCCESS)
        {
            ADD_FAILURE() << "image information refused in a transfer";
            return;
        }
        TW_HANDLE handle = nullptr;
        const TW_UINT16 rc = Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        // After a finished transfer the block belongs to the application: it is copied whole, then
        // freed. GlobalFree returns null on success. Any other result stores no page, but the
        // transfer is still ended below.
        if (rc == TWRC_XFERDONE)
        {
            const auto* block = static_cast<const std::uint8_t*>(GlobalLock(handle));
            page.bytes.assign(block, block + GlobalSize(handle));
            std::memcpy(&page.header, block, sizeof page.header);
            GlobalUnlock(handle);
            EXPECT_EQ(GlobalFree(handle), nullptr) << "the bitmap is not a live handle of the program";
            m_pages.push_back(std::move(page));
        }
        TW_PENDINGXFERS pending{};
        if (Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) != TWRC_SUCCESS ||
            pending.Count == 0)
        {
            return;
        }
    }
}

bool DsmDriver::RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;)
    {
        // Events come first, as they make the source post; then the queue is offered, and only
        // then is the condition tested. The time limit is checked last, so even a timeout of 0
        // gives one full round.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        OfferPosted();
        if (done())
        {
            return true;
        }
        if (timer.elapsed() > timeoutMs)
        {
            return false;
        }
    }
}

bool DsmDriver::BatchRunning() const
{
    QWidget* window = SourceWindow();
    if (window == nullptr)
    {
        return false;
    }
    auto* cancel = window->findChild<QPushButton*>(td::kCancelButton);
    // The source's Cancel button serves as the sign of a running batch.
    return cancel != nullptr && cancel->isEnabled();
}

bool DsmDriver::ScanAndWait(int timeoutMs)
{
    QWidget* window = SourceWindow();
    if (window == nullptr)
    {
        return false;
    }
    auto* scan = window->findChild<QPushButton*>(td::kScanButton);
    if (scan == nullptr || !scan->isEnabled())
    {
        return false;
    }
    scan->click();
    // A window that has gone counts as no batch, so closing it ends the wait too. Cancel must be
    // enabled by the end of the first round, or the wait ends at once.
    return RunUntil([this] { return !BatchRunning() && m_posted.empty(); }, timeoutMs);
}

bool DsmDriver::ChooseFilesAndWait(const std::vector<std::string>& files, int timeoutMs)
{
    QWidget* window = SourceWindow();
    if (window == nullptr)
    {
        return false;
    }
    auto* add = window->findChild<QPushButton*>(td::kAddFilesButton);
    if (add == nullptr)
    {
        return false;
    }
    add->click();
    QFileDialog* dialog = nullptr;
    // The result is not needed, as the pointer tells whether the dialog appeared within 5 seconds.
    RunUntil(
        [&dialog] {
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                if (widget->objectName() == td::kImageFilesDialog && widget->isVisible())
                {
                    dialog = qobject_cast<QFileDialog*>(widget);
                }
            }
            return dialog != nullptr;
        },
        5000);
    if (dialog == nullptr)
    {
        return false;
    }
    QStringList paths;
    for (const std::string& file : files)
    {
        paths << QString::fromStdString(file);
    }
    // The signal is emitted directly, so the paths reach the source without passing through the
    // dialog's own selection.
    emit dialog->filesSelected(paths);
    dialog->close();
    return RunUntil([this] { return !BatchRunning() && m_posted.empty(); }, timeoutMs);
}

void SetOptionAfterPages(const char* name, const char* value, int pages)
{
    void* module = platform::dynlib::Load(DsmDriver::ModulePath());
    auto hook = reinterpret_cast<td::DsmSetOptionAfterPagesProc>(
        platform::dynlib::FindSymbol(module, td::kSetOptionAfterPagesName));
    // A module without the hook leaves the call without effect.
    if (hook != nullptr)
    {
        hook(name, value, pages);
    }
    platform::dynlib::Unload(module);
}

void DsmTest::SetUp()
{
    // The base class comes first, because m_folder is its member; the variable then has to be set
    // before the manager looks for its configuration.
    GuiTest::SetUp();
    setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
}

void DsmTest::TearDown()
{
    unsetenv("XDG_CONFIG_HOME");
    GuiTest::TearDown();
}

} // namespace testsupport
