// What the GUI tests share: one QApplication for the test program (made before the
// first test, off screen), the program's resources installed, and a fixture that runs
// each test in a private temporary working folder.
#pragma once

#include "TempFolder.h"

#include <gtest/gtest.h>

#include "platform/ui/qt/CPropertySheetEx.h"

#include <QImage>

#include <functional>
#include <optional>
#include <string>

namespace testsupport
{

// Runs the queued Qt events (and so the posted messages) until none is left.
void Pump();
// Pumps until the condition holds or about two seconds passed; returns the condition.
bool PumpUntil(const std::function<bool()>& condition);

// A fixture whose working folder is a fresh temporary folder, removed afterwards;
// TMPDIR points at a fresh folder of the test's own meanwhile (removed when the
// program ends).
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::optional<TempFolder> m_temp;
    std::string m_folder;
    std::string m_previousFolder;
    std::optional<std::string> m_previousTmpdir;
    std::optional<std::string> m_previousRegistry;
};

// Registers a window class of that name (WindowClass.h) for the windows a test makes
// with CWnd::Create.
void RegisterWindowClass(const char* name);

// Which of Back, Next and Finish a person can press on the sheet now (PSWIZB_ bits).
LPARAM OfferedWizardButtons(const CPropertySheetEx& sheet);

// Writes the image as PNG into $LEDGERLY_SCREENSHOTS (when set) under `name`.
void SaveScreenshot(const QImage& image, const std::string& name);

} // namespace testsupport
