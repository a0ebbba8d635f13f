#include "project/ProjectFinish.h"

#include "platform/fs/FileOps.h"
#include "platform/fs/Paths.h"
#include "platform/shell/Shell.h"
#include "project/FolderRemover.h"
#include "project/ProjectName.h"
#include "project/ProjectStore.h"
#include "state/WizardState.h"

#include <filesystem>
#include <system_error>

namespace project
{

std::string DeleteProjectQuestion(const std::string& name, std::uint32_t documents,
                                  std::uint32_t otherFiles)
{
    std::string holds = documents == 1 ? "1 document" : std::to_string(documents) + " documents";
    if (otherFiles != 0)
        holds += otherFiles == 1 ? " and 1 other file" : " and " + std::to_string(otherFiles) + " other files";
    return "Delete the project \"" + name + "\"? Its folder and the " + holds +
           " in it are removed for good, with its project file.";
}

std::string DeleteProjectQuestion()
{
    const std::string& name = g_wizardState.m_strProjectName;
    std::uint32_t documents = 0;
    std::uint32_t others = 0;
    std::string folder = platform::fs::ProgramFolder();
    CFolderRemover::EnsureTrailingSlash(folder);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder + name, error), end; !error && it != end;
         it.increment(error))
    {
        if (!it->is_regular_file(error))
            continue;
        std::string extension = it->path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ++(extension == ".pdf" ? documents : others);
    }
    return DeleteProjectQuestion(name, documents, others);
}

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
