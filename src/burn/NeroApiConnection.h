// The connection to the recording library: finding it through the registry, loading
// it, and looking its functions up by name at each call.
#pragma once

// Loads the library (unloading a loaded copy first); true when loaded and it accepted
// the interface version. Engine thread only.
bool ConnectNeroApi();

// Unloads the library; harmless when none is loaded.
void ReleaseNeroApi();

// The address of the library's function `name`, or null when no library is loaded or
// it lacks the function. Looked up anew at every call.
void* LookupNeroFunction(const char* name);

// Typed lookup: NERO_FUNCTION(NeroBurn) is a pointer to NeroBurn's type, or null.
template <typename Function>
Function* NeroFunction(const char* name)
{
    return reinterpret_cast<Function*>(LookupNeroFunction(name));
}
#define NERO_FUNCTION(name) NeroFunction<decltype(name)>(#name)
