/*
 * Hands tasks to the thread of the Qt application object, and drops them when no such object
 * exists.
 */
#include "platform/ui/qt/QtExecutor.h"

#include "platform/ui/qt/QueuedCall.h"

#include <QCoreApplication>
#include <QThread>

namespace ui::qt
{

bool QtExecutor::IsOwnerThread() const
{
    const auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void QtExecutor::Post(std::function<void()> task)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QueueCall(app, std::move(task));
}

std::shared_ptr<ui::Executor> GuiExecutor()
{
    // Initialised once even when several threads call first, so they share one executor.
    static const auto executor = std::make_shared<QtExecutor>();
    return executor;
}

} // namespace ui::qt
