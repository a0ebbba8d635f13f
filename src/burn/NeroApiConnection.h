// The connection to the recording library: finding it through the registry, loading
// it, and looking its functions up by name at each call.
#pragma once

#include <functional>
#include <string>

// Loads the library (unloading a loaded copy first); true when loaded and it accepted
// the interface version. Engine thread only.
bool ConnectNeroApi();

// Unloads the library; harmless when none is loaded.
void ReleaseNeroApi();

// The library's folder from the registry, as ConnectNeroApi finds it: the "NeroAPI"
// value of HKEY_LOCAL_MACHINE\SOFTWARE\ahead\Shared (a trailing separator removed and
// the shortened value written back), else the "Path" value of Nero.exe's App Paths key
// (then written to "NeroAPI"). Empty when there is none, or when it has 243 characters
// or more. Engine thread only.
std::string LocateNeroApiFolder();

// True when `folder` is one of the ':'-separated entries of `path`, compared without
// regard to case and with a trailing separator ignored on either side.
bool NeroApiFolderInPath(const char* path, const char* folder);

// The address of the library's function `name`, or null when no library is loaded or
// it lacks the function. Looked up anew at every call.
void* LookupNeroFunction(const char* name);

// Tests: while a resolver is set, every lookup asks it instead of the loaded library
// (null: the function is missing). Returns the previous resolver; pass nullptr to
// clear. Set it before the run starts.
using NeroFunctionResolver = std::function<void*(const char* name)>;
NeroFunctionResolver SetNeroFunctionResolver(NeroFunctionResolver resolver);

// The module handle (from the dynamic-library adapter) that lookups search; null when
// none is loaded. Used by ConnectNeroApi and ReleaseNeroApi.
void SetLoadedNeroModule(void* module);
void* GetLoadedNeroModule();

// Typed lookup: NERO_FUNCTION(NeroBurn) is a pointer to NeroBurn's type, or null.
template <typename Function> Function* NeroFunction(const char* name)
{
    return reinterpret_cast<Function*>(LookupNeroFunction(name));
}
#define NERO_FUNCTION(name) NeroFunction<decltype(name)>(#name)
