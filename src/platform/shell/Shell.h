// Starting programs and showing folders, the way the desktop's shell does.
//
// Both operations can be replaced by a hook for tests; while a hook is set it is called
// instead of the real operation and its answer is returned. Hooks are process-wide; set
// them before the calls they are to catch. Any thread.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::shell
{

// Starts `executable` (a path, never looked up through PATH and never run through a
// shell) with the given arguments after its own name, in its own session (detached from
// this process's terminal and process group), with this process's environment and
// working folder, default signal handling and no descriptors beyond 0, 1 and 2.
// Returns the new process's id, or -1 when it could not be started. The caller may
// reap it with waitpid; a process that is not reaped is adopted by init when this one
// ends.
pid_t StartProgram(const std::string& executable, const std::vector<std::string>& arguments = {});

using StartProgramHook =
    std::function<pid_t(const std::string& executable, const std::vector<std::string>& arguments)>;
// Sets the hook (nullptr clears it) and returns the previous one.
StartProgramHook SetStartProgramHook(StartProgramHook hook);

// Opens `folder` in the desktop's file manager (a file URL through Qt's desktop
// services). Needs a QGuiApplication; call it on the user-interface thread. True when
// the desktop accepted the request.
bool OpenFolder(const std::string& folder);

using OpenFolderHook = std::function<bool(const std::string& folder)>;
// Sets the hook (nullptr clears it) and returns the previous one.
OpenFolderHook SetOpenFolderHook(OpenFolderHook hook);

} // namespace platform::shell
