/*
 * Registers the program's application object and runs it from start to exit. The base constructor
 * stores the object in TheApp, so it must exist before AfxWinMain looks it up; without one the
 * result is 1. The Qt application is made first, because the style, the icon and InitInstance
 * depend on it.
 */
#include "platform/ui/qt/CWinApp.h"

#include "platform/ui/Resources.h"
#include "platform/ui/qt/QtMessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include <map>
#include <memory>

namespace
{

CWinApp* TheApp = nullptr;

} // namespace

CWinApp::CWinApp()
{
    TheApp = this;
}

CWinApp::~CWinApp()
{
    // A later object may have replaced this one, and its registration must stay.
    if (TheApp == this)
        TheApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    // The map owns the icons: a returned handle points at the stored QIcon, so callers must not
    // delete it.
    static std::map<UINT, std::unique_ptr<QIcon>> icons;
    auto& icon = icons[nIDResource];
    if (!icon)
    {
        const QString path = QString::fromStdString(ui::ResourceImagePath(nIDResource));
        if (path.isEmpty())
            return nullptr;
        icon = std::make_unique<QIcon>(path);
    }
    return icon->isNull() ? nullptr : reinterpret_cast<HICON>(icon.get());
}

CWinApp* AfxGetApp()
{
    return TheApp;
}

namespace ui::qt
{

void InstallGuiServices()
{
    // One look everywhere, the same on a desktop, under Xvfb and off screen.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    InstallMessageBoxPresenter();
}

} // namespace ui::qt

int AfxWinMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    ui::qt::InstallGuiServices();
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    // With argc 3 this keeps the two arguments after the name; with argc 0 the range is empty.
    app->m_arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The program's icon (IDR_MAINFRAME) on every window.
    if (HICON icon = app->LoadIcon(128))
        QApplication::setWindowIcon(*reinterpret_cast<const QIcon*>(icon));
    if (!app->InitInstance())
        return app->ExitInstance();
    QApplication::exec();
    return app->ExitInstance();
}
