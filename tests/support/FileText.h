// Files and shell words as text, for the tests that check what was written or run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport
{

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// What the shell command writes to its standard output (its standard error goes
// where the test's goes); empty when it cannot be run.
std::string CommandOutput(const std::string& command);

// `text` in single quotes for the shell: one word that stands for it exactly.
std::string ShellQuoted(const std::string& text);

// `size` bytes that compress to nothing, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

} // namespace testsupport
