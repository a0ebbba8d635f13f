// Linked into every executable that loads the data source manager module (see
// cmake/TwainHost.cmake). Taking the addresses keeps these functions in the executable
// even when it calls none of them itself, so that the module's open references to
// them always find the program's copy, the one that knows the program's windows and
// memory handles.
#include "platform/memory/GlobalMemory.h"
#include "platform/ui/Window.h"

namespace
{

struct ModuleImports
{
    decltype(&PostMessage) postMessage;
    decltype(&SendMessage) sendMessage;
    decltype(&ui::IsWindow) isWindow;
    decltype(&GlobalAlloc) globalAlloc;
    decltype(&GlobalLock) globalLock;
    decltype(&GlobalUnlock) globalUnlock;
    decltype(&GlobalSize) globalSize;
    decltype(&GlobalFree) globalFree;
};

[[gnu::used]] const ModuleImports kModuleImports = {&PostMessage, &SendMessage, &ui::IsWindow,
                                                    &GlobalAlloc, &GlobalLock,  &GlobalUnlock,
                                                    &GlobalSize,  &GlobalFree};

} // namespace
