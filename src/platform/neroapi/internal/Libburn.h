// libburn's declarations for the recording library. libburn.h puts everything into
// namespace burn when compiled as C++; libisofs declares its own global burn_source,
// so both can be included in one file. Include this header instead of libburn.h.
#pragma once

#include <cstdint>

#include <libburn/libburn.h>
