/*
 * Holds the process-wide module handle and the test resolver behind one mutex, and answers
 * function lookups from them. A resolver that is set takes precedence, and its null answer is
 * final: the module is not asked.
 */
#include "burn/NeroApiConnection.h"

#include "platform/dynlib/DynamicLibrary.h"

#include <mutex>

namespace
{

std::mutex g_lookupMutex;
NeroFunctionResolver g_resolver;
void* g_module = nullptr;

} // namespace

NeroFunctionResolver SetNeroFunctionResolver(NeroFunctionResolver resolver)
{
    std::lock_guard lock(g_lookupMutex);
    std::swap(g_resolver, resolver);
    return resolver;
}

void SetLoadedNeroModule(void* module)
{
    std::lock_guard lock(g_lookupMutex);
    g_module = module;
}

void* GetLoadedNeroModule()
{
    std::lock_guard lock(g_lookupMutex);
    return g_module;
}

void* LookupNeroFunction(const char* name)
{
    NeroFunctionResolver resolver;
    void* module = nullptr;
    {
        // Both are copied under the lock and used after it, so a resolver may call the setters
        // here without deadlocking.
        std::lock_guard lock(g_lookupMutex);
        resolver = g_resolver;
        module = g_module;
    }
    if (resolver)
        return resolver(name);
    return module ? platform::dynlib::FindSymbol(module, name) : nullptr;
}
