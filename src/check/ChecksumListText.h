// Reading a checksum list in the format sha256sum writes: "HEX  path" lines, and GNU's
// escaped form "\HEX  path" for a name holding a backslash, a newline or a carriage
// return (written as \\, \n and \r).
#pragma once

#include "platform/hash/Sha256.h"

#include <map>
#include <string>

namespace check
{

// The digests by path. False with `where` naming the first line that is not in the
// format (a damaged list); `digests` then holds the lines before it.
bool ParseChecksumList(const std::string& text, std::map<std::string, hash::Sha256Digest>& digests,
                       std::string& where);

} // namespace check
