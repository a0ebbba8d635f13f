// Loading a shared module at run time and finding its functions by name.
//
// Any thread may call these functions; the module handle may be used from any thread
// until it is unloaded. The text of the last failure is kept per thread.
#pragma once

#include <string>

namespace platform::dynlib
{

// Loads the module at `path` with every symbol resolved at once and kept private to
// the module (RTLD_NOW | RTLD_LOCAL). Returns its handle, or null on failure (then
// LastError() says why). The caller owns the handle and releases it with Unload.
void* Load(const std::string& path);

// The address of the symbol `name` in the module, or null when the module lacks it
// (or the handle is null). The address is valid until the module is unloaded.
void* FindSymbol(void* module, const char* name);

// Releases a handle from Load; null is allowed and does nothing. Returns false when
// the system refused (LastError() says why).
bool Unload(void* module);

// Whether the shared library `name` (a file name as the loader finds it, "libm.so.6",
// or a path) is loaded in this process already; loads nothing.
bool IsLoaded(const std::string& name);

// The text of this thread's last failed Load, FindSymbol or Unload; empty when none.
std::string LastError();

} // namespace platform::dynlib
