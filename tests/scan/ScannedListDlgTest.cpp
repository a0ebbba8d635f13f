// The list of the documents made in this run, read and closed through the dialog hook
// as a person would close it.
#include "GuiTest.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/CDialog.h"
#include "scan/CScannedListDlg.h"
#include "state/WizardState.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace
{

// Checks the scanned-documents dialog from inside its own modal run. A test puts paths in
// g_wizardState.m_documents, installs a dialog hook and calls DoModal; the hook gets the open
// dialog, reads it and ends it with a click or a key, and the test then checks the returned id.
// The hook has to be installed before DoModal.
class ModalDialogs : public testsupport::GuiTest
{
protected:
    void TearDown() override
    {
        // The hooks capture locals of the test body, which are gone by now, so the global hook
        // must not outlive the test.
        ui::qt::SetDialogHook(nullptr);
        g_wizardState.m_documents.clear();
        GuiTest::TearDown();
    }
};

std::vector<std::string> Listed(CDialog& dialog)
{
    std::vector<std::string> entries;
    auto* list = qobject_cast<QListWidget*>(dialog.GetDlgItem(1024)->GetWidget());
    for (int i = 0; list != nullptr && i < list->count(); ++i)
        entries.push_back(list->item(i)->text().toStdString());
    return entries;
}

TEST_F(ModalDialogs, TheDocumentListIsSortedAndClosedWithClose)
{
    // Given as b, A, c and expected as A, b, c, so a list that kept the insertion order would
    // fail.
    g_wizardState.m_documents = {"/p/Taxes/b.pdf", "/p/Taxes/A.pdf", "/p/Taxes/c.pdf"};
    std::vector<std::string> entries;
    std::string caption;
    ui::qt::SetDialogHook(
        [&](CDialog& dialog)
        {
            entries = Listed(dialog);
            caption = dialog.GetWindowText();
            testsupport::SaveScreenshot(dialog.GetWidget()->grab().toImage(), "scanned-list");
            auto* close = qobject_cast<QPushButton*>(dialog.GetDlgItem(1)->GetWidget());
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->text().toStdString(), "Close");
            EXPECT_TRUE(close->isDefault());
            QTest::mouseClick(close, Qt::LeftButton);
        });
    CScannedListDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(caption, "List of scanned PDFs");
    const std::vector<std::string> sorted = {"/p/Taxes/A.pdf", "/p/Taxes/b.pdf", "/p/Taxes/c.pdf"};
    EXPECT_EQ(entries, sorted);
    // Showing the list changes nothing.
    EXPECT_EQ(g_wizardState.m_documents.front(), "/p/Taxes/b.pdf");
}

TEST_F(ModalDialogs, BeforeAnyDocumentTheListIsEmptyAndEscapeCloses)
{
    // Starts non-empty, so the final check for an empty list also proves that the hook ran.
    std::vector<std::string> entries = {"not read"};
    ui::qt::SetDialogHook(
        [&](CDialog& dialog)
        {
            entries = Listed(dialog);
            QTest::keyClick(dialog.GetWidget(), Qt::Key_Escape);
        });
    CScannedListDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(entries.empty());
}

TEST_F(ModalDialogs, EnterClosesTheListAsItsDefaultButton)
{
    g_wizardState.m_documents = {"/p/one.pdf"};
    ui::qt::SetDialogHook(
        [](CDialog& dialog)
        {
            dialog.GetWidget()->show();
            QWidget* list = dialog.GetDlgItem(1024)->GetWidget();
            list->setFocus();
            // Return goes to the list, not to the button, so the dialog itself has to pass it on
            // to its default button.
            QTest::keyClick(list, Qt::Key_Return);
        });
    CScannedListDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

} // namespace
