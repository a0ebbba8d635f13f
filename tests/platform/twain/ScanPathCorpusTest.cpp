// Replays the scan path fuzzer's corpus (fuzz/corpus/scan): every input it kept stays a
// case of the ordinary test run and of the sanitizer builds.
#include "FileText.h"
#include "ScanPathFuzz.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

TEST(ScanPathCorpus, EverySeedKeepsTheRules)
{
    const std::filesystem::path folder =
        std::filesystem::path(LEDGERLY_SOURCE_DIR) / "fuzz" / "corpus" / "scan";
    int seeds = 0;
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = testsupport::ReadFile(entry.path());
        const testsupport::ScanPathRun run = testsupport::DriveScanPath(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(run.broken, "");
        pages += run.pages;
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
    EXPECT_GT(pages, seeds) << "the seeds scan pages";
}

} // namespace
