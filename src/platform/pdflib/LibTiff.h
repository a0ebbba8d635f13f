// libtiff, loaded when a page image first needs it: for the TIFF files the library's
// own directory reader leaves to it (TiffDirectory.h), which are to be decoded or are
// of a kind the reader does not know. Most page images never need it, so a document of
// them is made without loading libtiff and the libraries it stands on.
//
// Any thread.
#pragma once

#include <tiffio.h>

namespace pdflib
{

// The functions of libtiff the library calls.
struct LibTiff
{
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
    decltype(&::TIFFClientOpenExt) ClientOpenExt;
    decltype(&::TIFFClose) Close;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFIsTiled) IsTiled;
    decltype(&::TIFFNumberOfStrips) NumberOfStrips;
    decltype(&::TIFFGetStrileOffset) GetStrileOffset;
    decltype(&::TIFFGetStrileByteCount) GetStrileByteCount;
    decltype(&::TIFFRGBAImageOK) RGBAImageOK;
    decltype(&::TIFFReadRGBAImageOriented) ReadRGBAImageOriented;
    decltype(&::TIFFLastDirectory) LastDirectory;
    decltype(&::TIFFSetField) SetField;
    decltype(&::TIFFReadScanline) ReadScanline;
    decltype(&::TIFFScanlineSize64) ScanlineSize64;
};

// libtiff, loaded on the first call; null when it cannot be loaded (then no TIFF file
// that needs it can be placed).
const LibTiff* LoadLibTiff();

} // namespace pdflib
