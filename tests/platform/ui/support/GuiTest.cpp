#include "GuiTest.h"

#include "LedgerlyResources.h"
#include "platform/registry/Registry.h"
#include "platform/ui/qt/CWinApp.h"
#include "platform/ui/qt/WindowClass.h"

#include <QApplication>
#include <QPushButton>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace testsupport
{
namespace
{

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // have to outlast SetUp.
        static int argc = 1;
        static char name[] = "ledgerly-tests";
        static char* argv[] = {name, nullptr};
        // Run off screen also when started by hand without ctest's environment.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<QApplication>(argc, argv);
        ui::qt::InstallGuiServices();
        InstallLedgerlyResources();
    }
    // Destroys the application while main is still running, not during static destruction.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation, so it is known before the tests start. Googletest takes
// ownership of the object.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The parent of every test's TMPDIR. It outlives the tests, since a fixture may keep
// something there for the whole program (SANE takes its configuration folder's name
// once per process), and goes when the program ends.
const std::string& TestTempBase()
{
    static const TempFolder base("gui-tmp");
    return base.Path();
}

} // namespace

void Pump()
{
    // Handling one event can post another, hence several passes.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

bool PumpUntil(const std::function<bool()>& condition)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // handling an event.
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > 2000)
            return false;
        // The 20 ms limit brings control back to the condition even when events keep arriving.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void GuiTest::SetUp()
{
    m_previousFolder = std::filesystem::current_path().string();
    m_temp.emplace("gui");
    m_folder = m_temp->Path();
    std::filesystem::current_path(m_folder);
    // Each test has temporary files of its own (the scanner's page images among them).
    const char* tmpdir = std::getenv("TMPDIR");
    m_previousTmpdir = tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
    static int tests = 0;
    const std::string privateTmp = TestTempBase() + "/" + std::to_string(++tests);
    std::filesystem::create_directory(privateTmp);
    setenv("TMPDIR", privateTmp.c_str(), 1);
    // Settings a test makes (the virtual recorder's medium, the disc last used) stay
    // its own: a private copy of the registry store, which keeps where the recording
    // library is.
    const char* store = std::getenv("LEDGERLY_REGISTRY");
    m_previousRegistry = store != nullptr ? std::optional<std::string>(store) : std::nullopt;
    const std::string privateStore = privateTmp + "-registry.ini";
    std::error_code ignored;
    std::filesystem::copy_file(platform::registry::StorePath(), privateStore, ignored);
    setenv("LEDGERLY_REGISTRY", privateStore.c_str(), 1);
}

void GuiTest::TearDown()
{
    std::filesystem::current_path(m_previousFolder);
    if (m_previousTmpdir)
        setenv("TMPDIR", m_previousTmpdir->c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (m_previousRegistry)
        setenv("LEDGERLY_REGISTRY", m_previousRegistry->c_str(), 1);
    else
        unsetenv("LEDGERLY_REGISTRY");
    m_temp.reset();
}

void RegisterWindowClass(const char* name)
{
    WNDCLASS windowClass;
    windowClass.lpszClassName = name;
    AfxRegisterClass(&windowClass);
}

LPARAM OfferedWizardButtons(const CPropertySheetEx& sheet)
{
    LPARAM offered = 0;
    const std::pair<int, LPARAM> buttons[] = {
        {ID_WIZBACK, PSWIZB_BACK}, {ID_WIZNEXT, PSWIZB_NEXT}, {ID_WIZFINISH, PSWIZB_FINISH}};
    for (const auto& [id, bit] : buttons)
    {
        // A button counts only if it exists, is visible and is enabled: with Back disabled and
        // Next enabled, both visible, the result is PSWIZB_NEXT alone.
        const CWnd* button = sheet.GetDlgItem(id);
        QWidget* widget = button ? button->GetWidget() : nullptr;
        if (widget && widget->isVisible() && widget->isEnabled())
            offered |= bit;
    }
    return offered;
}

void SaveScreenshot(const QImage& image, const std::string& name)
{
    const char* folder = std::getenv("LEDGERLY_SCREENSHOTS");
    // Unset and empty both mean that no image is written.
    if (folder == nullptr || *folder == '\0')
        return;
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

} // namespace testsupport
