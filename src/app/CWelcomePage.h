// The wizard's first page: a large title beside the watermark and what the wizard
// does. User-interface thread.
#pragma once

#include "app/CTitleLabel.h"
#include "platform/ui/qt/CPropertyPageEx.h"

class CWelcomePage : public CPropertyPageEx
{
public:
    CWelcomePage();

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CTitleLabel m_titleLabel;
};
