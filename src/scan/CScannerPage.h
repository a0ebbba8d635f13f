// The wizard's third page. This build has no scanning yet: the page shows its header
// and says so, and offers Next (Back stays disabled, as on the full page, so the
// project chosen before stays the project of the run). User-interface thread.
#pragma once

#include "platform/ui/qt/CPropertyPageEx.h"

class CScannerPage : public CPropertyPageEx
{
public:
    CScannerPage();

    BOOL OnSetActive() override;
};
