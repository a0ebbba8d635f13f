// The message boxes of the Qt layer: the program's text, icon and buttons in a modal
// box captioned as asked. A box asked from a worker thread is shown by the
// user-interface thread while the worker waits.
#pragma once

#include "platform/ui/MessageBox.h"

namespace ui::qt
{

// Shows the box and returns the ID* value of the button pressed (Escape or the close
// box give Cancel, or No when there is no Cancel, or OK for a box with OK alone). Any
// thread; needs a QApplication.
int ShowMessageBox(const ui::MessageBoxRequest& request);

// Makes ShowMessageBox the core's presenter.
void InstallMessageBoxPresenter();

} // namespace ui::qt
