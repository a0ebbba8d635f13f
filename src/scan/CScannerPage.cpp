#include "scan/CScannerPage.h"

#include "resource.h"

CScannerPage::CScannerPage()
    : CPropertyPageEx(IDD_SCANNER_UNAVAILABLE, 0, IDS_SCANNER_TITLE, IDS_SCANNER_SUBTITLE)
{
}

BOOL CScannerPage::OnSetActive()
{
    GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
    return CPropertyPageEx::OnSetActive();
}
