#include "app/CWizardApp.h"

#include "app/CCheckDiscDlg.h"
#include "app/CWizardSheet.h"
#include "platform/console/NoConsole.h"
#include "platform/fs/Paths.h"
#include "platform/ui/qt/CBitmap.h"
#include "resource.h"

CWizardApp theApp;

BOOL CWizardApp::InitInstance()
{
    // Projects live in the program folder. The name page lists and creates them by
    // relative names and the finish page deletes them by the program folder's path;
    // starting in the program folder makes both the same place, whoever started the
    // program from wherever. Should it fail, the working folder stays as it was.
    platform::fs::SetCurrentDirectory(platform::fs::ProgramFolder());
    // A windowed program has no console: the engine's questions take their defaults.
    static platform::console::NoConsole noConsole;
    platform::console::SetConsole(&noConsole);
    // Controls need no container or 3D set-up here: Qt draws them.
    // "Check a Disc..." of the desktop entry: the check alone, without the wizard.
    if (m_arguments == std::vector<std::string>{"--check-disc"})
    {
        CCheckDiscDlg check;
        m_pMainWnd = &check;
        check.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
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
