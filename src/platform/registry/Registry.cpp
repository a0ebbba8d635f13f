#include "platform/registry/Registry.h"

#include "platform/fs/DurableFile.h"
#include "platform/fs/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::registry
{
namespace
{

// A store larger than this is not ours: it reads as empty rather than being loaded.
constexpr std::size_t kMaxStoreBytes = 4 * 1024 * 1024;

// Folds only A to Z, so the result does not depend on the locale; bytes outside ASCII must match
// exactly.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          const auto lower = [](char c)
                          { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
                          return lower(x) == lower(y);
                      });
}

// The result is a view into the caller's text, which must outlive it.
std::string_view Trim(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// An empty subKey yields the root alone, without a trailing backslash.
std::string KeyPath(std::string_view root, std::string_view subKey)
{
    std::string path(root);
    if (!subKey.empty())
    {
        path += '\\';
        path += subKey;
    }
    return path;
}

// The file's lines without their line ends; nothing when it is missing, unreadable,
// not a regular file or too large.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // Without O_NONBLOCK, opening a FIFO at this path would wait for a writer before the
    // regular-file check below could reject it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return lines;
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxStoreBytes)
    {
        close(fd);
        return lines;
    }
    std::string text;
    char buffer[8192];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked again while reading, because the file may have grown since fstat reported its
        // size.
        if (text.size() > kMaxStoreBytes)
        {
            close(fd);
            return {};
        }
    }
    close(fd);

    std::size_t start = 0;
    // A final line end adds no empty line: "a\nb\n" gives two lines, so repeated rewrites do not
    // lengthen the file.
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The section named by a "[...]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line)
{
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    // "[ A ]" names "A". "[]" is also a section, with an empty name, and so ends the one before
    // it.
    return Trim(line.substr(1, line.size() - 2));
}

// For a "Name=Value" line: the name, and the value after the first '='.
bool SplitValueLine(std::string_view line, std::string_view& name, std::string_view& value)
{
    // Later '=' signs belong to the value: " Path = a=b" gives the name "Path" and the value
    // "a=b". Blanks at the end of a value are kept.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    name = Trim(line.substr(0, equals));
    value = line.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return !name.empty();
}

bool Storable(std::string_view text)
{
    // The explicit length 3 is needed to include the NUL, which would otherwise end the literal.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

std::string StorePath()
{
    // Looked up on every call, so a changed variable takes effect at the next read or write.
    const char* named = std::getenv("LEDGERLY_REGISTRY");
    if (named && *named)
        return named;
    return platform::fs::ProgramFolder() + "/registry.ini";
}

std::optional<std::string> ReadString(std::string_view root, std::string_view subKey,
                                      std::string_view name)
{
    const std::string key = KeyPath(root, subKey);
    bool inKey = false;
    for (const std::string& line : ReadLines(StorePath()))
    {
        if (const auto section = SectionName(line))
        {
            // Any other section header turns matching off; a repeated header for the same key
            // turns it on again, so split sections are searched too.
            inKey = EqualNoCase(*section, key);
            continue;
        }
        std::string_view lineName, lineValue;
        // The views point into the loop's lines, hence the copy into a string before returning.
        if (inKey && SplitValueLine(line, lineName, lineValue) && EqualNoCase(lineName, name))
            return std::string(lineValue);
    }
    return std::nullopt;
}

bool WriteString(std::string_view root, std::string_view subKey, std::string_view name,
                 std::string_view value)
{
    const std::string key = KeyPath(root, subKey);
    if (!Storable(key) || key.find(']') != std::string::npos || !Storable(name) ||
        Trim(name).empty() || name.find('=') != std::string_view::npos || Trim(name) != name ||
        !Storable(value))
        return false;

    const std::string path = StorePath();
    std::vector<std::string> lines = ReadLines(path);
    const std::string newLine = std::string(name) + "=" + std::string(value);

    bool inKey = false;
    std::optional<std::size_t> keyEnd; // index after the last line of our key's section
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size() && !replaced; ++i)
    {
        if (const auto section = SectionName(lines[i]))
        {
            inKey = EqualNoCase(*section, key);
            if (inKey)
                keyEnd = i + 1;
            continue;
        }
        if (!inKey)
            continue;
        std::string_view lineName, lineValue;
        if (SplitValueLine(lines[i], lineName, lineValue) && EqualNoCase(lineName, name))
        {
            lines[i] = newLine;
            replaced = true;
        }
        else if (!Trim(lines[i]).empty())
            keyEnd = i + 1;
    }
    if (!replaced)
    {
        if (keyEnd)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*keyEnd), newLine);
        else
        {
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + key + "]");
            lines.push_back(newLine);
        }
    }

    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return platform::fs::ReplaceFileContent(path, text);
}

} // namespace platform::registry
