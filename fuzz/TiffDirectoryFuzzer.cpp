// TIFF page images from fuzz bytes: whatever the library's own directory reader takes
// must be planned exactly as libtiff's reading plans it.
#include "platform/pdflib/FormatLoaders.h"
#include "platform/pdflib/ImageSource.h"

#include "platform/pdflib/PlanText.h" // tests/

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("page.tif", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    {
        __builtin_trap();
    }
    const std::optional<pdflib::ImageFile> file =
        pdflib::ImageFile::Open("/proc/self/fd/" + std::to_string(fd));
    if (!file)
    {
        __builtin_trap();
    }
    const std::string ours = testing_pdf::PlanText(pdflib::LoadTiff(*file));
    const std::string libtiffs = testing_pdf::PlanText(pdflib::LoadTiffThroughLibTiff(*file));
    if (ours != libtiffs)
    {
        std::fprintf(stderr, "ours:      %s\nlibtiff's: %s\n", ours.c_str(), libtiffs.c_str());
        __builtin_trap();
    }
    return 0;
}
