// The wizard's first page: a large title beside the watermark, what the wizard does,
// and "Check a Disc..." for a disc written earlier. User-interface thread.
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

private:
    // "Check a Disc...": the check dialog, modal.
    void OnCheckDisc();
};
