// Folders on the discs in the recorders, for the file-search adapter: a pattern such as
// "V:/*.*" searches the root of the disc in drive V (platform/fs/FileSearch.h). The
// engine asks the recording library (NeroGetDiscFolder), so every caller of the search
// in this process sees the same discs: the burn page's disc check and the console tool
// alike.
#pragma once

#include "platform/fs/FileSearch.h"

#include <string>
#include <vector>

// Installs ReadDiscFolder as the file search's drive-folder provider; installing again
// does nothing. RunEngine calls it at every run. Any thread.
void InstallDiscFolderProvider();

// Fills `entries` with the files and folders of `folder` on the disc in drive `letter`;
// false when the library cannot be loaded, knows no such drive, or the drive holds no
// readable disc or no such folder. Inside a run it uses the run's library session;
// outside it loads and initialises the library for the call and releases it again,
// under the engine's library lock (EngineLibraryLock.h), so it never overlaps a run.
bool ReadDiscFolder(char letter, const std::string& folder,
                    std::vector<platform::fs::FindData>& entries);
