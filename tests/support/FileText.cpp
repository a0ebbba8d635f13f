/*
 * Turns files, command output and seeded random data into strings byte for byte, and quotes text
 * for a shell; the functions share no state.
 */
#include "FileText.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport
{

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CommandOutput(const std::string& command)
{
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return output;
    }
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
    {
        output.append(block, got);
    }
    ::pclose(pipe);
    return output;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
    {
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
    {
        // Keeps the low eight bits of each 32-bit number.
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

} // namespace testsupport
