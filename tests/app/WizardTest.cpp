// The wizard driven as a person drives it: clicks on the sheet's buttons, typing into
// the project box, answers to the message boxes.
#include "BuildRecorder.h"
#include "GuiTest.h"

#include "app/CWizardSheet.h"
#include "platform/fs/Paths.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CBitmap.h"
#include "project/ProjectName.h"
#include "resource.h"
#include "state/WizardState.h"
#include "support/FileText.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The values are the pages' indexes in the sheet, 0 to 4, and are compared with GetActiveIndex and
// passed to GetPage. They must follow the order in which the sheet holds its pages.
enum Page
{
    Welcome,
    ProjectName,
    Scanner,
    Burn,
    Finish
};

using testsupport::ReadFile;

// Every control of the page lies inside it, and no text is cut off: wrapped texts fit
// their height, check boxes and buttons their width.
void ExpectControlsFit(QWidget* widget)
{
    // A child's geometry is given in its parent's coordinates, so only direct children can be
    // compared with this widget's rectangle.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    {
        EXPECT_TRUE(widget->rect().contains(child->geometry())) << child->metaObject()->className();
        auto* label = qobject_cast<QLabel*>(child);
        CWnd* owner = CWnd::FromWidget(child);
        // Title labels are left out of the height check, as are labels that do not wrap or have no
        // text.
        if (label != nullptr && label->wordWrap() && !label->text().isEmpty() &&
            dynamic_cast<CTitleLabel*>(owner) == nullptr)
        {
            // Asks how tall the wrapped text would be at the label's present width; more than the
            // label's height means that the last lines are cut off.
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << label->text().toStdString();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(child))
        {
            // The style's preferred width may exceed the real one by up to 8 pixels: a button 75
            // wide passes with a hint of 83 and fails with 84.
            EXPECT_LE(button->sizeHint().width(), button->width() + 8)
                << button->text().toStdString();
        }
    }
}

// Holds one sheet and replaces what would leave the test: message boxes are recorded in m_boxes
// and answered with m_boxAnswer, and program starts are recorded in m_started. Both hooks capture
// the fixture, so TearDown has to put the previous ones back.
class Wizard : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The burn page lists the recorders of the build's recording library; the
        // virtual recorder keeps its discs in this test's folder.
        m_recorder.emplace(m_folder + "/Disc Images");
        // The wizard's state is global and would otherwise carry the project of the test before
        // into this one.
        g_wizardState.m_nProjectSize = 0;
        g_wizardState.m_strProjectName.clear();
        g_wizardState.m_documents.clear();
        m_previousBoxHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request);
                // Read at the moment of the box, so a test can change the answer between two
                // clicks.
                return m_boxAnswer;
            });
        m_previousStartHook = platform::shell::SetStartProgramHook(
            [this](const std::string& executable, const std::vector<std::string>& arguments)
            {
                m_started.push_back(executable);
                EXPECT_TRUE(arguments.empty());
                return pid_t{4242};
            });
    }

    // The sheet goes first, while the hooks and the recorder it may still use are in place. Pump
    // then lets pending events run before the hooks that point to this fixture are replaced.
    void TearDown() override
    {
        m_sheet.reset();
        testsupport::Pump();
        ui::SetMessageBoxHook(m_previousBoxHook);
        platform::shell::SetStartProgramHook(m_previousStartHook);
        m_recorder.reset();
        GuiTest::TearDown();
    }

    // Creates the sheet without a modal loop, so the test itself keeps control and runs events
    // through Pump. Wizard mode is set before Create. A failed assertion here leaves only this
    // helper, not the test that called it.
    void Open()
    {
        m_watermark.LoadBitmap(IDB_WATERMARK);
        m_header.LoadBitmap(IDB_HEADER);
        m_sheet =
            std::make_unique<CWizardSheet>("Wizard", nullptr, 0, m_watermark, nullptr, m_header);
        m_sheet->SetWizardMode();
        ASSERT_TRUE(m_sheet->Create());
        testsupport::Pump();
    }

    // Gives null when the control is not a push button, and needs a sheet from Open.
    QPushButton* Button(int id) const
    {
        return qobject_cast<QPushButton*>(m_sheet->GetDlgItem(id)->GetWidget());
    }

    // Which of Back, Next and Finish a person can press now.
    LPARAM Offered() const { return testsupport::OfferedWizardButtons(*m_sheet); }

    // Sends a mouse click to the widget instead of calling the sheet, so a disabled button ignores
    // it as it would for a person.
    void Click(int id)
    {
        QTest::mouseClick(Button(id), Qt::LeftButton);
        testsupport::Pump();
    }

    QComboBox* ProjectBox() const
    {
        return qobject_cast<QComboBox*>(m_sheet->m_pageProjectName.m_cbProject.GetWidget());
    }

    // Replaces the text in the box. It is emptied by a key and filled letter by letter, so the
    // page sees the same edits as from a person and updates its buttons on the way.
    void Type(const QString& text)
    {
        QLineEdit* edit = ProjectBox()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        testsupport::Pump();
    }

    // Walks from the welcome page to the finish page with a new project.
    void WalkToFinish(const std::string& name)
    {
        Open();
        Click(ID_WIZNEXT);
        Type(QString::fromStdString(name));
        Click(ID_WIZNEXT);
        Click(ID_WIZNEXT);
        // The third press of Next led to the burn page, which holds Next back until this is done.
        AvoidBurn();
        Click(ID_WIZNEXT);
        ASSERT_EQ(m_sheet->GetActiveIndex(), Finish);
    }

    // The burn page offers Next only after a burn or "Avoid Burn".
    void AvoidBurn()
    {
        ASSERT_EQ(m_sheet->GetActiveIndex(), Burn);
        // Checked before the click, so every walk also proves that Next is not offered too early.
        EXPECT_EQ(Offered(), PSWIZB_BACK);
        QTest::mouseClick(m_sheet->m_pageBurn.GetDlgItem(IDC_AVOID_BURN)->GetWidget(),
                          Qt::LeftButton);
        testsupport::Pump();
    }

    // Optional because it needs the test's folder, which is used only from SetUp on.
    std::optional<disc_checks::BuildRecorder> m_recorder;
    // The pictures are declared before m_sheet and are therefore destroyed after it, even if
    // TearDown did not reset the sheet.
    CBitmap m_watermark;
    CBitmap m_header;
    std::unique_ptr<CWizardSheet> m_sheet;
    std::vector<ui::MessageBoxRequest> m_boxes;
    // Yes is the default, so a test that does not care about a question passes through it.
    int m_boxAnswer = IDYES;
    std::vector<std::string> m_started;
    ui::MessageBoxHandler m_previousBoxHook;
    platform::shell::StartProgramHook m_previousStartHook;
};

TEST_F(Wizard, ShowsTheCaptionAndOnlyNextOnTheWelcomePage)
{
    Open();
    EXPECT_EQ(m_sheet->GetWindowText(), "Ledgerly - By Varnostel");
    EXPECT_EQ(m_sheet->GetWidget()->windowTitle().toStdString(), "Ledgerly - By Varnostel");
    EXPECT_EQ(m_sheet->GetActiveIndex(), Welcome);
    EXPECT_EQ(Offered(), PSWIZB_NEXT);
    EXPECT_TRUE(Button(IDCANCEL)->isEnabled());
    EXPECT_EQ(m_sheet->m_pageWelcome.m_titleLabel.GetWindowText(), "Welcome to Ledgerly wizard!");
}

TEST_F(Wizard, PagesComeInOrderWithTheirHeaders)
{
    Open();
    // One title and subtitle for each page, in page order. The first and last page hide their
    // header and have empty texts. The blank after "Enter Project Name" is part of the expected
    // text.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"", ""},
        {"New Project", "Enter Project Name "},
        {"Scanner", "Select the scanner source and scan new documents"},
        {"Burn CD", "Selecting the CD Writer Driver and Burn CD"},
        {"", ""},
    };
    ASSERT_EQ(m_sheet->GetPageCount(), 5);
    EXPECT_EQ(m_sheet->GetPage(Welcome), &m_sheet->m_pageWelcome);
    EXPECT_EQ(m_sheet->GetPage(ProjectName), &m_sheet->m_pageProjectName);
    EXPECT_EQ(m_sheet->GetPage(Scanner), &m_sheet->m_pageScanner);
    EXPECT_EQ(m_sheet->GetPage(Burn), &m_sheet->m_pageBurn);
    EXPECT_EQ(m_sheet->GetPage(Finish), &m_sheet->m_pageFinish);
    for (int page = Welcome; page <= Finish; ++page)
    {
        SCOPED_TRACE(page);
        const CPropertyPageEx* shown = m_sheet->GetPage(page);
        EXPECT_EQ(shown->GetHeaderTitle(), headers[static_cast<std::size_t>(page)].first);
        EXPECT_EQ(shown->GetHeaderSubTitle(), headers[static_cast<std::size_t>(page)].second);
        // Both sides are reduced to a bool: the flag must be set on the first and last page and
        // clear on the three between.
        EXPECT_EQ((shown->m_psp.dwFlags & PSP_HIDEHEADER) != 0, page == Welcome || page == Finish);
    }
    EXPECT_TRUE(m_sheet->m_psh.dwFlags & PSH_WIZARD97);
    EXPECT_TRUE(m_sheet->m_psh.dwFlags & PSH_WIZARD);
    EXPECT_TRUE(m_sheet->m_psh.dwFlags & PSH_HEADER);
    EXPECT_TRUE(m_sheet->m_psh.dwFlags & PSH_WATERMARK);
}

TEST_F(Wizard, NextOnTheProjectPageNeedsText)
{
    Open();
    Click(ID_WIZNEXT);
    ASSERT_EQ(m_sheet->GetActiveIndex(), ProjectName);
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    Type("A");
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);
    // Emptying the box must withdraw Next again, so the button follows each edit and is not just
    // switched on once.
    QTest::keyClick(ProjectBox()->lineEdit(), Qt::Key_Backspace);
    testsupport::Pump();
    EXPECT_EQ(Offered(), PSWIZB_BACK);
    // A press on the disabled button does nothing.
    Click(ID_WIZNEXT);
    EXPECT_EQ(m_sheet->GetActiveIndex(), ProjectName);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Wizard, TenCharactersAreAcceptedElevenRefused)
{
    Open();
    Click(ID_WIZNEXT);
    // Eleven characters can be typed; the name is refused only when Next is pressed.
    Type("ABCDEFGHIJK");
    Click(ID_WIZNEXT);
    EXPECT_EQ(m_sheet->GetActiveIndex(), ProjectName);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, project::kNameTooLongMessage);
    EXPECT_EQ(m_boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(m_boxes[0].caption, ui::ApplicationCaption());
    // The refusal has to come before the project's folder is made.
    EXPECT_FALSE(fs::exists("ABCDEFGHIJK"));

    Type("ABCDEFGHIJ");
    Click(ID_WIZNEXT);
    // Still the one box from the long name, so the name of ten characters was taken without a
    // question.
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_sheet->GetActiveIndex(), Scanner);
    EXPECT_EQ(g_wizardState.m_strProjectName, "ABCDEFGHIJ");
    EXPECT_EQ(g_wizardState.m_nProjectSize, 0u);
    EXPECT_TRUE(fs::is_directory("ABCDEFGHIJ"));
    // The scanner page offers Next and no Back, so the project stays the run's.
    EXPECT_EQ(Offered(), PSWIZB_NEXT);
}

TEST_F(Wizard, AnExistingProjectIsListedAndAskedAbout)
{
    // The first line of a project file is its size, and the lines after it are its documents. Both
    // files must exist before the project page fills its list.
    std::ofstream("Taxes.prj", std::ios::binary) << "1234\r\n/old/a.pdf\r\n";
    std::ofstream("Bills.prj", std::ios::binary) << "7\r\n";
    Open();
    Click(ID_WIZNEXT);
    ASSERT_EQ(ProjectBox()->count(), 2);
    // The list is in name order: "Bills" comes first although its file was written second.
    EXPECT_EQ(ProjectBox()->itemText(0).toStdString(), "Bills");
    EXPECT_EQ(ProjectBox()->itemText(1).toStdString(), "Taxes");

    // Picking from the list offers Next.
    ProjectBox()->showPopup();
    ProjectBox()->hidePopup();
    QTest::keyClick(ProjectBox(), Qt::Key_Down);
    testsupport::Pump();
    // Sets the choice outright, so the result does not depend on where the popup and the Down key
    // left it.
    ProjectBox()->setCurrentIndex(1);
    ProjectBox()->hidePopup();
    testsupport::Pump();
    EXPECT_EQ(ProjectBox()->currentText().toStdString(), "Taxes");
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_NEXT);

    // No keeps the person on the project page and makes no folder. The size has already been read
    // from the file by then, which is why 1234 is expected before a Yes was given.
    m_boxAnswer = IDNO;
    Click(ID_WIZNEXT);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              "The project already exist.\nDo you want to add new PDF to this project?");
    EXPECT_EQ(m_boxes[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(m_boxes[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(m_sheet->GetActiveIndex(), ProjectName);
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1234u);
    EXPECT_FALSE(fs::exists("Taxes"));

    // The same press with Yes goes on and makes the folder, with the size still that of the file.
    m_boxAnswer = IDYES;
    Click(ID_WIZNEXT);
    EXPECT_EQ(m_sheet->GetActiveIndex(), Scanner);
    EXPECT_TRUE(fs::is_directory("Taxes"));
    EXPECT_EQ(g_wizardState.m_nProjectSize, 1234u);
}

TEST_F(Wizard, BackFromFinishLeadsToTheBurnPage)
{
    WalkToFinish("Walk");
    EXPECT_EQ(Offered(), PSWIZB_BACK | PSWIZB_FINISH);
    EXPECT_FALSE(Button(ID_WIZNEXT)->isVisible());
    // Finish stands where Next stood.
    EXPECT_EQ(Button(ID_WIZFINISH)->geometry(), Button(ID_WIZNEXT)->geometry());
    Click(ID_WIZBACK);
    EXPECT_EQ(m_sheet->GetActiveIndex(), Burn);
    EXPECT_TRUE(Button(ID_WIZNEXT)->isVisible());
    // Going back from the burn page is possible, but the scanner page still offers no Back, so the
    // project cannot be changed from there.
    Click(ID_WIZBACK);
    EXPECT_EQ(m_sheet->GetActiveIndex(), Scanner);
    EXPECT_EQ(Offered(), PSWIZB_NEXT);
}

TEST_F(Wizard, FinishWithDefaultsWritesTheProjectFileAndStartsAgain)
{
    WalkToFinish("Keep");
    // Set after the walk, because leaving the project page stores the size of the chosen project,
    // 0 for a new one, and would overwrite this value.
    g_wizardState.m_nProjectSize = 5000;
    g_wizardState.m_documents = {"/tmp/b.pdf", "/tmp/a.pdf"};
    Click(ID_WIZFINISH);
    EXPECT_TRUE(m_sheet->IsEnded());
    EXPECT_EQ(m_sheet->GetResult(), ID_WIZFINISH);
    // The size comes first, then the documents in the order of the list, not sorted: b stays
    // before a. Each line ends in CR LF.
    EXPECT_EQ(ReadFile("Keep.prj"), "5000\r\n/tmp/b.pdf\r\n/tmp/a.pdf\r\n");
    ASSERT_EQ(m_started.size(), 1u);
    // The program starts itself again, from the path of the running executable.
    EXPECT_EQ(m_started[0], platform::fs::ModulePath());
    EXPECT_TRUE(fs::is_directory("Keep"));
}

TEST_F(Wizard, FinishWithDeleteRemovesTheProjectAndWritesNothing)
{
    // Deletion works in the program folder, where the program keeps its projects.
    const std::string name = "Del" + std::to_string(getpid() % 10000000);
    // The name has at most 3 + 7 = 10 characters, the longest the project page accepts.
    const fs::path program = platform::fs::ProgramFolder();
    fs::create_directories(program / name / "sub");
    std::ofstream(program / name / "sub" / "doc.pdf") << "pdf";
    std::ofstream(program / (name + ".prj")) << "9\r\n";

    // The walk takes place in the test's folder, where this name is unknown, so it brings no
    // question about an existing project. The box count below relies on that.
    WalkToFinish(name);
    QTest::mouseClick(m_sheet->m_pageFinish.GetDlgItem(IDC_DELETE_PROJECT)->GetWidget(),
                      Qt::LeftButton);
    // Clears the box that is ticked by default, so no new instance may be started at the end.
    QTest::mouseClick(m_sheet->m_pageFinish.GetDlgItem(IDC_RELAUNCH)->GetWidget(), Qt::LeftButton);
    testsupport::Pump();
    // The boxes reach the members only when Finish is pressed.
    EXPECT_EQ(m_sheet->m_pageFinish.m_bDeleteProject, 0);
    // Written after the finish page is shown, yet counted in the question, so the count is taken
    // when Finish is pressed. The two documents are sub/doc.pdf and a.PDF, found in subfolders and
    // in any letter case; notes.txt is the other file.
    std::ofstream(program / name / "a.PDF") << "pdf";
    std::ofstream(program / name / "notes.txt") << "text";
    // Asked once, with the project's name and what it holds; No keeps everything.
    const std::string question = "Delete the project \"" + name +
                                 "\"? Its folder and the 2 documents and 1 other file in it are "
                                 "removed for good, with its project file.";
    m_boxAnswer = IDNO;
    Click(ID_WIZFINISH);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, question);
    // The second button, No, is the default, so a careless Return deletes nothing.
    EXPECT_EQ(m_boxes[0].type & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_FALSE(m_sheet->IsEnded());
    EXPECT_TRUE(fs::exists(program / name / "sub" / "doc.pdf"));
    EXPECT_TRUE(fs::exists(program / (name + ".prj")));
    m_boxAnswer = IDYES;
    // After a No the page is still usable, and a second press asks the same question afresh.
    Click(ID_WIZFINISH);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, question);
    EXPECT_TRUE(m_sheet->IsEnded());
    EXPECT_FALSE(fs::exists(program / name));
    EXPECT_FALSE(fs::exists(program / (name + ".prj")));
    EXPECT_FALSE(fs::exists(fs::path(m_folder) / (name + ".prj")));
    EXPECT_TRUE(m_started.empty());
    // The program folder is the working folder now, for the next instance.
    EXPECT_EQ(fs::current_path(), program);
}

TEST_F(Wizard, CancelEndsAtOnceAndWritesNothing)
{
    // One full run for each page on which Cancel can be pressed.
    for (int page = Welcome; page <= Finish; ++page)
    {
        SCOPED_TRACE(page);
        // The name typed in an earlier round would otherwise still be in the global state.
        g_wizardState.m_strProjectName.clear();
        Open();
        // Walks up to the page but not beyond it: for the burn page the steps are 0, 1 and 2, so
        // burning is waived only in the round for the finish page.
        for (int step = Welcome; step < page; ++step)
        {
            if (step == ProjectName)
                Type("Cancelled");
            if (step == Burn)
                AvoidBurn();
            Click(ID_WIZNEXT);
        }
        ASSERT_EQ(m_sheet->GetActiveIndex(), page);
        Click(IDCANCEL);
        EXPECT_TRUE(m_sheet->IsEnded());
        EXPECT_EQ(m_sheet->GetResult(), IDCANCEL);
        // Passing the project page may already have made the folder, so only the project file is
        // checked here.
        EXPECT_FALSE(fs::exists("Cancelled.prj"));
        EXPECT_TRUE(m_started.empty());
        // The old sheet is destroyed and its events are run before the next round opens another.
        m_sheet.reset();
        testsupport::Pump();
    }
}

TEST_F(Wizard, TheKeyboardWalksTheWizard)
{
    Open();
    // The keys below go to the widget with the focus, and a window that is not shown has none to
    // give.
    m_sheet->GetWidget()->show();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    testsupport::Pump();
    ASSERT_EQ(m_sheet->GetActiveIndex(), ProjectName);
    // The project box has the keyboard as soon as its page shows.
    ASSERT_TRUE(QApplication::focusWidget() == ProjectBox() ||
                QApplication::focusWidget() == ProjectBox()->lineEdit());
    // The focused widget is asked for again each time, because turning the page moves the focus.
    QTest::keyClicks(QApplication::focusWidget(), "Keys");
    testsupport::Pump();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    testsupport::Pump();
    EXPECT_EQ(m_sheet->GetActiveIndex(), Scanner);
    EXPECT_EQ(g_wizardState.m_strProjectName, "Keys");
}

// Alt and a button's underlined letter press that button; when the button is disabled
// the keys do nothing at all (they type nothing into the name box).
TEST_F(Wizard, TheMnemonicOfADisabledButtonDoesNothing)
{
    Open();
    m_sheet->GetWidget()->show();
    m_sheet->GetWidget()->activateWindow();
    // Mnemonics work as shortcuts of the active window, so the keys must wait until this one is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_sheet->GetWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    // A mnemonic shows the button pressed for a moment before it clicks.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return m_sheet->GetActiveIndex() == ProjectName; }));
    testsupport::Pump();
    ASSERT_EQ(Offered(), PSWIZB_BACK);

    // Keys that must have no effect while only Back is offered: the disabled button's mnemonic
    // with and without Shift, and a letter that belongs to no button.
    const struct
    {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Alt+N", Qt::Key_N, Qt::AltModifier},
        {"Alt+Shift+N", Qt::Key_N, Qt::AltModifier | Qt::ShiftModifier},
        {"Alt+X (no button has it)", Qt::Key_X, Qt::AltModifier},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        QTest::qWait(250); // longer than a mnemonic's press
        // An unhandled Alt combination could end up as a letter in the focused box, which would
        // enable Next as well.
        EXPECT_EQ(ProjectBox()->currentText().toStdString(), "");
        EXPECT_EQ(Offered(), PSWIZB_BACK);
        EXPECT_EQ(m_sheet->GetActiveIndex(), ProjectName);
    }

    // Enabled, the same keys press it.
    QTest::keyClicks(QApplication::focusWidget(), "Mnemo");
    testsupport::Pump();
    // The counter-check: since the same keys now turn the page, their silence above was due to the
    // disabled button and not to lost key presses.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_sheet->GetActiveIndex() == Scanner; }));
    EXPECT_EQ(g_wizardState.m_strProjectName, "Mnemo");
}

TEST_F(Wizard, EscapeIsCancel)
{
    Open();
    QTest::keyClick(m_sheet->GetWidget(), Qt::Key_Escape);
    testsupport::Pump();
    EXPECT_TRUE(m_sheet->IsEnded());
    EXPECT_EQ(m_sheet->GetResult(), IDCANCEL);
}

TEST_F(Wizard, EveryPageTemplateFits)
{
    for (UINT id : {IDD_WELCOME, IDD_PROJECTNAME, IDD_SCANNER, IDD_BURNCD, IDD_FINISH})
    {
        SCOPED_TRACE(id);
        // A plain page built from the template alone shows the layout as the resource gives it,
        // without what the wizard's own page classes add.
        CPropertyPageEx page(id);
        ASSERT_TRUE(page.CreatePage(nullptr, nullptr));
        ExpectControlsFit(page.GetWidget());
        testsupport::SaveScreenshot(page.GetWidget()->grab().toImage(),
                                    "template-" + std::to_string(id));
    }
}

// Pictures of every page for a person to look at: set LEDGERLY_SCREENSHOTS to a folder.
TEST_F(Wizard, PagesFitTheirTemplates)
{
    // Gives the project page an entry for its list.
    std::ofstream("Taxes.prj", std::ios::binary) << "1234\r\n";
    Open();
    const char* names[] = {"1-welcome", "2-project-name", "3-scanner", "4-burn", "5-finish"};
    for (int page = Welcome; page <= Finish; ++page)
    {
        SCOPED_TRACE(page);
        QWidget* widget = m_sheet->GetPage(page)->GetWidget();
        ASSERT_NE(widget, nullptr);
        // Every control lies inside its page, and the page inside the sheet's page area.
        ExpectControlsFit(widget);
        EXPECT_TRUE(m_sheet->GetWidget()->rect().contains(widget->geometry()));
        testsupport::SaveScreenshot(m_sheet->GetWidget()->grab().toImage(), names[page]);
        // Not the name of the existing project, so no question comes up on the way.
        if (page == ProjectName)
            Type("Taxes2");
        // Done after the picture is taken, so each page is checked and shown as a person first
        // meets it.
        if (page == Burn)
            AvoidBurn();
        Click(ID_WIZNEXT);
    }
}

} // namespace
