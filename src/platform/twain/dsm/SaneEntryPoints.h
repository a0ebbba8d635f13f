// The SANE functions the module calls, as a table: the real library's by default, or
// another backend's (a fake scanner of the tests and the fuzzer). Only the SANE
// wrapper (SaneDevice.cpp) and the fakes include this header.
#pragma once

#include <sane/sane.h>

namespace dsm
{

struct SaneEntryPoints
{
    SANE_Status (*init)(SANE_Int* version, SANE_Auth_Callback authorize);
    void (*exit)();
    SANE_Status (*getDevices)(const SANE_Device*** list, SANE_Bool localOnly);
    SANE_Status (*open)(SANE_String_Const name, SANE_Handle* handle);
    void (*close)(SANE_Handle handle);
    const SANE_Option_Descriptor* (*getOptionDescriptor)(SANE_Handle handle, SANE_Int option);
    SANE_Status (*controlOption)(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                 void* value, SANE_Int* info);
    SANE_Status (*getParameters)(SANE_Handle handle, SANE_Parameters* parameters);
    SANE_Status (*start)(SANE_Handle handle);
    SANE_Status (*read)(SANE_Handle handle, SANE_Byte* buffer, SANE_Int capacity, SANE_Int* length);
    void (*cancel)(SANE_Handle handle);
    SANE_Status (*setIoMode)(SANE_Handle handle, SANE_Bool nonBlocking);
    SANE_Status (*getSelectFd)(SANE_Handle handle, SANE_Int* fd);
};

// libsane's own functions.
const SaneEntryPoints& LibSane();

// The table every later call uses; null goes back to libsane. Swap it only while the
// library is not acquired and no device is open (a test's or fuzzer's set-up).
void UseSaneEntryPoints(const SaneEntryPoints* entryPoints);

} // namespace dsm
