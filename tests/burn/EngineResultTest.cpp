/*
 * Checks how the engine reports an outcome: the fixed text of an exit code, a result that pairs a
 * code with the recording library's own error text, and messages that go to the output and to a
 * log file. The result tests put a text into the fake library, set a code and look at which text
 * the result then holds. A code other than zero picks up the library's current text, and zero
 * drops it. The log test depends on its order, since the log's path comes from the parsed options.
 */
#include "burn/EngineResult.h"
#include "burn/ArgumentParser.h"
#include "burn/EngineLog.h"
#include "burn/EngineRun.h"
#include "TempFolder.h"
#include "support/core-EngineTestEnvironment.h"
#include "support/FakeRecordingLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace core_fake;
using testsupport::TempFolder;

TEST(ExitcodeMessages, Table)
{
    // The last four rows are codes without a text of their own, a negative one among them; they
    // fall back to the text of 29.
    const std::vector<std::pair<std::int32_t, const char*>> rows = {
        {0, "Ok."},
        {1, "Bad usage!"},
        {2, "Internal error!"},
        {3, "NEROAPI.DLL was not found!"},
        {6, "No CD was inserted!"},
        {9, "There was an error obtaining a list of available drives!"},
        {12, "Drive was not found!"},
        {22, "There was an error openning the file!"},
        {25, "Eject/Load failed!"},
        {29, "Unknown error."},
        {30, "User aborted!"},
        {32, "Bad message file!"},
        {34, "There was an error obtaining virtual multisession info!"},
        {4, "Unknown error."},
        {31, "Unknown error."},
        {99, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& [code, message] : rows)
        EXPECT_STREQ(GetExitcodeMessage(code), message) << code;
}

TEST(EngineResult, KeepsACopyOfTheLibrarysText)
{
    FakeRecordingLibrary fake;
    fake.m_lastError = "first";
    EngineResult result(EXITCODE_EJECT_FAILED);
    ASSERT_NE(result.GetErrorText(), nullptr);
    EXPECT_STREQ(result.GetErrorText(), "first");
    EXPECT_EQ(fake.LiveMemory(), 0u) << "the library's string is freed";

    // Now the library has no text to give: the code must change while the earlier copy is kept.
    fake.m_lastError.reset();
    result = EXITCODE_DRIVE_NOT_FOUND;
    EXPECT_EQ(result.GetCode(), EXITCODE_DRIVE_NOT_FOUND);
    EXPECT_STREQ(result.GetErrorText(), "first") << "no new text: the old copy stays";

    fake.m_lastError = "second";
    result = EXITCODE_INTERNAL_ERROR;
    EXPECT_STREQ(result.GetErrorText(), "second");

    const EngineResult copy = result;
    result = EXITCODE_OK;
    EXPECT_EQ(result.GetErrorText(), nullptr) << "0 holds no text";
    EXPECT_STREQ(copy.GetErrorText(), "second") << "copies own their text";

    EngineResult assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetCode(), EXITCODE_INTERNAL_ERROR);
    EXPECT_STREQ(assigned.GetErrorText(), "second");
    // Self-assignment: an operator that freed its own text before copying would lose "second"
    // here.
    EngineResult& same = assigned;
    assigned = same;
    EXPECT_STREQ(assigned.GetErrorText(), "second");
    EXPECT_EQ(fake.LiveMemory(), 0u);
}

// A text is waiting in the library, yet a result of zero must not pick it up.
TEST(EngineResult, ZeroNeverAsksTheLibrary)
{
    FakeRecordingLibrary fake;
    fake.m_lastError = "stale";
    EngineResult result(EXITCODE_OK);
    EXPECT_EQ(result.GetErrorText(), nullptr);
}

TEST(EngineResult, WithoutLibraryThereIsNoText)
{
    // No fake library exists in this test, so a failing code has nowhere to ask and must cope with
    // that.
    EngineResult result(EXITCODE_BAD_USAGE);
    EXPECT_EQ(result.GetErrorText(), nullptr);
}

TEST(EngineLog, LogMessagePrintsAndWritesTheOpenResultLog)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/result.txt";
    // The strings stay alive for the whole test because argv only points into them.
    const std::string args[] = {"--listdrives", "--error_log", path};
    const char* argv[] = {args[0].c_str(), args[1].c_str(), args[2].c_str()};
    EngineRun run;
    CapturedOutput output;
    ASSERT_TRUE(ParseArguments(run.m_options, 3, argv));
    OpenResultLog(run);
    ASSERT_NE(run.m_pResultLog, nullptr);
    // LogMessage is handed no run, so it has to find the log that OpenResultLog opened by itself.
    // After CloseResultLog the same call reaches the output only, which is why "after" is missing
    // from the file.
    LogMessage("%s %d\n", "value", 7);
    CloseResultLog(run);
    LogMessage("after\n");
    EXPECT_EQ(ReadFile(path), "value 7\n");
    EXPECT_EQ(output.Text(), "value 7\nafter\n");
    EXPECT_EQ(run.m_pResultLog, nullptr);
}

TEST(EngineLog, ErrorLogNames)
{
    EngineOptions plain;
    EXPECT_EQ(NeroErrorLogName(plain), "neroerr.txt");
}

} // namespace
