/*
 * Turns the text of a checksum list into a map from path to digest, line by line, and stops at the
 * first line that breaks the format. Names in escaped form go through Unescape; others are taken
 * as they stand. Empty text is a good list with no entries.
 */
#include "check/ChecksumListText.h"

namespace check
{
namespace
{

bool Unescape(const std::string& escaped, std::string& path)
{
    path.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        if (escaped[i] != '\\')
        {
            path += escaped[i];
            continue;
        }
        // A backslash at the end has nothing to escape, so the name is refused.
        if (++i == escaped.size())
            return false;
        switch (escaped[i])
        {
        case '\\':
            path += '\\';
            break;
        case 'n':
            path += '\n';
            break;
        case 'r':
            path += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseChecksumList(const std::string& text, std::map<std::string, hash::Sha256Digest>& digests,
                       std::string& where)
{
    digests.clear();
    std::size_t start = 0;
    int number = 0;
    while (start < text.size())
    {
        ++number;
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            where = "line " + std::to_string(number) + " does not end";
            return false;
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool escaped = !line.empty() && line[0] == '\\';
        if (escaped)
            line.erase(0, 1);
        hash::Sha256Digest digest{};
        std::string path;
        // A line has at least 67 characters: 64 hex digits, two blanks and one of path. Capital
        // hex digits and a path listed twice are refused. The size test comes first because the
        // later ones cut at 64 and 66.
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0 ||
            !hash::FromHex(line.substr(0, 64), digest) ||
            line.find_first_of("ABCDEF") < 64 ||
            !(escaped ? Unescape(line.substr(66), path) : (path = line.substr(66), true)) ||
            path.empty() || !digests.emplace(path, digest).second)
        {
            where = "line " + std::to_string(number);
            return false;
        }
    }
    return true;
}

} // namespace check
