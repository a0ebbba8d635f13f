#include "platform/dynlib/DynamicLibrary.h"
#include "platform/ocr/RecognitionModule.h"
#include "support/FileText.h"
#include "support/Recognition.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{

using testsupport::CommandOutput;
using testsupport::ShellQuoted;

class RecognitionModule : public ::testing::Test
{
protected:
    void TearDown() override { ocr::UseRecognitionModule(""); }

    testsupport::TempFolder m_folder{"ocrmodule"};
};

bool HasWord(const ocr::PageText& page, const std::string& text)
{
    return std::any_of(page.words.begin(), page.words.end(),
                       [&](const ocr::Word& word) { return word.text == text; });
}

// The program carries no recognition library: they and their OpenMP runtime come into
// the process with the first pool, the runtime limited to one thread whatever the
// environment said before, and the pool reads a page.
TEST_F(RecognitionModule, TheLibrariesComeWithTheFirstPoolLimitedToOneThread)
{
    for (const char* library : {"libtesseract.so.5", "liblept.so.5", "libgomp.so.1"})
        ASSERT_FALSE(platform::dynlib::IsLoaded(library)) << library << " is loaded with the program";
    setenv("OMP_THREAD_LIMIT", "8", 1);
    const std::string page = m_folder / "0.tif";
    ASSERT_EQ(std::system(("convert -size 1800x500 xc:white -font DejaVu-Sans -pointsize 40 -fill black "
                           "-annotate +200+300 'Invoice for the quick brown fox' -density 300 "
                           "-units PixelsPerInch -type bilevel -compress Group4 " +
                           ShellQuoted(page))
                              .c_str()),
              0);

    const auto pool = testsupport::OpenRecognition("eng", 2);
    ASSERT_NE(pool, nullptr);
    for (const char* library : {"libtesseract.so.5", "libgomp.so.1"})
        EXPECT_TRUE(platform::dynlib::IsLoaded(library)) << library;
    EXPECT_STREQ(std::getenv("OMP_THREAD_LIMIT"), "1");
    void* runtime = platform::dynlib::Load("libgomp.so.1");
    ASSERT_NE(runtime, nullptr);
    using ThreadLimit = int();
    auto* threadLimit = reinterpret_cast<ThreadLimit*>(platform::dynlib::FindSymbol(runtime, "omp_get_thread_limit"));
    ASSERT_NE(threadLimit, nullptr);
    EXPECT_EQ(threadLimit(), 1);
    platform::dynlib::Unload(runtime);

    pool->Submit(page);
    const std::optional<ocr::PageText> text = pool->Take(page, std::chrono::minutes(2));
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(text->ok) << text->error;
    EXPECT_TRUE(HasWord(*text, "Invoice"));
    EXPECT_TRUE(HasWord(*text, "brown"));
}

// Without a usable module there is no pool, and the reason names the file and what is
// wrong with it; once the module is there, pools come from it.
TEST_F(RecognitionModule, AnUnusableModuleIsToldAndAUsableOneIsLoadedAfterIt)
{
    const std::string notALibrary = m_folder / "libLedgerlyRecognition.so";
    std::ofstream(notALibrary) << "not a shared library\n";
    struct Row
    {
        std::string path;
        std::string error;
    };
    const Row rows[] = {
        {m_folder / "missing.so", "text recognition is not installed (there is no " + (m_folder / "missing.so") + ")"},
        {notALibrary, "text recognition could not be loaded: " + notALibrary},
        {DYNLIB_TEST_MODULE, std::string("text recognition belongs to another build of the program (") +
                                 DYNLIB_TEST_MODULE + ")"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        ocr::UseRecognitionModule(row.path);
        EXPECT_EQ(ocr::RecognitionModulePath(), row.path);
        std::string error;
        EXPECT_EQ(ocr::OpenRecognitionPool("eng", error, 1), nullptr);
        EXPECT_EQ(error.substr(0, row.error.size()), row.error) << error;
    }
    const auto pool = testsupport::OpenRecognition("eng", 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->Languages(), "eng");
}

// What each program links, read from its files: the wizard and the conversion command
// start without the recognition libraries (the wizard's Qt brings the OpenMP runtime,
// which it limits by starting again; the command has not even that).
TEST(RecognitionLinking, TheProgramsLinkNoRecognitionLibrary)
{
    struct Row
    {
        const char* program;
        std::vector<const char*> absent;
    };
    const Row rows[] = {
        {"ledgerly", {"libtesseract", "liblept"}},
        {"ledgerly-pdfbench", {"libtesseract", "liblept", "libgomp"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.program);
        const std::string libraries = CommandOutput("ldd " + ShellQuoted(std::string(LEDGERLY_BUILD_DIR) + "/" + row.program));
        ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
        for (const char* library : row.absent)
        {
            // Qt brings the OpenMP runtime (through libb2) wherever Qt is linked, which a
            // sanitizer build does for the command too.
            if (std::string(library) == "libgomp" && libraries.find("libQt6Core") != std::string::npos)
                continue;
            EXPECT_EQ(libraries.find(library), std::string::npos) << library << "\n" << libraries;
        }
    }
}

} // namespace
