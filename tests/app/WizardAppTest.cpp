// The application object's start-up: the wizard runs modally once, then start-up
// reports failure so that no message loop follows.
#include "BuildRecorder.h"
#include "GuiTest.h"

#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "platform/console/Console.h"
#include "platform/fs/Paths.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "project/ProjectFinish.h"
#include "resource.h"
#include "support/FileText.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

// The fixture adds nothing of its own; a named type gives these tests their own suite name on top
// of the GUI set-up.
class WizardApp : public testsupport::GuiTest
{
};

// InitInstance does not return while the sheet is modal, so the test acts from a timer that fires
// inside that modal loop. The callback only gathers values; they are judged after the loop has
// ended.
TEST_F(WizardApp, RunsTheSheetModallyAndThenReportsFailure)
{
    ASSERT_EQ(AfxGetApp(), &theApp);
    std::string caption;
    // These start at the values that fail the checks below, so a callback that never reached the
    // sheet cannot pass unnoticed.
    bool hadMainWindow = false;
    bool hadPictures = false;
    bool consoleIsTerminal = true;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout,
                     [&]
                     {
                         auto* sheet = dynamic_cast<CPropertySheetEx*>(
                             CWnd::FromWidget(QApplication::activeModalWidget()));
                         // A tick may come before the sheet is up. The timer keeps running, so the
                         // next try follows 10 ms later.
                         if (sheet == nullptr)
                             return;
                         person.stop();
                         caption = sheet->GetWindowText();
                         // Has to be read while the sheet runs, because the pointer is expected to
                         // be null again once InitInstance returns.
                         hadMainWindow = theApp.m_pMainWnd == sheet;
                         hadPictures = (sheet->m_psh.dwFlags & PSH_USEHBMWATERMARK) &&
                                       (sheet->m_psh.dwFlags & PSH_USEHBMHEADER);
                         consoleIsTerminal = platform::console::IsInputTerminal() ||
                                             platform::console::IsOutputTerminal();
                         sheet->PressButton(PSBTN_CANCEL);
                     });
    person.start(10);
    EXPECT_FALSE(theApp.InitInstance());
    // The console setting is shared by the whole process, so it is reset after each start-up.
    platform::console::SetConsole(nullptr);
    EXPECT_EQ(caption, kWizardCaption);
    EXPECT_TRUE(hadMainWindow);
    EXPECT_TRUE(hadPictures);
    EXPECT_FALSE(consoleIsTerminal);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(theApp.ExitInstance(), 0);
}

using testsupport::ReadFile;

// Started from another folder that holds an older project of the same name, the wizard
// lists, creates, keeps and deletes its projects in the program folder only.
TEST_F(WizardApp, StartedFromAnotherFolderWorksInTheProgramFolder)
{
    namespace fs = std::filesystem;
    const fs::path program = platform::fs::ProgramFolder();
    const fs::path started = m_folder;
    // At most five digits follow "Same", so the name has nine characters at most and stays within
    // the ten the project page accepts. Process id 1234567 gives "Same34567". The id also keeps
    // runs apart in the program folder, which they share.
    const std::string name = "Same" + std::to_string(getpid() % 100000);
    // The decoy: were the wizard to look in the folder it was started from, it would list this
    // name and ask about it.
    fs::create_directory(started / name);
    std::ofstream(started / name / "old.pdf") << "%PDF";
    std::ofstream(started / (name + ".prj"), std::ios::binary) << "77\r\n/old/old.pdf\r\n";

    std::vector<std::string> boxes;
    const auto previousBoxes = ui::SetMessageBoxHook(
        [&](const ui::MessageBoxRequest& request)
        {
            boxes.push_back(request.text);
            return IDYES;
        });
    // Keeps a real second wizard from starting; the process id is made up.
    const auto previousStarts = platform::shell::SetStartProgramHook(
        [](const std::string&, const std::vector<std::string>&) { return pid_t{4242}; });
    // The burn page lists the recorders of the build's recording library.
    const disc_checks::BuildRecorder recorder(m_folder + "/Disc Images");

    // Deleting comes first because it leaves the program folder empty of this name. After a
    // keeping run the name would be listed and asked about, and the next round's checks would
    // fail.
    for (const bool deleteProject : {true, false})
    {
        SCOPED_TRACE(deleteProject ? "delete" : "keep");
        boxes.clear();
        // The working folder belongs to the process and the wizard moves it, so each round goes
        // back to the foreign folder.
        fs::current_path(started);
        bool listedTheOtherOne = true;
        fs::path workingDuringTheRun;
        QTimer person;
        QObject::connect(
            &person, &QTimer::timeout,
            [&]
            {
                auto* sheet = dynamic_cast<CWizardSheet*>(
                    CWnd::FromWidget(QApplication::activeModalWidget()));
                if (sheet == nullptr)
                    return;
                // The Pump calls below run the event loop, where a live timer would enter this
                // callback again.
                person.stop();
                workingDuringTheRun = fs::current_path();
                sheet->PressButton(PSBTN_NEXT);
                testsupport::Pump();
                auto* box = qobject_cast<QComboBox*>(
                    sheet->m_pageProjectName.m_cbProject.GetWidget());
                listedTheOtherOne = box->findText(QString::fromStdString(name)) >= 0;
                QTest::keyClicks(box->lineEdit(), QString::fromStdString(name));
                testsupport::Pump();
                // The first press goes from the project page to the scanner, the second to the
                // burn page, and the third, once burning is waived, to the finish page.
                for (int page = 0; page < 3; ++page)
                {
                    // The burn page offers Next after a burn or "Avoid Burn".
                    if (sheet->GetActivePage() == &sheet->m_pageBurn)
                    {
                        QTest::mouseClick(
                            sheet->m_pageBurn.GetDlgItem(IDC_AVOID_BURN)->GetWidget(),
                            Qt::LeftButton);
                        testsupport::Pump();
                    }
                    sheet->PressButton(PSBTN_NEXT);
                    testsupport::Pump();
                }
                if (deleteProject)
                    QTest::mouseClick(
                        sheet->m_pageFinish.GetDlgItem(IDC_DELETE_PROJECT)->GetWidget(),
                        Qt::LeftButton);
                // The box is ticked by default, so this click clears it and no new instance is
                // asked for.
                QTest::mouseClick(sheet->m_pageFinish.GetDlgItem(IDC_RELAUNCH)->GetWidget(),
                                  Qt::LeftButton);
                testsupport::Pump();
                sheet->PressButton(PSBTN_FINISH);
            });
        person.start(10);
        EXPECT_FALSE(theApp.InitInstance());
        platform::console::SetConsole(nullptr);

        EXPECT_EQ(workingDuringTheRun, program);
        EXPECT_FALSE(listedTheOtherOne);
        // Not asked about the other one; only about deleting this one, which holds
        // nothing yet.
        if (deleteProject)
            EXPECT_EQ(boxes, std::vector<std::string>{project::DeleteProjectQuestion(name, 0, 0)});
        else
            EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_EQ(fs::exists(program / name), !deleteProject);
        // A new project without scans is written as size 0 and no document lines.
        EXPECT_EQ(ReadFile(program / (name + ".prj")), deleteProject ? "" : "0\r\n");
        // The older project where the program was started from is untouched.
        EXPECT_EQ(ReadFile(started / name / "old.pdf"), "%PDF");
        EXPECT_EQ(ReadFile(started / (name + ".prj")), "77\r\n/old/old.pdf\r\n");
    }
    // With an error code these removals do not throw, so the hooks below are put back in any case.
    std::error_code ignored;
    fs::remove_all(program / name, ignored);
    fs::remove(program / (name + ".prj"), ignored);
    // The hook refers to the local list of boxes and must be gone before the test returns.
    ui::SetMessageBoxHook(previousBoxes);
    platform::shell::SetStartProgramHook(previousStarts);
}

} // namespace
