// ledgerly-pdfbench OUT.pdf PAGE...: runs the "Convert to PDF" command on the given
// page images, placed first into a private temporary folder as 0.tif, 1.tif, ... (the
// command deletes them): as hard links where the file system allows, else as copies.
// ledgerly-pdfbench --placed FOLDER OUT.pdf COUNT: runs it on FOLDER/0.tif ...
// FOLDER/COUNT-1.tif placed there beforehand, so that a timing of this process is the
// command's own work (start, conversion, deleting the page images) and not the placing.
// `--text LANG` before the other arguments gives the document its text layer, read in
// LANG ("eng", "eng+deu") by the recognition the wizard uses, inside the command.
// `--text LANG --prerecognised` reads every page's text first, as the scanner page does
// while the person scans on, and then times the command alone (what is left once the
// last page arrived): it prints "conversion SECONDS" on standard output.
// Prints nothing else but errors.
#include "pdf/CPdfConversion.h"
#include "platform/fs/Paths.h"
#include "platform/ocr/RecognitionModule.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace
{

class NoChart : public ICapacityChart
{
public:
    void RemoveAllSlices() override {}
    void AddSlice(COLORREF, COLORREF, int, const std::string&) override {}
};

// The recognition of `--text`, when given.
std::unique_ptr<ocr::RecognitionPool> g_recognition;
// `--prerecognised`: the pages are read before the command is timed.
bool g_prerecognised = false;

// Runs the command on `count` page images in `folder`; 0 when the document was written.
int Convert(std::uint32_t count, const std::string& folder, const std::string& out)
{
    std::uint64_t shownSize = 0;
    NoChart chart;
    if (g_recognition && g_prerecognised)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            g_recognition->Submit(folder + std::to_string(i) + ".tif");
        }
        while (g_recognition->Unread() != 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const auto start = std::chrono::steady_clock::now();
    CPdfConversion conversion(count, folder, shownSize, chart, nullptr,
                              [&] { return std::optional<std::string>(out); });
    conversion.SetRecognition(g_recognition.get());
    conversion.OnConvertToPdf();
    if (g_prerecognised)
    {
        std::printf("conversion %.3f\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The command leaves the count at 0 only when the document was written.
    return count == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string_view(argv[1]) == "--text")
    {
        std::string error;
        g_recognition = ocr::OpenRecognitionPool(argv[2], error);
        if (!g_recognition)
        {
            std::fprintf(stderr, "--text: %s\n", error.c_str());
            return 2;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
        if (argc > 1 && std::string_view(argv[1]) == "--prerecognised")
        {
            g_prerecognised = true;
            argv[1] = argv[0];
            argv += 1;
            argc -= 1;
        }
    }
    if (argc == 5 && std::string_view(argv[1]) == "--placed")
    {
        char* end = nullptr;
        const unsigned long count = std::strtoul(argv[4], &end, 10);
        if (*end != '\0' || count == 0 || count > UINT32_MAX)
        {
            std::fprintf(stderr, "%s: not a page count\n", argv[4]);
            return 2;
        }
        std::string folder = argv[2];
        if (folder.back() != '/')
        {
            folder += '/';
        }
        return Convert(static_cast<std::uint32_t>(count), folder, argv[3]);
    }
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUT.pdf PAGE...\n       %s --placed FOLDER OUT.pdf COUNT\n",
                     argv[0], argv[0]);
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
    const int result = Convert(count, folder, argv[1]);
    std::filesystem::remove_all(folder);
    return result;
}
