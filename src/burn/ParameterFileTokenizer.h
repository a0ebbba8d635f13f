// The tokens of a parameter file.
#pragma once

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
