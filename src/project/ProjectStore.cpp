#include "project/ProjectStore.h"

#include "platform/fs/FileOps.h"
#include "platform/fs/FileSearch.h"
#include "platform/ui/MessageBox.h"
#include "project/ProjectName.h"
#include "state/WizardState.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace project
{
namespace
{

constexpr const char* kExistingProjectQuestion =
    "The project already exist.\nDo you want to add new PDF to this project?";

std::string RemoveEveryPrj(std::string name)
{
    static constexpr std::string_view kExtension = ".prj";
    std::string result;
    std::size_t from = 0;
    for (auto at = name.find(kExtension); at != std::string::npos; at = name.find(kExtension, from))
    {
        result.append(name, from, at - from);
        from = at + kExtension.size();
    }
    result.append(name, from, std::string::npos);
    return result;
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

// Line 1 read like "%d": leading blanks, an optional sign and digits; anything else
// reads as 0. The value wraps to 32 bits as "%d" into the unsigned size would.
std::uint32_t ParseSize(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10u + static_cast<std::uint32_t>(text[i++] - '0');
    return negative ? 0u - value : value;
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
        projects.push_back(RemoveEveryPrj(data.name));
    while (platform::fs::FindNextFile(search, data));
    platform::fs::FindClose(search);
    std::stable_sort(projects.begin(), projects.end(), ComboBoxOrder);
    return projects;
}

std::optional<std::uint32_t> ReadProjectSize(const std::string& name)
{
    // Without O_NONBLOCK a pipe named like a project file would hang the page.
    const int fd = open(ProjectFileName(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Only a regular file is a project file (not a folder or a pipe of that name).
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return std::nullopt;
    }
    std::string start(4096, '\0');
    ssize_t got = 0;
    do
        got = read(fd, start.data(), start.size());
    while (got < 0 && errno == EINTR);
    close(fd);
    start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return ParseSize(start);
}

std::string FormatProjectFile(std::uint32_t size, const std::vector<std::string>& documents)
{
    // "%d" of the size: sizes from 2^31 on are written negative and read back whole.
    std::string content = std::to_string(static_cast<std::int32_t>(size)) + "\r\n";
    for (const std::string& document : documents)
        content += document + "\r\n";
    return content;
}

bool WriteProjectFile(const std::string& name, std::uint32_t size,
                      const std::vector<std::string>& documents)
{
    return platform::fs::ReplaceFileContent(ProjectFileName(name),
                                            FormatProjectFile(size, documents));
}

bool CreateProjectFolder(const std::string& name)
{
    if (platform::fs::CreateDirectory(name))
        return true;
    struct stat info
    {
    };
    return platform::fs::GetLastError() == EEXIST && stat(name.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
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

    CreateProjectFolder(candidate);
    return 0;
}

} // namespace project
