#include "GuiTest.h"

#include "LedgerlyResources.h"
#include "platform/ui/qt/CWinApp.h"

#include <QApplication>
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
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void Pump()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

bool PumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > 2000)
            return false;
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
}

void GuiTest::TearDown()
{
    std::filesystem::current_path(m_previousFolder);
    m_temp.reset();
}

void SaveScreenshot(const QImage& image, const std::string& name)
{
    const char* folder = std::getenv("LEDGERLY_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0')
        return;
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

} // namespace testsupport
