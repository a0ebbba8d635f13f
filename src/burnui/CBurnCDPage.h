// The wizard's fourth page. This build has no burning yet: the page shows its header
// and says so, and offers Back and Next (as after "Avoid Burn"), so the wizard can be
// finished. User-interface thread.
#pragma once

#include "platform/ui/qt/CPropertyPageEx.h"

class CBurnCDPage : public CPropertyPageEx
{
public:
    CBurnCDPage();

    BOOL OnSetActive() override;
};
