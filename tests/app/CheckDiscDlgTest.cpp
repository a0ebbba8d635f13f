// "Check a Disc..." on the welcome page: the dialog checks a disc image the console
// burn wrote (chosen through the file dialog, as a person chooses it) and says in plain
// words that it is good, or names the damaged documents: a changed byte, a zeroed run of
// blocks, an image cut short.
#include "FileText.h"
#include "GuiTest.h"
#include "RunProgram.h"
#include "TempFolder.h"

#include "app/CCheckDiscDlg.h"
#include "platform/ui/qt/CDialog.h"
#include "platform/ui/qt/CFileDialog.h"
#include "resource.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{

namespace fs = std::filesystem;

const std::string kBuild = LEDGERLY_BUILD_DIR;

// Runs the real dialog with its file choice and clicks supplied by hooks, so a test only passes an
// image path and compares the rows shown.
class CheckDiscDialog : public testsupport::GuiTest
{
protected:
    void TearDown() override
    {
        // The hooks hold references to locals of CheckImage, which are gone once it returns, so
        // they must not stay set after the test.
        ui::qt::SetDialogHook(nullptr);
        ui::qt::SetFileDialogHook(nullptr);
        GuiTest::TearDown();
    }

    // The rows of the result list once the check of the chosen image has ended.
    std::vector<std::string> CheckImage(const std::string& image)
    {
        std::vector<std::string> rows;
        // Both hooks are set before DoModal, which does not return until the dialog has closed.
        ui::qt::SetFileDialogHook(
            [&](const CFileDialog& dialog) -> std::optional<std::string>
            {
                EXPECT_TRUE(dialog.IsOpenDialog());
                return image;
            });
        ui::qt::SetDialogHook(
            [&](CDialog& dialog)
            {
                // The cast to a reference throws if some other dialog opens, so the hook cannot go
                // on with the wrong one.
                auto& check = dynamic_cast<CCheckDiscDlg&>(dialog);
                auto* sources =
                    qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_CHECK_SOURCE)->GetWidget());
                // A failed ASSERT leaves only this lambda, not CheckImage, which then returns
                // whatever rows it has.
                ASSERT_NE(sources, nullptr);
                sources->setCurrentIndex(sources->findText(kImageFileEntry));
                QTest::mouseClick(
                    qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_CHECK_START)->GetWidget()),
                    Qt::LeftButton);
                auto* list =
                    qobject_cast<QListWidget*>(dialog.GetDlgItem(IDC_CHECK_RESULT)->GetWidget());
                ASSERT_NE(list, nullptr);
                // The wait keeps the event loop running, so the dialog can go on working. A
                // finished check alone is not enough: the list must also hold a row that is no
                // longer the "Checking" notice. It gives up after 60 seconds.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return !check.Checking() && list->count() > 0 &&
                               !list->item(0)->text().startsWith("Checking");
                    },
                    60000));
                // The texts are copied before the click below, while the list still belongs to an
                // open dialog.
                for (int i = 0; i < list->count(); ++i)
                    rows.push_back(list->item(i)->text().toStdString());
                QTest::mouseClick(qobject_cast<QPushButton*>(dialog.GetDlgItem(2)->GetWidget()),
                                  Qt::LeftButton);
            });
        CCheckDiscDlg dialog;
        dialog.DoModal();
        return rows;
    }
};

TEST_F(CheckDiscDialog, SaysAGoodDiscIsGoodAndNamesTheDamagedDocument)
{
    testsupport::TempFolder tree;
    // The fixed seed gives the same bytes on each run. Random content also makes the document's
    // first 64 bytes practically unique, so they can be searched for in the image later.
    std::mt19937 generator(5);
    std::string pdf(200000, '\0');
    for (char& byte : pdf)
        byte = static_cast<char>(generator() & 0xFF);
    tree.Write("work/TAXES/Taxes 2024.pdf", pdf);
    tree.Write("work/TAXES/receipts/may.pdf", "%PDF-1.4 may\n");
    const std::string images = tree.MakeFolder("images");
    const std::string registry = tree.Write(
        "registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=" + kBuild + "\n");
    // Set before the burn program is started, so that it can take them from its environment; both
    // are unset at the end of the test.
    setenv("LEDGERLY_REGISTRY", registry.c_str(), 1);
    setenv("LEDGERLY_DISC_IMAGES", images.c_str(), 1);
    std::string output;
    // The paths in the arguments are relative to the work folder given as the last argument. The
    // output is kept so that a failed burn shows what the program printed.
    ASSERT_EQ(testsupport::RunProgram({kBuild + "/ledgerly-burn", "--write", "--drivename", "V",
                                       "--real", "--iso", "TAXES", "TAXES/*.*", "--recursive",
                                       "--checksums", "--no_error_log"},
                                      &output, tree.Path() + "/work"),
              0)
        << output;
    const std::string image = images + "/TAXES.iso";

    // The whole list is compared, so a good disc must give exactly this one row.
    EXPECT_EQ(
        CheckImage(image),
        std::vector<std::string>{"The disc is good: all 2 documents are as they were written."});

    // One byte inside the document's data, found by its content.
    std::string bytes = testsupport::ReadFile(image);
    const std::size_t at = bytes.find(pdf.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    // Flipping the lowest bit changes the byte whatever its value was, and offset 1000 lies well
    // inside the 200000 bytes of the document.
    bytes[at + 1000] = static_cast<char>(bytes[at + 1000] ^ 1);
    {
        // The inner block closes the stream, so all bytes are in the file before the dialog reads
        // it.
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::vector<std::string> rows = CheckImage(image);
    // Stops the test before rows[1] is read from a list that is too short.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "1 document is not as it was written (1 good):");
    EXPECT_EQ(rows[1], "Taxes 2024.pdf is damaged.");

    // A run of zeroed blocks over the document, and the image cut short in front of it.
    bytes[at + 1000] = static_cast<char>(bytes[at + 1000] ^ 1);
    struct Damage
    {
        // Names the case in the message of a failed check.
        const char* what;
        std::string image;
        std::vector<std::string> rows; // the first rows of the result
    };
    // The second flip of the same bit has restored the byte, so both cases start from the
    // undamaged image.
    std::string zeroed = bytes;
    // 20 * 2048 is 40960 bytes, less than the document's 200000, so only this document is hit and
    // the other still counts as good.
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(at),
              zeroed.begin() + static_cast<std::ptrdiff_t>(at + 20 * 2048), '\0');
    // The cut falls just before the first document's data. That document is reported missing and
    // the other cannot be checked, so the count of good ones is 0.
    const Damage damages[] = {
        {"zeroed",
         zeroed,
         {"1 document is not as it was written (1 good):", "Taxes 2024.pdf is damaged."}},
        {"cut short",
         bytes.substr(0, at),
         {"2 documents are not as they were written (0 good):", "Taxes 2024.pdf is missing.",
          "receipts/may.pdf could not be checked.", "The disc's checksum list cannot be read."}},
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        {
            // Truncates and writes a whole image each time, so the damage of one case does not
            // carry over to the next.
            std::ofstream out(image, std::ios::binary | std::ios::trunc);
            out.write(damage.image.data(), static_cast<std::streamsize>(damage.image.size()));
        }
        std::vector<std::string> found = CheckImage(image);
        // Makes sure the resize below only shortens the list; it would otherwise fill it up with
        // empty rows. Rows beyond the expected ones are not compared.
        ASSERT_GE(found.size(), damage.rows.size());
        found.resize(damage.rows.size());
        EXPECT_EQ(found, damage.rows);
    }
    unsetenv("LEDGERLY_DISC_IMAGES");
    unsetenv("LEDGERLY_REGISTRY");
}

} // namespace
