// The wizard's executable: the resources, then the application object.
#include "LedgerlyResources.h"
#include "platform/console/BrokenPipes.h"
#include "platform/ocr/RecognitionModule.h"
#include "platform/ui/qt/CWinApp.h"

int main(int argc, char** argv)
{
    // Before anything else: the recognizers' runtime reads its thread limit when it is
    // loaded, and Qt's own libraries load it with the program, so the program may start
    // again here with the same arguments and working folder.
    ocr::LimitRecognitionThreads(argv);
    // A scanner's server that goes away must not take the pages shown with it.
    platform::console::IgnoreBrokenPipes();
    InstallLedgerlyResources();
    return AfxWinMain(argc, argv);
}
