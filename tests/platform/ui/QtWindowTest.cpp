// The Qt layer's windows: dialog units, messages across threads, pre-translation,
// message boxes, the file dialog and sorted lists.
#include "GuiTest.h"

#include "platform/ui/Window.h"
#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CFileDialog.h"
#include "platform/ui/qt/CListBox.h"
#include "platform/ui/qt/CPropertyPageEx.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "platform/ui/qt/CWinThread.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/QtMessageBox.h"
#include "platform/ui/qt/WindowClass.h"
#include "resource.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height. A
// rectangle is converted by its edges, not its size: top 7 gives 11.375, so 11; bottom 41 gives
// 66.625, so 67; the height is 67 - 11 = 56. Converting the height 34 by itself would give 55.25,
// so 55, and neighbouring controls could drift apart by a pixel.
TEST(DialogUnits, ConvertAsWindowsDoes)
{
    const ui::qt::BaseUnits units{6, 13};
    EXPECT_EQ(ui::qt::MapDialogRect(QRect(163, 7, 136, 34), units), QRect(245, 11, 204, 56));
    EXPECT_EQ(ui::qt::MapDialogX(306, units), 459);
    // 166 * 13 / 8 = 269.75, which rounds up to 270; cutting off the fraction would give 269.
    EXPECT_EQ(ui::qt::MapDialogY(166, units), 270);
    // MulDiv rounds halves away from zero.
    EXPECT_EQ(ui::qt::MapDialogX(1, ui::qt::BaseUnits{6, 13}), 2);
    // 1 * 12 / 8 = 1.5 gives 2, just as 1 * 6 / 4 does horizontally.
    EXPECT_EQ(ui::qt::MapDialogY(1, ui::qt::BaseUnits{6, 12}), 2);
}

class QtWindows : public testsupport::GuiTest
{
};

TEST_F(QtWindows, DialogFontGivesBaseUnitsFromItsLetters)
{
    const QFont font = ui::qt::DialogFont("MS Sans Serif", 8);
    EXPECT_EQ(font.family().toStdString(), "DejaVu Sans");
    // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
    EXPECT_EQ(font.pixelSize(), 11);
    const ui::qt::BaseUnits units = ui::qt::DialogBaseUnits(font);
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The string has 52 letters, so its width divided by 26 is twice the average letter; adding 1
    // before halving rounds to the nearest pixel. A width of 338 gives 13, then 14 / 2 = 7 for an
    // average of 6.5.
    EXPECT_EQ(units.cx, (letters / 26 + 1) / 2);
    EXPECT_EQ(units.cy, metrics.height());
}

TEST_F(QtWindows, FontsStandInForWindowsFacesAndRefuseLongFaces)
{
    EXPECT_EQ(ui::qt::SubstituteFace("Times New Roman").toStdString(), "Liberation Serif");
    EXPECT_EQ(ui::qt::SubstituteFace("Arial").toStdString(), "Liberation Sans");
    ui::qt::FontRequest request;
    request.height = 25;
    request.face = "Times New Roman";
    const auto font = ui::qt::CreateFont(request);
    ASSERT_TRUE(font);
    // A positive height is the cell height.
    EXPECT_NEAR(QFontMetrics(*font).height(), 25, 1);
    request.face = std::string(32, 'x');
    // 31 characters is the longest face name accepted, as a Windows LOGFONT has 32 places
    // including the closing zero. The limit is on length alone: the 31 x's name no real font and
    // still give one.
    EXPECT_FALSE(ui::qt::CreateFont(request));
    request.face = std::string(31, 'x');
    EXPECT_TRUE(ui::qt::CreateFont(request));
}

// A window of its own class whose messages the test records.
class RecordingWindow : public CWnd
{
public:
    // The handler captures `this`, so the object must stay where it is while the window can
    // receive messages. Its answer, 77, is a value a failed send would not return, since that
    // gives 0.
    RecordingWindow()
    {
        MapMessage(WM_USER + 1,
                   [this](WPARAM wParam, LPARAM) -> LRESULT
                   {
                       ranOnGuiThread = QThread::currentThread() == qApp->thread();
                       handled += static_cast<int>(wParam);
                       return 77;
                   });
    }
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        // Recorded before the decision, so a claimed message shows up here too. TRUE claims the
        // message and keeps it from the window's handlers; only WM_USER + 2 is claimed.
        seen.push_back(pMsg->message);
        return pMsg->message == WM_USER + 2 ? TRUE : FALSE;
    }
    std::vector<UINT> seen;
    // The sum of the wParam values of the handled messages, not their number; it equals the count
    // when each carries 1.
    int handled = 0;
    bool ranOnGuiThread = false;
};

class Messages : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        testsupport::RegisterWindowClass("TEST_WINDOW");
        ASSERT_TRUE(m_window.Create("TEST_WINDOW", QRect(0, 0, 50, 50), nullptr, 1));
    }
    RecordingWindow m_window;
};

TEST_F(Messages, SendFromAWorkerRunsOnTheGuiThreadAndWaits)
{
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    // Read before the worker starts, so the worker needs only the handle and never touches the
    // window object.
    HWND hwnd = m_window.m_hWnd;
    std::thread worker(
        [&]
        {
            result = ::SendMessage(hwnd, WM_USER + 1, 5, 0);
            done = true;
        });
    // The send blocks the worker until this thread has run the handler, so the loop must be pumped
    // before the join; joining first would leave each thread waiting for the other.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 77);
    EXPECT_TRUE(m_window.ranOnGuiThread);
    // A sent message is not one of the loop's: no pre-translation.
    EXPECT_TRUE(m_window.seen.empty());
}

TEST_F(Messages, PostedMessagesMeetThePreTranslationFirst)
{
    std::thread worker(
        [hwnd = m_window.m_hWnd]
        {
            ::PostMessage(hwnd, WM_USER + 1, 1, 0);
            ::PostMessage(hwnd, WM_USER + 2, 1, 0);
        });
    // Unlike a send, a post does not wait for the window, so the worker can end before the loop
    // runs. Joining first also makes sure both messages are queued, in order, when the pump
    // starts.
    worker.join();
    // Nothing may run until the loop turns, even though both messages are already posted.
    EXPECT_EQ(m_window.handled, 0);
    testsupport::Pump();
    // Both messages carry 1, so a sum of 1 means the claimed one never reached a handler.
    EXPECT_EQ(m_window.handled, 1);
    ASSERT_EQ(m_window.seen.size(), 2u);
    EXPECT_EQ(m_window.seen[0], WM_USER + 1);
    EXPECT_EQ(m_window.seen[1], WM_USER + 2); // claimed, so not handled
}

// A page that records what reaches its pre-translation and claims WM_USER + 9.
class RecordingPage : public CPropertyPageEx
{
public:
    RecordingPage() : CPropertyPageEx(132) {}
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        // The whole message is copied, because the test looks at it after the pointer has gone out
        // of use.
        seen.push_back(*pMsg);
        return pMsg->message == WM_USER + 9 ? TRUE : FALSE;
    }
    std::vector<MSG> seen;
};

TEST_F(Messages, APageSeesWhatIsPostedToItsControls)
{
    RecordingPage page;
    // The page's controls exist only after CreatePage, so GetDlgItem has to come later.
    ASSERT_TRUE(page.CreatePage(nullptr, nullptr));
    CWnd* box = page.GetDlgItem(1022);
    ASSERT_NE(box, nullptr);
    box->PostMessage(WM_USER + 8, 1, 2);
    page.PostMessage(WM_USER + 9, 3, 4);
    testsupport::Pump();
    ASSERT_EQ(page.seen.size(), 2u);
    // The page sees the message with the control's handle, not its own. That is how a page can
    // tell which of its controls a message was meant for.
    EXPECT_EQ(page.seen[0].hwnd, box->m_hWnd);
    EXPECT_EQ(page.seen[0].message, WM_USER + 8);
    EXPECT_EQ(page.seen[0].lParam, 2);
    EXPECT_EQ(page.seen[1].hwnd, page.m_hWnd);
    // Sent messages go straight to the window.
    box->SendMessage(WM_USER + 8, 0, 0);
    EXPECT_EQ(page.seen.size(), 2u);
}

TEST_F(Messages, InputMeetsThePreTranslation)
{
    m_window.GetWidget()->show();
    QTest::keyClick(m_window.GetWidget(), Qt::Key_A);
    QTest::mouseClick(m_window.GetWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    // A key click is a press and a release, but only the press is expected here; the mouse click
    // brings both of its halves. None of them is claimed, so each goes on to the window.
    const std::vector<UINT> expected = {WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP};
    EXPECT_EQ(m_window.seen, expected);
}

TEST_F(Messages, ADestroyedWindowTakesNoMessages)
{
    // Kept in a local variable because m_hWnd is null once the widget is gone, and the test needs
    // the old value to try it.
    HWND hwnd = m_window.m_hWnd;
    // The widget is deleted directly, as Qt does with the children of a deleted parent. The window
    // object lives on and must notice by itself that its handle is dead.
    delete m_window.GetWidget();
    EXPECT_EQ(m_window.m_hWnd, nullptr);
    EXPECT_EQ(::PostMessage(hwnd, WM_USER + 1, 1, 0), FALSE);
    // 0 and not 77: the handler did not run.
    EXPECT_EQ(::SendMessage(hwnd, WM_USER + 1, 1, 0), 0);
}

TEST_F(QtWindows, AWorkersMessageBoxIsShownByTheGuiThread)
{
    // With no hook set the real Qt box opens. The previous hook is kept and put back below, since
    // the setting is shared by the whole program.
    ui::MessageBoxHandler saved = ui::SetMessageBoxHook(nullptr);
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    QString shownCaption;
    QString shownText;
    bool shownOnGui = false;
    // The box runs its own event loop; a timer inside it answers like a person.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         // The timer may fire before the box is up. It then simply tries again 10
                         // ms later.
                         if (box == nullptr)
                             return;
                         // Stopped before the click, so that the box is answered only once.
                         answerer.stop();
                         shownOnGui = QThread::currentThread() == qApp->thread();
                         shownCaption = box->windowTitle();
                         shownText = box->text();
                         EXPECT_EQ(box->icon(), QMessageBox::Warning);
                         // MB_DEFBUTTON2 selects the second of Retry and Cancel. The test then
                         // clicks the other one, so IDRETRY can only come from the click and not
                         // from the default.
                         EXPECT_EQ(box->defaultButton()->text(), "Cancel");
                         for (QAbstractButton* button : box->buttons())
                             if (button->text() == "&Retry")
                                 button->click();
                     });
    answerer.start(10);
    std::thread worker(
        [&]
        {
            answer = MessageBox(nullptr, "Retry?", "Caption",
                                MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
            done = true;
        });
    // The box opens inside this pump, on the GUI thread, while the worker waits in MessageBox for
    // the answer.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return done.load(); }));
    worker.join();
    ui::SetMessageBoxHook(saved);
    EXPECT_EQ(answer.load(), IDRETRY);
    EXPECT_TRUE(shownOnGui);
    EXPECT_EQ(shownCaption.toStdString(), "Caption");
    EXPECT_EQ(shownText.toStdString(), "Retry?");
}

TEST_F(QtWindows, EscapeAnswersAMessageBoxLikeItsCloseBox)
{
    struct Case
    {
        UINT type;
        int expected;
    };
    // Escape gives Cancel where the box has it, No for Yes/No, and OK when that is the only
    // button.
    const Case cases[] = {
        {MB_OK, IDOK}, {MB_YESNO, IDNO}, {MB_RETRYCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // ShowMessageBox does not return until the box is answered, so the key press is queued
        // beforehand; the box's own event loop then delivers it.
        QTimer::singleShot(0,
                           []
                           {
                               if (QWidget* box = QApplication::activeModalWidget())
                                   QTest::keyClick(box, Qt::Key_Escape);
                           });
        EXPECT_EQ(ui::qt::ShowMessageBox({nullptr, "Text", "Caption", c.type}), c.expected);
    }
}

TEST_F(QtWindows, TheFileDialogHookAnswersAndTheDefaultExtensionIsAdded)
{
    std::string seenFolder;
    ui::qt::SetFileDialogHook(
        [&](const CFileDialog& dialog) -> std::optional<std::string>
        {
            seenFolder = dialog.m_ofn.lpstrInitialDir;
            // A relative path without an extension, so that the dialog has to complete both.
            return std::string("Project/report");
        });
    CFileDialog dialog(FALSE, "pdf", nullptr, OFN_OVERWRITEPROMPT,
                       "Portable Document Format (*.pdf)|*.pdf|");
    dialog.m_ofn.lpstrInitialDir = "Project";
    const std::string before = std::filesystem::current_path().string();
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(seenFolder, "Project");
    // The answer is made absolute from the working folder and gets the default extension:
    // "Project/report" becomes ".../Project/report.pdf".
    EXPECT_EQ(dialog.GetPathName(), m_folder + "/Project/report.pdf");
    EXPECT_EQ(std::filesystem::current_path().string(), before);

    // An empty optional stands for a cancelled dialog. The same dialog object is used again, so
    // the check below also shows that the path of the first run is dropped.
    ui::qt::SetFileDialogHook([](const CFileDialog&) { return std::nullopt; });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
    // The hook outlives the test unless it is removed, and the next test needs Qt's own dialog.
    ui::qt::SetFileDialogHook(nullptr);
}

TEST_F(QtWindows, QtsSaveDialogOpensInTheFolderAndKeepsTheWorkingFolder)
{
    std::filesystem::create_directory("Docs");
    // Queued before DoModal, which blocks; the callback runs in the dialog's event loop and plays
    // the user.
    QTimer::singleShot(0,
                       []
                       {
                           auto* box =
                               qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(box, nullptr);
                           // A native dialog would not be driven by Qt's widgets, and the steps
                           // below could not fill it in.
                           EXPECT_TRUE(box->testOption(QFileDialog::DontUseNativeDialog));
                           EXPECT_TRUE(box->directory().absolutePath().endsWith("/Docs"));
                           box->selectFile("scan");
                           // accept is a protected slot of QFileDialog, so it is invoked by name.
                           // Queued, it runs only after this callback has returned.
                           QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
                       });
    CFileDialog dialog(FALSE, "pdf", nullptr, OFN_OVERWRITEPROMPT,
                       "Portable Document Format (*.pdf)|*.pdf|");
    dialog.m_ofn.lpstrInitialDir = "Docs";
    const std::string before = std::filesystem::current_path().string();
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), m_folder + "/Docs/scan.pdf");
    // File dialogs can change the working folder as the user moves about; relative paths used
    // later depend on it staying put.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// A scanner source shows its own window beside the running wizard (owned, on Windows, by
// a page): the modal sheet must not block it.
TEST_F(QtWindows, AWindowShownBesideTheModalSheetTakesInput)
{
    // Declared before the sheet, which is given its address, so the page is destroyed after the
    // sheet.
    CPropertyPageEx page(IDD_WELCOME);
    CPropertySheetEx sheet("Wizard");
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    bool clicked = false;
    QTimer::singleShot(0,
                       [&]
                       {
                           // The window lives only for this callback: it is shown, clicked and
                           // destroyed while the sheet's modal loop is running.
                           QWidget beside;
                           auto* button = new QPushButton("Scan", &beside);
                           QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
                           beside.show();
                           // Through the window, as the window system delivers a click, so
                           // that modality applies.
                           QTest::mouseClick(beside.windowHandle(), Qt::LeftButton, {},
                                             button->geometry().center());
                           // Ends the sheet's loop; without it DoModal would go on waiting for
                           // someone to press a button.
                           sheet.PressButton(PSBTN_CANCEL);
                       });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // If the sheet's modality blocked the other window, the click would be dropped and this would
    // stay false.
    EXPECT_TRUE(clicked);
}

TEST_F(QtWindows, ASortedComboBoxIgnoresCaseAndKeepsWhatIsTyped)
{
    CPropertyPageEx page(132); // a page with a sorted, editable combo box, id 1022
    ASSERT_TRUE(page.CreatePage(nullptr, nullptr));
    auto* box = dynamic_cast<CComboBox*>(page.GetDlgItem(1022));
    ASSERT_NE(box, nullptr);
    // Set before the entries are added, so the later check proves that adding them leaves the
    // typed text alone.
    box->SetWindowText("typed");
    for (const char* entry : {"b", "A", "c", "B"})
        box->AddString(entry);
    // Added as b, A, c, B. Case does not count, so A comes first, and the equal pair b and B keeps
    // the order in which it was added.
    const std::vector<std::string> expected = {"A", "b", "B", "c"};
    std::vector<std::string> listed;
    for (int i = 0; i < box->GetCount(); ++i)
        listed.push_back(box->GetLBText(i));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(box->GetWindowText(), "typed");
    // The index refers to the sorted list, so 2 is "B"; choosing it replaces the typed text.
    EXPECT_EQ(box->SetCurSel(2), 2);
    EXPECT_EQ(box->GetWindowText(), "B");
    // There are four entries, 0 to 3, so 9 is refused with CB_ERR.
    EXPECT_EQ(box->SetCurSel(9), CB_ERR);
}

// The parameter is the address of the test's counter, which must outlive the thread. The increment
// is the last use of it.
UINT CountTo(void* parameter)
{
    auto* counter = static_cast<std::atomic<int>*>(parameter);
    ++*counter;
    return 0;
}

TEST(WorkerThreads, RunTheFunctionWithItsParameter)
{
    std::atomic<int> counter{0};
    ASSERT_NE(AfxBeginThread(&CountTo, &counter), nullptr);
    ASSERT_NE(AfxBeginThread(&CountTo, &counter), nullptr);
    // The test does not join the threads, so it watches the counter, for about two seconds at
    // least before giving up. The counter is atomic because both threads and this loop use it at
    // once.
    for (int i = 0; i < 2000 && counter.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(counter.load(), 2);
}

} // namespace
