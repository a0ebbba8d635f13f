#include "project/ProjectStore.h"

#include "platform/fs/DurableFile.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FileSearch.h"
#include "platform/ui/MessageBox.h"
#include "project/ProjectName.h"
#include "state/WizardState.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace project
{
namespace
{

constexpr const char* kExistingProjectQuestion =
    "The project already exist.\nDo you want to add new PDF to this project?";

constexpr std::string_view kExtension = ".prj";

// The message when the project folder cannot be made, with the reason.
std::string FolderProblemMessage(const std::string& name, std::uint32_t error)
{
    const std::string reason = error == ENOTDIR
                                   ? "\"" + name + "\" is the name of a file, not of a folder"
                                   : platform::fs::ErrorText(error);
    return "The project folder \"" + name + "\" cannot be created: " + reason +
           ".\nPlease choose another project name.";
}

// The project file of `name`, as the size is read (links followed): no value when there
// is none (missing, or not a regular file). `complete` tells whether nothing of an
// existing file was left unread: it is false when the file cannot be opened for another
// reason than its absence, when a read fails, or when it is larger than any project file
// grows (the text then holds what was read).
std::optional<std::string> ReadProjectText(const std::string& name, bool& complete)
{
    complete = true;
    // Without O_NONBLOCK a pipe named like a project file would hang the page.
    const int fd = open(ProjectFileName(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        complete = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    // Only a regular file is a project file (not a folder or a pipe of that name).
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return std::nullopt;
    }
    constexpr std::size_t kLargest = 64u << 20;
    std::string text;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kLargest)
        {
            complete = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

constexpr std::string_view kSetSection = "[Disc set]";

// The lines of a project file after the first, without their line ends: the document
// lines before the record of a set (empty ones left out) and the record's lines.
struct ProjectLines
{
    std::vector<std::string> documents;
    std::vector<std::string> set; // without the section line; empty without a record
    bool hasSet = false;
};

ProjectLines SplitLines(const std::string& text)
{
    ProjectLines lines;
    std::size_t from = text.find('\n');
    while (from != std::string::npos && from + 1 < text.size())
    {
        const std::size_t end = text.find('\n', from + 1);
        std::string line = text.substr(from + 1, end == std::string::npos ? std::string::npos
                                                                         : end - from - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!lines.hasSet && line == kSetSection)
            lines.hasSet = true;
        else if (lines.hasSet)
            lines.set.push_back(std::move(line));
        else if (!line.empty())
            lines.documents.push_back(std::move(line));
        from = end;
    }
    return lines;
}

// The record's text as it follows the document lines: the section line first.
std::string SetText(const std::vector<std::string>& lines)
{
    std::string text = std::string(kSetSection) + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string EscapedPath(const std::string& path)
{
    std::string escaped;
    for (const char c : path)
        escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return escaped;
}

std::optional<std::string> UnescapedPath(const std::string& text)
{
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            path += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        if (text[i] == '\\')
            path += '\\';
        else if (text[i] == 'n')
            path += '\n';
        else if (text[i] == 'r')
            path += '\r';
        else
            return std::nullopt;
    }
    return path;
}

// A decimal number of digits only, no larger than `most`.
std::optional<std::uint64_t> Decimal(std::string_view text, std::uint64_t most)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (most - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> SetLines(const DiscSetRecord& record)
{
    std::vector<std::string> lines = {"Capacity=" + std::to_string(record.capacityBlocks),
                                      "Discs=" + std::to_string(record.discs)};
    std::string written = "Written=";
    for (std::size_t i = 0; i < record.written.size(); ++i)
        written += (i ? " " : "") + std::to_string(record.written[i]);
    lines.push_back(written);
    for (const DiscSetRecord::Document& document : record.documents)
        lines.push_back("Document=" + std::to_string(document.disc) + "\t" +
                        std::to_string(document.bytes) + "\t" + std::to_string(document.madeNs) +
                        "\t" + EscapedPath(document.path));
    return lines;
}

std::optional<DiscSetRecord> ParseSet(const std::vector<std::string>& lines)
{
    DiscSetRecord record;
    bool capacity = false, discs = false, written = false;
    std::vector<std::string_view> documents;
    for (const std::string& text : lines)
    {
        const std::string_view line(text);
        const std::size_t equals = line.find('=');
        if (line.empty())
            continue;
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "Capacity" && !capacity)
        {
            const auto number = Decimal(value, UINT64_MAX);
            if (!number)
                return std::nullopt;
            record.capacityBlocks = *number;
            capacity = true;
        }
        else if (key == "Discs" && !discs)
        {
            const auto number = Decimal(value, 1u << 20);
            if (!number || *number == 0)
                return std::nullopt;
            record.discs = static_cast<std::size_t>(*number);
            discs = true;
        }
        else if (key == "Written" && !written)
        {
            for (std::size_t at = 0; at < value.size();)
            {
                const std::size_t space = std::min(value.find(' ', at), value.size());
                const auto number = Decimal(value.substr(at, space - at), 1u << 20);
                if (!number)
                    return std::nullopt;
                record.written.push_back(static_cast<std::size_t>(*number));
                at = space + 1;
            }
            written = true;
        }
        else if (key == "Document")
            documents.push_back(value);
        else
            return std::nullopt;
    }
    if (!capacity || !discs || !written)
        return std::nullopt;
    for (std::size_t i = 0; i < record.written.size(); ++i)
        if (record.written[i] < 1 || record.written[i] > record.discs ||
            (i > 0 && record.written[i] <= record.written[i - 1]))
            return std::nullopt;
    for (const std::string_view value : documents)
    {
        std::string_view fields[3];
        std::string_view rest = value;
        for (std::string_view& field : fields)
        {
            const std::size_t tab = rest.find('\t');
            if (tab == std::string_view::npos)
                return std::nullopt;
            field = rest.substr(0, tab);
            rest.remove_prefix(tab + 1);
        }
        const auto disc = Decimal(fields[0], record.discs);
        const auto bytes = Decimal(fields[1], UINT64_MAX);
        const bool negative = !fields[2].empty() && fields[2].front() == '-';
        const auto made = Decimal(negative ? fields[2].substr(1) : fields[2], INT64_MAX);
        const auto path = UnescapedPath(std::string(rest));
        if (!disc || *disc == 0 || !bytes || !made || !path)
            return std::nullopt;
        const auto madeNs = static_cast<std::int64_t>(*made);
        record.documents.push_back(
            {static_cast<std::size_t>(*disc), *bytes, negative ? -madeNs : madeNs, *path});
    }
    return record;
}

// A sorted combo box orders its items without regard to case.
bool ComboBoxOrder(const std::string& a, const std::string& b)
{
    const auto lower = [](unsigned char c)
    { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; };
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y)
        { return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y)); });
}

// Line 1 read as a decimal number: leading blanks, an optional sign and digits;
// anything else reads as 0. A negative number is read as "%d" into a 32-bit size read
// it, wrapping to 32 bits: earlier versions wrote sizes from 2 GiB on that way.
std::uint64_t ParseSize(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10u + static_cast<std::uint64_t>(text[i++] - '0');
    if (negative)
        return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value));
    return value;
}

} // namespace

std::string ProjectFileName(const std::string& name)
{
    return name + ".prj";
}

std::vector<std::string> ListProjects()
{
    std::vector<std::string> projects;
    platform::fs::FindData data;
    platform::fs::FileSearch* search = platform::fs::FindFirstFile("*.prj", data);
    if (!search)
        return projects;
    do
    {
        // The search ignores case, but only "<name>.prj" is the file of project <name>:
        // "A.PRJ" would open a new, empty project "A".
        const std::string_view file(data.name);
        if (file.size() > kExtension.size() && file.ends_with(kExtension))
            projects.emplace_back(file.substr(0, file.size() - kExtension.size()));
    } while (platform::fs::FindNextFile(search, data));
    platform::fs::FindClose(search);
    for (const std::string& project : projects)
        platform::fs::RemoveLeftoverTemporaries(ProjectFileName(project));
    std::stable_sort(projects.begin(), projects.end(), ComboBoxOrder);
    return projects;
}

std::optional<std::uint64_t> ReadProjectSize(const std::string& name)
{
    bool complete = true;
    const auto text = ReadProjectText(name, complete);
    if (!text)
        return std::nullopt;
    return ParseSize(*text);
}

std::string FormatProjectFile(std::uint64_t size, const std::vector<std::string>& documents)
{
    // Below 4 GiB "%d" of the 32-bit size, as earlier versions wrote it: sizes from
    // 2^31 on are written negative and read back whole, by them and by this one.
    std::string content =
        (size <= UINT32_MAX
             ? std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(size)))
             : std::to_string(size)) +
        "\r\n";
    for (const std::string& document : documents)
        content += document + "\r\n";
    return content;
}

bool WriteProjectFile(const std::string& name, std::uint64_t size,
                      const std::vector<std::string>& documents)
{
    const std::string file = ProjectFileName(name);
    platform::fs::RemoveLeftoverTemporaries(file);
    // The documents of earlier runs stay, before this run's, each path once. A file
    // that is there but cannot be read is not replaced: its lines would be lost.
    bool complete = true;
    const auto earlier = ReadProjectText(name, complete);
    if (!complete)
    {
        platform::fs::SetLastError(EIO);
        return false;
    }
    const ProjectLines lines = earlier ? SplitLines(*earlier) : ProjectLines{};
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const std::string& document : lines.documents)
        if (seen.insert(document).second)
            kept.push_back(document);
    for (const std::string& document : documents)
        if (seen.insert(document).second)
            kept.push_back(document);
    // The record of a set stays as it is: the burn page compares it with the project.
    return platform::fs::ReplaceFileContent(file, FormatProjectFile(size, kept) +
                                                      (lines.hasSet ? SetText(lines.set) : ""));
}

std::optional<DiscSetRecord> ReadDiscSetRecord(const std::string& name)
{
    bool complete = true;
    const auto text = ReadProjectText(name, complete);
    if (!text || !complete)
        return std::nullopt;
    const ProjectLines lines = SplitLines(*text);
    return lines.hasSet ? ParseSet(lines.set) : std::nullopt;
}

bool WriteDiscSetRecord(const std::string& name, const std::optional<DiscSetRecord>& record)
{
    const std::string file = ProjectFileName(name);
    platform::fs::RemoveLeftoverTemporaries(file);
    bool complete = true;
    const auto earlier = ReadProjectText(name, complete);
    if (!earlier || !complete)
    {
        platform::fs::SetLastError(earlier ? EIO : ENOENT);
        return false;
    }
    // Line 1 as it stands, byte for byte, so that the size reads as before.
    const std::size_t lineEnd = earlier->find('\n');
    std::string content =
        lineEnd == std::string::npos ? *earlier + "\r\n" : earlier->substr(0, lineEnd + 1);
    for (const std::string& document : SplitLines(*earlier).documents)
        content += document + "\r\n";
    if (record)
        content += SetText(SetLines(*record));
    return platform::fs::ReplaceFileContent(file, content);
}

bool CreateProjectFolder(const std::string& name)
{
    if (platform::fs::CreateDirectory(name))
        return true;
    if (platform::fs::GetLastError() != EEXIST)
        return false;
    struct stat info
    {
    };
    if (stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    platform::fs::SetLastError(ENOTDIR);
    return false;
}

LRESULT AcceptProjectName(const std::string& candidate, HWND owner)
{
    const std::string caption = ui::ApplicationCaption();
    const std::string problem = ProjectNameProblem(candidate);
    if (!problem.empty())
    {
        MessageBox(owner, problem, caption, MB_ICONERROR | MB_OK);
        return -1;
    }

    g_wizardState.m_strProjectName = candidate;
    if (const auto size = ReadProjectSize(candidate))
    {
        g_wizardState.m_nProjectSize = *size;
        if (MessageBox(owner, kExistingProjectQuestion, caption, MB_ICONINFORMATION | MB_YESNO) !=
            IDYES)
            return -1;
    }
    else
        g_wizardState.m_nProjectSize = 0;

    // Without its folder the project cannot hold a document, and the finish page
    // would take whatever carries the name for the project.
    if (!CreateProjectFolder(candidate))
    {
        MessageBox(owner, FolderProblemMessage(candidate, platform::fs::GetLastError()), caption,
                   MB_ICONERROR | MB_OK);
        return -1;
    }
    return 0;
}

} // namespace project
