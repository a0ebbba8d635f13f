#include "burnui/CBurnCDPage.h"

#include "resource.h"

CBurnCDPage::CBurnCDPage()
    : CPropertyPageEx(IDD_BURNCD_UNAVAILABLE, 0, IDS_BURNCD_TITLE, IDS_BURNCD_SUBTITLE)
{
}

BOOL CBurnCDPage::OnSetActive()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPageEx::OnSetActive();
}
