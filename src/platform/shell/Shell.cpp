#include "platform/shell/Shell.h"

#include <csignal>
#include <mutex>
#include <spawn.h>

extern char** environ;

namespace platform::shell
{
namespace
{

std::mutex g_hookMutex;
StartProgramHook g_startHook;

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        m_attributesReady = posix_spawnattr_init(&m_attributes) == 0;
        m_actionsReady = posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~SpawnSetup()
    {
        if (m_actionsReady)
            posix_spawn_file_actions_destroy(&m_actions);
        if (m_attributesReady)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare()
    {
        if (!m_attributesReady || !m_actionsReady)
            return false;
        // A fresh session detaches the program from our terminal and process group, so
        // that closing this one (or its terminal) does not end it; it starts with the
        // default handling of every signal and nothing blocked, whatever we had set.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return posix_spawnattr_setflags(&m_attributes, flags) == 0 &&
               posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&m_attributes, &all) == 0 &&
               // Descriptors that we opened without close-on-exec are not the new
               // program's business.
               posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0;
    }

    posix_spawnattr_t m_attributes{};
    posix_spawn_file_actions_t m_actions{};

private:
    bool m_attributesReady = false;
    bool m_actionsReady = false;
};

} // namespace

StartProgramHook SetStartProgramHook(StartProgramHook hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(g_startHook, hook);
    return hook;
}

pid_t StartProgram(const std::string& executable, const std::vector<std::string>& arguments)
{
    StartProgramHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_startHook;
    }
    if (hook)
        return hook(executable, arguments);

    if (executable.empty())
        return -1;
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(executable);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Prepare())
        return -1;
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is taken as given, never searched.
    if (posix_spawn(&pid, executable.c_str(), &setup.m_actions, &setup.m_attributes, argv.data(),
                    environ) != 0)
        return -1;
    return pid;
}

} // namespace platform::shell
