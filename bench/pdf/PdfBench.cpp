// ledgerly-pdfbench OUT.pdf PAGE...: runs the "Convert to PDF" command on the given
// page images, placed first into a private temporary folder as 0.tif, 1.tif, ... (the
// command deletes them): as hard links where the file system allows, so that the
// timing is the command's, else as copies. Prints nothing but errors.
#include "pdf/CPdfConversion.h"
#include "platform/fs/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{

class NoChart : public ICapacityChart
{
public:
    void RemoveAllSlices() override {}
    void AddSlice(COLORREF, COLORREF, int, const std::string&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUT.pdf PAGE...\n", argv[0]);
        return 2;
    }
    const std::string base = platform::fs::TempPath();
    if (base.empty())
    {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::string folder = base + "pdfbench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    folder += "/";
    std::uint32_t count = 0;
    for (int i = 2; i < argc; ++i, ++count)
    {
        std::error_code error;
        const std::string page = folder + std::to_string(count) + ".tif";
        std::filesystem::create_hard_link(argv[i], page, error);
        if (error)
        {
            error.clear();
            std::filesystem::copy_file(argv[i], page, error);
        }
        if (error)
        {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.message().c_str());
            std::filesystem::remove_all(folder);
            return 1;
        }
    }
    std::uint32_t shownSize = 0;
    NoChart chart;
    const std::string out = argv[1];
    CPdfConversion conversion(count, folder, shownSize, chart, nullptr,
                              [&] { return std::optional<std::string>(out); });
    conversion.OnConvertToPdf();
    std::filesystem::remove_all(folder);
    // The command leaves the count at 0 only when the document was written.
    return count == 0 ? 0 : 1;
}
