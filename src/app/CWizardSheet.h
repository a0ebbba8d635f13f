// The wizard: a wizard-97 sheet owning its five pages, shown in the order welcome,
// project name, scanner, burn, finish. It has no message handlers of its own; its
// caption is set when its window is made. User-interface thread.
#pragma once

#include "app/CFinishPage.h"
#include "app/CProjectNamePage.h"
#include "app/CWelcomePage.h"
#include "burnui/CBurnCDPage.h"
#include "platform/ui/qt/CPropertySheetEx.h"
#include "scan/CScannerPage.h"

inline constexpr const char* kWizardCaption = "Ledgerly - By Varnostel";

class CWizardSheet : public CPropertySheetEx
{
public:
    CWizardSheet(const char* pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0,
                 HBITMAP hbmWatermark = nullptr, HPALETTE hpalWatermark = nullptr,
                 HBITMAP hbmHeader = nullptr);

    BOOL OnInitDialog() override;

    CFinishPage m_pageFinish;
    CBurnCDPage m_pageBurn;
    CScannerPage m_pageScanner;
    CProjectNamePage m_pageProjectName;
    CWelcomePage m_pageWelcome;
};
