// Offers key presses and mouse clicks of a window's widget to the pre-translation of
// the window and the windows around it, as a message loop offers its messages. A
// message that a pre-translation claims never reaches the widget. Alt with a printable
// key that no enabled control took as its mnemonic is dropped, as a dialog drops it: it
// never types into an edit field.
#pragma once

#include <QObject>

namespace ui::qt
{

class InputFilter : public QObject
{
public:
    // The one filter, owned by the application object. User-interface thread.
    static InputFilter* Instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace ui::qt
