/*
 * Wraps the dl* calls and copies the failure text of Load, FindSymbol and Unload into a per-thread
 * string, which LastError can return after later dl* calls. A success does not clear that string,
 * so read it only after a failure.
 */
#include "platform/dynlib/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform::dynlib
{
namespace
{

thread_local std::string t_lastError;

// dlerror() is process-wide and cleared when read; keep its text for the caller.
void KeepError(const char* fallback)
{
    const char* text = dlerror();
    t_lastError = text ? text : fallback;
}

} // namespace

void* Load(const std::string& path)
{
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        KeepError("the module could not be loaded");
    return module;
}

void* FindSymbol(void* module, const char* name)
{
    if (!module || !name)
    {
        t_lastError = "no module or no name";
        return nullptr;
    }
    // Clears any earlier error, so that the text KeepError picks up belongs to this lookup.
    dlerror();
    void* address = dlsym(module, name);
    if (!address)
        KeepError("the symbol is missing");
    return address;
}

bool Unload(void* module)
{
    if (!module)
        return true;
    dlerror();
    if (dlclose(module) != 0)
    {
        KeepError("the module could not be unloaded");
        return false;
    }
    return true;
}

bool IsLoaded(const std::string& name)
{
    void* module = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    // A successful RTLD_NOLOAD open still adds a reference, which is given back here.
    dlclose(module);
    return true;
}

std::string LastError()
{
    return t_lastError;
}

} // namespace platform::dynlib
