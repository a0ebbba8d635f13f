/*
 * Turns a test's argument list into engine options through a C-style argv.
 */
#include "write-WriteTestSupport.h"

#include "burn/ArgumentParser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace write_test
{

bool ParsedRun::Parse(std::initializer_list<std::string> arguments)
{
    return Parse(std::vector<std::string>(arguments));
}

bool ParsedRun::Parse(const std::vector<std::string>& arguments)
{
    // The copy comes first because m_argv points into these strings, not the caller's.
    m_arguments = arguments;
    m_argv.clear();
    for (const std::string& argument : m_arguments)
        m_argv.push_back(argument.c_str());
    // Default options again, so nothing set by an earlier Parse survives.
    m_run.m_options = EngineOptions();
    return ParseArguments(m_run.m_options, static_cast<int>(m_argv.size()), m_argv.data());
}

} // namespace write_test
