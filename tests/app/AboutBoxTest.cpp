// The about box, read and closed through the dialog hook as a person closes it.
#include "GuiTest.h"

#include "app/CAboutBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace
{

class AboutBox : public testsupport::GuiTest
{
protected:
    void TearDown() override
    {
        // The hook refers to the test's local variables, so it must be gone before another dialog
        // could call it.
        ui::qt::SetDialogHook(nullptr);
        GuiTest::TearDown();
    }
};

TEST_F(AboutBox, ShowsItsPictureAndCreditsAndClosesWithOk)
{
    QSize picture;
    QString credits;
    // The hook has to be in place before DoModal, which returns only after the dialog closes; the
    // click on OK at the end of the hook does that.
    ui::qt::SetDialogHook(
        [&](CDialog& dialog)
        {
            EXPECT_EQ(dialog.GetWindowText(), "About...");
            for (QLabel* label : dialog.GetWidget()->findChildren<QLabel*>())
            {
                // The label with a pixmap is taken as the picture and the other one as the credits
                // text.
                if (!label->pixmap().isNull())
                    picture = label->pixmap().size();
                else
                    credits = label->text();
            }
            testsupport::SaveScreenshot(dialog.GetWidget()->grab().toImage(), "about");
            QTest::mouseClick(qobject_cast<QPushButton*>(dialog.GetDlgItem(1)->GetWidget()),
                              Qt::LeftButton);
        });
    CAboutBox about;
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_EQ(picture, QSize(90, 120));
    EXPECT_TRUE(credits.contains("Ledgerly"));
    // One line break means the credits have two lines.
    EXPECT_EQ(credits.count('\n'), 1);
}

} // namespace
