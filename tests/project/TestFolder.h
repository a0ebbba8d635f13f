// Test support: the shared temporary folder (TempFolder.h), a working folder, a
// message-box hook that records questions and gives scripted answers, and a way to run
// a check as an unprivileged user (root ignores permissions).
#pragma once

#include "FileText.h"
#include "TempFolder.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{

// Makes a folder the working folder for its lifetime.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& path)
    {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer))
            m_previous = buffer;
        EXPECT_EQ(chdir(path.c_str()), 0) << path;
    }
    ~WorkingFolder()
    {
        if (!m_previous.empty() && chdir(m_previous.c_str()) != 0)
            ADD_FAILURE() << "could not go back to " << m_previous;
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string m_previous;
};

// Answers message boxes from a script (IDOK when the script is empty) and records them.
class ScriptedMessageBoxes
{
public:
    explicit ScriptedMessageBoxes(std::deque<int> answers = {}) : m_answers(std::move(answers))
    {
        m_previous = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_asked.push_back(request);
                if (m_answers.empty())
                    return ui::DefaultAnswer(request.type);
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            });
    }
    ~ScriptedMessageBoxes() { ui::SetMessageBoxHook(m_previous); }
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    const std::vector<ui::MessageBoxRequest>& Asked() const { return m_asked; }

private:
    std::deque<int> m_answers;
    std::vector<ui::MessageBoxRequest> m_asked;
    ui::MessageBoxHandler m_previous;
};

inline bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

// The names in a folder ("." and ".." left out), sorted.
inline std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void MakeFolder(const std::string& path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// Runs `check` as the user "nobody" (65534) in a child process when this process is
// root, else in this process. Failures inside the child fail the calling test.
inline void RunUnprivileged(const std::function<void()>& check)
{
    if (geteuid() != 0)
    {
        check();
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        check();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged check ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged check failed (see above)";
}

} // namespace testsupport
