// The application object: makes the program folder the working folder, runs the wizard
// once, modally, and then lets the process end (start-up reports failure so that no
// message loop follows).
#pragma once

#include "platform/ui/qt/CWinApp.h"

class CWizardApp : public CWinApp
{
public:
    BOOL InitInstance() override;
};

extern CWizardApp theApp;
