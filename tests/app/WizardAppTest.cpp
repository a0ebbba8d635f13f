// The application object's start-up: the wizard runs modally once, then start-up
// reports failure so that no message loop follows.
#include "GuiTest.h"

#include "app/CWizardApp.h"
#include "app/CWizardSheet.h"
#include "platform/console/Console.h"
#include "platform/ui/qt/CPropertySheetEx.h"

#include <QApplication>
#include <QTimer>

namespace
{

class WizardApp : public testsupport::GuiTest
{
};

TEST_F(WizardApp, RunsTheSheetModallyAndThenReportsFailure)
{
    ASSERT_EQ(AfxGetApp(), &theApp);
    std::string caption;
    bool hadMainWindow = false;
    bool hadPictures = false;
    bool consoleIsTerminal = true;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout,
                     [&]
                     {
                         auto* sheet = dynamic_cast<CPropertySheetEx*>(
                             CWnd::FromWidget(QApplication::activeModalWidget()));
                         if (sheet == nullptr)
                             return;
                         person.stop();
                         caption = sheet->GetWindowText();
                         hadMainWindow = theApp.m_pMainWnd == sheet;
                         hadPictures = (sheet->m_psh.dwFlags & PSH_USEHBMWATERMARK) &&
                                       (sheet->m_psh.dwFlags & PSH_USEHBMHEADER);
                         consoleIsTerminal = platform::console::IsInputTerminal() ||
                                             platform::console::IsOutputTerminal();
                         sheet->PressButton(PSBTN_CANCEL);
                     });
    person.start(10);
    EXPECT_FALSE(theApp.InitInstance());
    platform::console::SetConsole(nullptr);
    EXPECT_EQ(caption, kWizardCaption);
    EXPECT_TRUE(hadMainWindow);
    EXPECT_TRUE(hadPictures);
    EXPECT_FALSE(consoleIsTerminal);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(theApp.ExitInstance(), 0);
}

} // namespace
