// Data exchange between a window's controls and its members: DoDataExchange calls
// the DDX_ functions, which copy one way or the other as m_bSaveAndValidate says.
// User-interface thread.
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>

class CWnd;

class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
    {
    }
    // TRUE: controls to members; FALSE: members to controls.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds `control` to the dialog's control `nIDC` the first time (subclassing it).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);
// A check box's state as 0 or 1.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// A control's window text.
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
