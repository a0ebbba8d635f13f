// Replays the fuzzers' corpus (fuzz/corpus) through the parser and the parameter-file
// tokenizer, so that every input the fuzzers kept stays a regression case of the
// ordinary test run (and of the sanitizer builds).
#include "burn/ArgumentParser.h"
#include "burn/ParameterFileTokenizer.h"
#include "TempFolder.h"
#include "support/core-EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace core_fake;
using testsupport::TempFolder;

std::vector<std::filesystem::path> CorpusFiles(const char* folder)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path root =
        std::filesystem::path(LEDGERLY_SOURCE_DIR) / "fuzz" / "corpus" / folder;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

// The fuzz bytes as the argument fuzzer reads them: NUL separates the arguments, each
// argument in a buffer of its own.
bool ParseBytes(const std::string& bytes)
{
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<const char*> arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size() && arguments.size() < 256; ++i)
    {
        if (i < bytes.size() && bytes[i] != '\0')
            continue;
        auto argument = std::make_unique<char[]>(i - start + 1);
        bytes.copy(argument.get(), i - start, start);
        argument[i - start] = '\0';
        arguments.push_back(argument.get());
        storage.push_back(std::move(argument));
        start = i + 1;
    }
    EngineOptions options;
    return ParseArguments(options, static_cast<int>(arguments.size()), arguments.data());
}

TEST(FuzzCorpus, ArgumentVectors)
{
    TempFolder work;
    WorkingFolder cwd(work.Path()); // "@" arguments name files relative to here
    CapturedOutput quiet;
    const auto files = CorpusFiles("arguments");
    EXPECT_FALSE(files.empty());
    int parsed = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.filename().string());
        parsed += ParseBytes(ReadFile(file.string())) ? 1 : 0;
    }
    EXPECT_GT(parsed, 0) << "the seeds include valid vectors";
}

TEST(FuzzCorpus, ParameterFiles)
{
    CapturedOutput quiet;
    const auto files = CorpusFiles("parameter_files");
    EXPECT_FALSE(files.empty());
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = ReadFile(file.string());
        std::size_t total = 0;
        for (const std::string& token : TokenizeParameterFile(bytes))
        {
            EXPECT_EQ(token.find('\0'), std::string::npos);
            total += token.size();
        }
        EXPECT_LE(total, bytes.size());
        // The same bytes read as a parameter file end with a result, never a crash.
        EngineOptions options;
        ReadParameterFile(options, file.c_str());
    }
}

} // namespace
