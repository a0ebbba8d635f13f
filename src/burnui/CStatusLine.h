// The burn page's status line: one line of text in a control that is one line high. A
// text too long for it is shown with its beginning cut off ("...") so that its end, where
// a failed run says why it failed, stays readable; the whole text is the control's tool
// tip. User-interface thread.
#pragma once

#include "platform/ui/qt/CStatic.h"

#include <string>

class CStatusLine : public CStatic
{
public:
    // Sets the text and the tool tip.
    void SetStatus(const std::string& text);

    // What the line shows of its text at its width: all of it, or its end after "…".
    std::string ShownText() const;

    bool OnPaint(QPainter& dc) override;
};
