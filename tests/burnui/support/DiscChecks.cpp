/*
 * Runs isoinfo and xorriso through the shell and turns what they print into values a test can
 * compare. The image readers go through Output, which gives text alone, so a tool that fails shows
 * up as an empty or short result. Md5CheckPasses calls Run directly because it needs the exit
 * status too.
 */
#include "DiscChecks.h"

#include "FileText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace disc_checks
{

namespace
{

// Returns the exit code, or -1 when the pipe could not be opened or the command did not exit
// normally, for example when a signal ended it. The text is cleared first, so nothing of an
// earlier run remains.
int Run(const std::string& command, std::string& text)
{
    text.clear();
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    // Appending by count keeps zero bytes, which ExtractJoliet needs for binary files.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string Output(const std::string& command)
{
    std::string text;
    Run(command + " 2>/dev/null", text);
    return text;
}

std::vector<std::string> JolietFiles(const std::filesystem::path& image)
{
    std::vector<std::string> names;
    std::istringstream lines(Output("isoinfo -J -f -i " + testsupport::ShellQuoted(image.string())));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

std::string VolumeId(const std::filesystem::path& image)
{
    std::istringstream lines(Output("isoinfo -d -i " + testsupport::ShellQuoted(image.string())));
    // The prefix "Volume id: " is 11 characters long, so substr(11) leaves the id alone. Without
    // such a line the result is empty.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Volume id: ", 0) == 0)
            return line.substr(11);
    return {};
}

std::string ExtractJoliet(const std::filesystem::path& image, const std::string& path)
{
    return Output("isoinfo -J -x " + testsupport::ShellQuoted(path) + " -i " + testsupport::ShellQuoted(image.string()));
}

bool Md5CheckPasses(const std::filesystem::path& image, std::string* report)
{
    std::string text;
    const int status = Run("xorriso -md5 on -indev " + testsupport::ShellQuoted(image.string()) +
                               " -check_md5 FAILURE -- 2>&1",
                           text);
    if (report)
        *report = text;
    // Both conditions are needed: the exit status alone does not show that a recorded MD5 was
    // found and compared.
    return status == 0 && text.find("Ok, session data match recorded md5") != std::string::npos;
}

bool IsFiledStatus(const std::string& status, const std::filesystem::path& image)
{
    const std::string filed = "The disc image was filed as " + image.string();
    const std::string without = filed + ", without error-correction data (";
    // The text before the reason ends in "(", so the size check demands at least one character of
    // reason before the closing bracket: "()" is refused.
    return status == filed ||
           (status.rfind(without, 0) == 0 && status.size() > without.size() + 1 &&
            status.back() == ')');
}

} // namespace disc_checks
