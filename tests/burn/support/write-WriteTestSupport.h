// Helpers of the write tests: a parsed engine run, the engine's captured output and a
// program run.
#pragma once

#include "burn/EngineRun.h"
#include "RunProgram.h"
#include "core-EngineTestEnvironment.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

namespace write_test
{

// An engine run whose options come from an argument vector kept alive with it.
class ParsedRun
{
public:
    // Parses the vector into m_run.m_options; false when the parser refused it.
    bool Parse(std::initializer_list<std::string> arguments);
    bool Parse(const std::vector<std::string>& arguments);
    EngineRun m_run;

private:
    std::vector<std::string> m_arguments;
    std::vector<const char*> m_argv;
};

// Captures everything the engine prints while alive.
using core_fake::CapturedOutput;

// Runs a program (tests/support).
using testsupport::RunProgram;

} // namespace write_test
