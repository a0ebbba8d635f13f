// Drives the real manager module (build/libTWAIN_32.so, or the module that
// LEDGERLY_TWAIN_DSM names) through DSM_Entry, the way the scanner page's link does:
// an application identity, a parent window of the ui adapter that collects what the
// source posts to it, the offer of each posted message back to the source and the
// native transfer loop. The executable must be a host (ledgerly_twain_host) and have
// a QApplication (GuiTest.h). Main thread.
#pragma once

#include "GuiTest.h"
#include "platform/image/BitmapInfo.h"
#include "platform/twain/Twain.h"

#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testsupport
{

// A received packed bitmap, read back by structure.
struct ReceivedPage
{
    TW_IMAGEINFO info{};
    std::vector<std::uint8_t> bytes; // the whole block
    BITMAPINFOHEADER header{};

    int Width() const { return header.biWidth; }
    int Height() const { return header.biHeight; }
    int Bits() const { return header.biBitCount; }
    std::size_t Stride() const;
    RGBQUAD PaletteEntry(int index) const;
    // Row y counted from the top of the page.
    const std::uint8_t* Row(int y) const;
    // The pixel as 8-bit samples: gray level (line art 0 or 255) or red, green, blue.
    std::vector<std::uint8_t> Samples(int x, int y) const;
};

class DsmDriver
{
public:
    DsmDriver();
    ~DsmDriver();
    DsmDriver(const DsmDriver&) = delete;
    DsmDriver& operator=(const DsmDriver&) = delete;

    static std::string ModulePath();

    TW_UINT16 Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
    TW_UINT16 CallFrom(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       void* data);
    // DAT_STATUS of the manager (null) or of a source.
    TW_UINT16 Condition(TW_IDENTITY* dest);

    TW_UINT16 OpenManager();
    TW_UINT16 CloseManager();
    std::vector<TW_IDENTITY> Sources();
    // Opens the source of that product name; TWRC_* of MSG_OPENDS (TWCC_NODS when unknown).
    TW_UINT16 OpenSource(const std::string& productName);
    TW_UINT16 CloseSource();
    TW_UINT16 SetTransferCount(TW_INT16 count);
    TW_UINT16 Enable(bool showUI);
    TW_UINT16 Disable();
    // Opens the manager and its first source (the first scanner), sets the transfer
    // count unless it is -1, and shows the source's window; null on any failure.
    QWidget* OpenScannerWindow(TW_INT16 transferCount = -1);

    // The source's own window while it is shown, else null.
    static QWidget* SourceWindow();
    // Pumps events, offers every posted message back to the source and transfers the
    // images it announces, until `done` holds; false after `timeoutMs`.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000);
    // Clicks Scan (or Add Files) and runs until the batch has ended and every page
    // that it announced has been transferred.
    bool ScanAndWait(int timeoutMs = 60000);
    bool BatchRunning() const;
    // Emits the chosen files on the Image Files source's file dialog, then waits as above.
    bool ChooseFilesAndWait(const std::vector<std::string>& files, int timeoutMs = 60000);

    TW_IDENTITY m_app{};
    TW_IDENTITY m_source{};
    HWND m_parent = nullptr;
    std::vector<ReceivedPage> m_pages;
    int m_closeRequests = 0;
    int m_claimed = 0;
    int m_notClaimed = 0;

private:
    void OfferPosted();
    void TransferAll();

    void* m_module = nullptr;
    DSMENTRYPROC m_entry = nullptr;
    std::deque<MSG> m_posted;
};

// A GUI test whose manager keeps its configuration (the last source chosen) in a
// folder of the test's own, never in the user's.
class DsmTest : public GuiTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// In a source's window: chooses the text in the combo box of that name (false when it
// is not offered); the fault text and the number of thumbnails shown.
bool ChooseInBox(QWidget* window, const char* box, const char* text);
std::string FaultText(QWidget* window);
int ThumbnailCount(QWidget* window);

// Answers the source list dialog (MSG_USERSELECT) from inside its loop: arm it before
// the call. `answer` gets the dialog once it shows and, with `afterSearch`, has stopped
// looking for scanners; it presses a button itself.
void AnswerSourceDialog(std::function<void(QWidget* dialog)> answer, bool afterSearch = true);

// Sets the SANE option before the page with that number of every later device batch
// (the module's test hook, DsmTestDrive.h); a null name clears them.
void SetOptionAfterPages(const char* name, const char* value, int pages);

} // namespace testsupport
