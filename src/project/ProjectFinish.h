// What pressing Finish does with the project, without the page: keep it (write its
// project file) or delete its folder and file, then start the program again.
#pragma once

#include <cstdint>
#include <string>

namespace project
{

// The question asked before a project is deleted: its name and what its folder holds
// (the PDF documents, and the other files when there are any).
std::string DeleteProjectQuestion(const std::string& name, std::uint32_t documents,
                                  std::uint32_t otherFiles);

// What DeleteProjectQuestion asks about the project in g_wizardState: the files under
// <program folder>/<name>, without following links. User-interface thread.
std::string DeleteProjectQuestion();

// Runs the finish steps with the finish page's two check-box states, for the project
// in g_wizardState. Call it on the user-interface thread (the read-only questions of
// the folder removal are message boxes).
//
// deleteProject: removes <program folder>/<name> with a CFolderRemover (asking before
//   read-only files) when it is a folder (never a file or link of that name), makes the
//   program folder the working folder, removes the folder once more and deletes
//   "<name>.prj" there.
// otherwise: writes "<name>.prj" in the working folder with the project size, the
//   earlier runs' documents and this run's (WriteProjectFile).
// relaunch: starts the program's own executable again with no arguments, detached, in
//   the current working folder (platform/shell/Shell.h).
//
// Every failure is silent; the function returns when the steps are done.
void FinishProject(bool deleteProject, bool relaunch);

} // namespace project
