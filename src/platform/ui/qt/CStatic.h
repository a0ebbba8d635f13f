// A static control: text, a picture or a frame that a derived class draws itself.
// User-interface thread.
#pragma once

#include "platform/ui/qt/CWnd.h"

class CStatic : public CWnd
{
};
