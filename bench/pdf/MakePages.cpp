// ledgerly-pdfbench-pages KIND COUNT FOLDER [ZIPLEVEL]: stores COUNT synthetic Letter
// pages at 300 dpi (KIND bw, gray or colour) through the scanner page's image library
// as FOLDER/0.tif, 1.tif, ..., and prints the median time of one store and the
// median file size.
#include "SyntheticPage.h"

#include "platform/image/CxImage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s bw|gray|colour COUNT FOLDER\n", argv[0]);
        return 2;
    }
    const std::string kindName = argv[1];
    // A name other than bw or gray selects colour, so a misspelt kind still runs, as a colour
    // page.
    const bench::PageKind kind = kindName == "bw"     ? bench::PageKind::BlackWhite
                                 : kindName == "gray" ? bench::PageKind::Gray
                                                      : bench::PageKind::Colour;
    const int count = std::atoi(argv[2]);
    const std::string folder = argv[3];
    std::vector<double> seconds;
    std::vector<std::uintmax_t> sizes;
    for (int i = 0; i < count; ++i)
    {
        // 2550 × 3300 pixels are 8.5 × 11 inches at 300 dpi. The page number is the seed, so pages
        // differ within a run while each run stores the same ones.
        HGLOBAL page =
            bench::MakeSyntheticPage(kind, 2550, 3300, 300, static_cast<std::uint32_t>(i));
        if (page == nullptr)
        {
            std::fprintf(stderr, "out of memory\n");
            return 1;
        }
        const std::string path = folder + "/" + std::to_string(i) + ".tif";
        // The clock starts after the page is drawn, so a sample covers loading the handle, saving
        // and destroying the image.
        const auto start = std::chrono::steady_clock::now();
        CxImage image(0);
        image.CreateFromHANDLE(page);
        const bool saved = image.Save(path.c_str(), CXIMAGE_FORMAT_TIFF);
        image.Destroy();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Freed outside the timed span and before the result is checked, so a failed save releases
        // the page too.
        GlobalFree(page);
        if (!saved)
        {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), image.GetLastError().c_str());
            return 1;
        }
        sizes.push_back(std::filesystem::file_size(path));
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(sizes.begin(), sizes.end());
    // With an even count this is the upper of the two middle values: four samples give index 2,
    // the third smallest.
    std::printf("%s: store median %.3f s, file median %ju bytes\n", kindName.c_str(),
                seconds[seconds.size() / 2], sizes[sizes.size() / 2]);
    return 0;
}
