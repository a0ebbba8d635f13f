// Stores synthetic 300-dpi Letter pages (bench/pdf's scanner-like pages, three in turn) through the
// scanner page's worker (CPageImageStore) as a document scanner hands them over: each
// page copied out of its transfer handle and queued, one every 1/RATE seconds (0: the
// next one as soon as the last one is written, to see how many the store can take).
//
//   ledgerly-storebench gray|colour COUNT FOLDER [RATE]
//
// Prints one line: the pages, the pages per second from the first hand-over to the last
// page file's modification time, the median and longest time from a page's hand-over to
// its file's modification time (ms), whether every page was written before the next one
// came, the median page file size, and the store's peak memory (the process's resident
// high-water mark from the first hand-over on, less what was resident before it: the
// source page and the program itself are not counted).
#include "SyntheticPage.h"

#include "platform/image/CxImage.h"
#include "platform/ui/Window.h"
#include "scan/CPageImageStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field + ":", 0) == 0)
        {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The file's modification time; 0 when it does not exist.
double Modified(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
    {
        return 0;
    }
    return static_cast<double>(info.st_mtim.tv_sec) +
           static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s gray|colour COUNT FOLDER [RATE]\n", argv[0]);
        return 2;
    }
    const std::string kindName = argv[1];
    const bench::PageKind kind =
        kindName == "gray" ? bench::PageKind::Gray : bench::PageKind::Colour;
    const int count = std::max(1, std::atoi(argv[2]));
    const std::string folder = argv[3];
    const double rate = argc > 4 ? std::atof(argv[4]) : 0;

    // Three different pages, handed over in turn.
    std::vector<HGLOBAL> sources;
    for (std::uint32_t seed = 0; seed < 3; ++seed)
    {
        sources.push_back(bench::MakeSyntheticPage(kind, 2550, 3300, 300, seed));
        if (sources.back() == nullptr)
        {
            std::fprintf(stderr, "out of memory\n");
            return 1;
        }
    }
    auto executor = std::make_shared<ui::QueueExecutor>();
    int written = 0;
    int failed = 0;
    CPageImageStore store(executor,
                          [&](const CPageImageStore::Stored& done)
                          {
                              ++written;
                              if (!done.error.empty())
                              {
                                  ++failed;
                                  std::fprintf(stderr, "%s: %s\n", done.path.c_str(),
                                               done.error.c_str());
                              }
                          });

    // From here on the resident high-water mark is the store's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    std::vector<double> handedOver;
    std::vector<std::string> paths;
    bool keptUp = true;
    const double start = Now();
    for (int i = 0; i < count; ++i)
    {
        if (rate > 0)
        {
            const double due = start + i / rate;
            const double wait = due - Now();
            if (wait > 0)
            {
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            }
            executor->RunPending();
            keptUp = keptUp && written == i;
        }
        paths.push_back(folder + "/" + std::to_string(i) + ".tif");
        handedOver.push_back(Now());
        CxImage image(0);
        if (!image.CreateFromHANDLE(sources[static_cast<std::size_t>(i) % sources.size()]))
        {
            std::fprintf(stderr, "%s\n", image.GetLastError().c_str());
            return 1;
        }
        store.Store(std::move(image), static_cast<std::uint32_t>(i), paths.back());
        if (rate <= 0)
        {
            store.WaitAll();
        }
    }
    store.WaitAll();
    const long peak = StatusKb("VmHWM");
    for (HGLOBAL source : sources)
    {
        GlobalFree(source);
    }
    if (failed > 0 || written != count)
    {
        return 1;
    }

    std::vector<double> latencies;
    std::vector<double> sizes;
    double last = 0;
    for (int i = 0; i < count; ++i)
    {
        const double modified = Modified(paths[i]);
        last = std::max(last, modified);
        latencies.push_back((modified - handedOver[i]) * 1000);
        struct stat info
        {
        };
        ::stat(paths[i].c_str(), &info);
        sizes.push_back(static_cast<double>(info.st_size));
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(sizes.begin(), sizes.end());
    std::printf(
        "%s pages %d pages-per-second %.2f store-ms-median %.0f store-ms-max %.0f kept-up %s "
        "bytes-median %.0f store-peak-mb %.1f\n",
        kindName.c_str(), count, count / (last - start), latencies[latencies.size() / 2],
        latencies.back(), rate > 0 ? (keptUp ? "yes" : "no") : "-", sizes[sizes.size() / 2],
        before < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - before) / 1024.0);
    return 0;
}
