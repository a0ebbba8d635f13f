// The executor of every window: runs the windows' messages on the user-interface
// thread (the QApplication's thread) through queued calls to the application object,
// which outlives every window, so a task posted while windows come and go still runs.
#pragma once

#include "platform/ui/Window.h"

#include <memory>

namespace ui::qt
{

class QtExecutor : public ui::Executor
{
public:
    bool IsOwnerThread() const override;
    // Any thread. Needs a QCoreApplication; tasks posted after it is gone never run.
    void Post(std::function<void()> task) override;
};

// The one executor shared by all windows. Any thread.
std::shared_ptr<ui::Executor> GuiExecutor();

} // namespace ui::qt
