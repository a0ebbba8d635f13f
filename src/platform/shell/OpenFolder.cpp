// Opening a folder window through the desktop's file manager.
#include "platform/shell/Shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <mutex>

namespace platform::shell
{
namespace
{

std::mutex g_folderHookMutex;
OpenFolderHook g_folderHook;

} // namespace

OpenFolderHook SetOpenFolderHook(OpenFolderHook hook)
{
    std::lock_guard lock(g_folderHookMutex);
    std::swap(g_folderHook, hook);
    return hook;
}

bool OpenFolder(const std::string& folder)
{
    OpenFolderHook hook;
    {
        std::lock_guard lock(g_folderHookMutex);
        hook = g_folderHook;
    }
    if (hook)
        return hook(folder);
    if (folder.empty())
        return false;
    // A file URL: the desktop shows the folder and never runs anything it names.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

} // namespace platform::shell
