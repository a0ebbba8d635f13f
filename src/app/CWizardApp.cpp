#include "app/CWizardApp.h"

#include "app/CWizardSheet.h"
#include "platform/console/NoConsole.h"
#include "platform/ui/qt/CBitmap.h"
#include "resource.h"

CWizardApp theApp;

BOOL CWizardApp::InitInstance()
{
    // A windowed program has no console: the engine's questions take their defaults.
    static platform::console::NoConsole noConsole;
    platform::console::SetConsole(&noConsole);
    // Controls need no container or 3D set-up here: Qt draws them.
    CBitmap watermark;
    CBitmap header;
    watermark.LoadBitmap(IDB_WATERMARK);
    header.LoadBitmap(IDB_HEADER);
    {
        CWizardSheet sheet("Wizard", nullptr, 0, watermark, nullptr, header);
        sheet.SetWizardMode();
        m_pMainWnd = &sheet;
        sheet.DoModal();
        m_pMainWnd = nullptr;
    }
    watermark.DeleteObject();
    header.DeleteObject();
    return FALSE;
}
