// Group 4 data from fuzz bytes (two bytes of width, one of height, then the data):
// whatever our decoder takes, libtiff must decode without a complaint and to the same
// pixels.
#include "platform/pdflib/Group4Differential.h" // tests/

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string disagreement = testing_g4::Disagreement(data, size);
    if (!disagreement.empty())
    {
        std::fprintf(stderr, "%s\n", disagreement.c_str());
        __builtin_trap();
    }
    return 0;
}
