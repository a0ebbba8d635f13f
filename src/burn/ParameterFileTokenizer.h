// The tokens of a parameter file: reading the file and splitting its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Splits the file's bytes into arguments. White space separates tokens. A token that
// begins with a double quote runs from after it to the next double quote and may hold
// white space; a double quote inside an unquoted token is part of it. A semicolon ends
// the current token (quoted or not) and starts a comment to the end of the line. The
// end of the bytes ends the last token, quoted or not. A NUL byte ends the current
// token, quoted or not (an argument is a C string, so it cannot hold one). Throws
// std::bad_alloc when memory runs out. Any thread.
std::vector<std::string> TokenizeParameterFile(std::string_view bytes);

// A parameter file larger than this is refused rather than read into memory.
inline constexpr std::size_t kMaxParameterFileBytes = 16u * 1024u * 1024u;

enum class ParameterFileRead
{
    Read,        // `tokens` holds the file's tokens
    CannotOpen,  // no such file, no regular file (a FIFO or a device), or a read failed
    OutOfMemory, // larger than kMaxParameterFileBytes, or memory ran out
};

// Reads the regular file at `path` whole and splits it (TokenizeParameterFile). The
// file is opened without blocking, so that naming a FIFO or a device cannot hang the
// run; a file that grows past the limit while it is read is refused. `tokens` is set
// only on Read; the caller keeps it for as long as anything points into the strings.
// Any thread.
ParameterFileRead ReadParameterFileTokens(const char* path,
                                          std::shared_ptr<const std::vector<std::string>>& tokens);
