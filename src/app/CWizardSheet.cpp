/*
 * Assembles the wizard from pages it owns as members, so the pointers given to AddPage last as
 * long as the sheet. The AddPage order, not the declaration order, sets the page order.
 */
#include "app/CWizardSheet.h"

CWizardSheet::CWizardSheet(const char* pszCaption, CWnd* pParentWnd, UINT iSelectPage,
                           HBITMAP hbmWatermark, HPALETTE hpalWatermark, HBITMAP hbmHeader)
    : CPropertySheetEx(pszCaption, pParentWnd, iSelectPage, hbmWatermark, hpalWatermark, hbmHeader)
{
    AddPage(&m_pageWelcome);
    AddPage(&m_pageProjectName);
    AddPage(&m_pageScanner);
    AddPage(&m_pageBurn);
    AddPage(&m_pageFinish);
    m_psh.dwFlags |= PSH_WIZARD97;
}

BOOL CWizardSheet::OnInitDialog()
{
    const BOOL result = CPropertySheetEx::OnInitDialog();
    SetWindowText(kWizardCaption);
    return result;
}
