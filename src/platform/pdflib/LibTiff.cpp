/*
 * Binds libtiff's functions at run time into one table of pointers. LoadLibTiff runs Load once and
 * keeps its answer; Load opens the library and has Find fill each member by its exported name.
 * Callers get a complete table or null.
 */
#include "platform/pdflib/LibTiff.h"

#include <dlfcn.h>

#ifndef LEDGERLY_LIBTIFF_SONAME
#error "LEDGERLY_LIBTIFF_SONAME names the libtiff to load"
#endif

namespace pdflib
{
namespace
{

// The pointer's type comes from the member, so nothing checks that `name` is the function that
// type describes: the two must be paired by hand.
template <typename Function> bool Find(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

const LibTiff* Load()
{
    // Never unloaded: the table lives as long as the process.
    void* library = ::dlopen(LEDGERLY_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    // With RTLD_NOW, a library whose own symbols cannot be resolved fails here, not in a later
    // call.
    if (library == nullptr)
    {
        return nullptr;
    }
    static LibTiff lib;
    // The first missing name ends the chain and leaves later members null, so a partial table must
    // not be handed out.
    const bool found =
        Find(library, "TIFFOpenOptionsAlloc", lib.OpenOptionsAlloc) &&
        Find(library, "TIFFOpenOptionsFree", lib.OpenOptionsFree) &&
        Find(library, "TIFFOpenOptionsSetErrorHandlerExtR", lib.OpenOptionsSetErrorHandlerExtR) &&
        Find(library, "TIFFOpenOptionsSetWarningHandlerExtR",
             lib.OpenOptionsSetWarningHandlerExtR) &&
        Find(library, "TIFFOpenOptionsSetMaxSingleMemAlloc", lib.OpenOptionsSetMaxSingleMemAlloc) &&
        Find(library, "TIFFClientOpenExt", lib.ClientOpenExt) &&
        Find(library, "TIFFClose", lib.Close) && Find(library, "TIFFGetField", lib.GetField) &&
        Find(library, "TIFFIsTiled", lib.IsTiled) &&
        Find(library, "TIFFNumberOfStrips", lib.NumberOfStrips) &&
        Find(library, "TIFFGetStrileOffset", lib.GetStrileOffset) &&
        Find(library, "TIFFGetStrileByteCount", lib.GetStrileByteCount) &&
        Find(library, "TIFFRGBAImageOK", lib.RGBAImageOK) &&
        Find(library, "TIFFReadRGBAImageOriented", lib.ReadRGBAImageOriented) &&
        Find(library, "TIFFLastDirectory", lib.LastDirectory) &&
        Find(library, "TIFFSetField", lib.SetField) &&
        Find(library, "TIFFReadScanline", lib.ReadScanline) &&
        Find(library, "TIFFScanlineSize64", lib.ScanlineSize64);
    return found ? &lib : nullptr;
}

} // namespace

const LibTiff* LoadLibTiff()
{
    // Concurrent first callers wait for one Load; a null result is kept too, never retried.
    static const LibTiff* const lib = Load();
    return lib;
}

} // namespace pdflib
