#include "project/ProjectFinish.h"

#include "platform/fs/FileOps.h"
#include "platform/fs/Paths.h"
#include "platform/shell/Shell.h"
#include "project/FolderRemover.h"
#include "project/ProjectName.h"
#include "project/ProjectStore.h"
#include "state/WizardState.h"

namespace project
{

void FinishProject(bool deleteProject, bool relaunch)
{
    const std::string executable = platform::fs::ModulePath();
    const std::string& name = g_wizardState.m_strProjectName;
    // The name was checked when it was accepted; an empty or unsafe one here would make
    // the deletion take the program folder itself, so nothing is touched then.
    const bool nameUsable = ProjectNameProblem(name).empty();

    if (deleteProject)
    {
        const std::string programFolder = platform::fs::ProgramFolder();
        if (nameUsable && !programFolder.empty())
        {
            std::string projectFolder = programFolder;
            CFolderRemover::EnsureTrailingSlash(projectFolder);
            projectFolder += name;

            // Only a folder is a project: a file of that name (the program itself, for
            // a project named like it) is not the remover's to take.
            CFolderRemover remover;
            if (remover.ClassifyPath(projectFolder) == 2)
                remover.Remove(projectFolder);
            platform::fs::SetCurrentDirectory(programFolder);
            platform::fs::RemoveDirectory(projectFolder);
            platform::fs::DeleteFile(ProjectFileName(name));
        }
    }
    else if (nameUsable)
        WriteProjectFile(name, g_wizardState.m_nProjectSize, g_wizardState.m_documents);

    if (relaunch && !executable.empty())
        platform::shell::StartProgram(executable);
}

} // namespace project
