// Projects in the working folder: a folder named like the project, and beside it the
// project file "<name>.prj" whose first line holds the project size.
//
// Project file format: line 1 the project size written with "%d", then one line per
// document path, each line ended by CR LF on every platform. Reading uses only line 1
// and accepts LF line ends; a first line that is not a number reads as 0.
//
// Names are relative to the process's working folder. These functions use no GUI and
// may be called from any thread, one at a time (they read and write g_wizardState).
#pragma once

#include "platform/ui/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace project
{

// "<name>.prj".
std::string ProjectFileName(const std::string& name);

// The projects for the name page's list: every entry matching "*.prj" in the working
// folder with every ".prj" removed from its name, sorted without regard to case (as a
// sorted combo box keeps them). Empty when none is found or the folder cannot be read.
std::vector<std::string> ListProjects();

// Line 1 of the project file of `name`: the stored project size (0 when line 1 is not
// a number), or no value when the file cannot be opened.
std::optional<std::uint32_t> ReadProjectSize(const std::string& name);

// The project file's content for a size and a document list, CR LF line ends.
std::string FormatProjectFile(std::uint32_t size, const std::vector<std::string>& documents);

// Writes the project file of `name` through a temporary file beside it that is renamed
// over it, so that a crash leaves the old file or the new one, never part of one. True
// on success.
bool WriteProjectFile(const std::string& name, std::uint32_t size,
                      const std::vector<std::string>& documents);

// Creates the project folder of `name`; an existing folder counts as success.
bool CreateProjectFolder(const std::string& name);

// The project name page's Next, steps 1 to 6, for the name typed or picked. Runs on the
// user-interface thread. Refuses an unsafe name (see ProjectName.h) with an error box
// and answers -1 with nothing changed. Otherwise stores the name in
// g_wizardState.m_strProjectName and the project size in m_nProjectSize; when the
// project file exists asks "The project already exist.\nDo you want to add new PDF to
// this project?" (Yes/No) and answers -1 on No; creates the project folder (failure is
// silent) and answers 0, which lets the wizard move on. Boxes go through MessageBox
// with `owner` as owner and the application's caption.
LRESULT AcceptProjectName(const std::string& candidate, HWND owner);

} // namespace project
