// The wizard's executable: the resources, then the application object.
#include "LedgerlyResources.h"
#include "platform/ui/qt/CWinApp.h"

int main(int argc, char** argv)
{
    InstallLedgerlyResources();
    return AfxWinMain(argc, argv);
}
