// The about box: the program's picture, its credits and an Ok button.
// User-interface thread.
#pragma once

#include "platform/ui/qt/CDialog.h"

class CAboutBox : public CDialog
{
public:
    explicit CAboutBox(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;

    // The application icon, kept by the application object.
    HICON m_hIcon;
};
