// The application object. The program defines one global object of a class derived
// from CWinApp; AfxWinMain makes the Qt application, installs the message box
// presenter and runs the object's InitInstance. When InitInstance answers FALSE no
// message loop follows and the process ends with ExitInstance's code.
// User-interface thread.
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>
#include <vector>

class CWnd;

class CWinApp
{
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The process's exit code; 0.
    virtual int ExitInstance();

    // The icon resource, loaded once and kept by the application; null when missing.
    HICON LoadIcon(UINT nIDResource) const;

    CWnd* m_pMainWnd = nullptr;
    // The program's arguments after its name, as AfxWinMain received them.
    std::vector<std::string> m_arguments;
};

// The application object, or null before it is constructed.
CWinApp* AfxGetApp();

// Runs the application object: the program's main calls it.
int AfxWinMain(int argc, char** argv);

namespace ui::qt
{
// Installs what the Qt layer provides to the GUI-free core (the message box
// presenter) and the style the program is drawn in. AfxWinMain calls it; tests with
// their own QApplication call it too. Needs a QApplication.
void InstallGuiServices();
} // namespace ui::qt
