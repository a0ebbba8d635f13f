// The wizard's last page: keep the project (write its project file) or delete it, and
// start the wizard again if asked; says where the burn left the disc; opens the about
// box. User-interface thread.
#pragma once

#include "app/CTitleLabel.h"
#include "platform/ui/qt/CPropertyPageEx.h"

class CFinishPage : public CPropertyPageEx
{
public:
    CFinishPage();

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // Runs the finish steps (project/ProjectFinish.h) and lets the sheet close; with
    // "Delete the project folder and files" ticked it asks first, and No keeps the page.
    BOOL OnWizardFinish() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CTitleLabel m_titleLabel;
    int m_bDeleteProject = 0;
    int m_bRelaunch = 1;

private:
    void OnAbout();
};
