/*
 * Queues tasks on the application object, so they run later from its thread's event loop and not
 * inside Post, even when the caller is already on that thread.
 */
#include "platform/ui/qt/QtExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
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
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

std::shared_ptr<ui::Executor> GuiExecutor()
{
    static const auto executor = std::make_shared<QtExecutor>();
    return executor;
}

} // namespace ui::qt
