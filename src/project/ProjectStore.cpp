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

// The document lines of a project file: every line after the first that is not empty.
std::vector<std::string> DocumentLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = text.find('\n');
    while (from != std::string::npos && from + 1 < text.size())
    {
        const std::size_t end = text.find('\n', from + 1);
        std::string line = text.substr(from + 1, end == std::string::npos ? std::string::npos
                                                                         : end - from - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        from = end;
    }
    return lines;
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
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const std::string& document : earlier ? DocumentLines(*earlier) : std::vector<std::string>{})
        if (seen.insert(document).second)
            kept.push_back(document);
    for (const std::string& document : documents)
        if (seen.insert(document).second)
            kept.push_back(document);
    return platform::fs::ReplaceFileContent(file, FormatProjectFile(size, kept));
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
