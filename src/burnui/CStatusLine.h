// The burn page's status line: one line of text in a control that is one line high. A
// text too long for it is shown from its beginning, cut at the end ("..."): the texts
// are written to say what happened first (how a failed run ended and why); the whole
// text is the control's tool tip. User-interface thread.
#pragma once

#include "platform/ui/qt/CStatic.h"

#include <string>

class CStatusLine : public CStatic
{
public:
    // Sets the text and the tool tip.
    void SetStatus(const std::string& text);

    // What the line shows of its text at its width: all of it, or its start and "…".
    std::string ShownText() const;

    bool OnPaint(QPainter& dc) override;
};
