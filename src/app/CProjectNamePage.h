// The wizard's second page: pick an existing project or name a new one. Next is
// offered only while the box holds text; the project store decides whether the name
// is taken (project/ProjectStore.h). User-interface thread.
#pragma once

#include "platform/ui/qt/CComboBox.h"
#include "platform/ui/qt/CPropertyPageEx.h"

class CProjectNamePage : public CPropertyPageEx
{
public:
    CProjectNamePage();

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CComboBox m_cbProject;

private:
    // Posts Back and Next, or Back alone while the box is empty.
    void UpdateWizardButtons();
};
