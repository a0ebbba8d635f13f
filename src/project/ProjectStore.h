// Projects in the working folder: a folder named like the project, and beside it the
// project file "<name>.prj" whose first line holds the project size.
//
// Project file format: line 1 the project size written with "%d", then one line per
// document path, each line ended by CR LF on every platform. Reading uses only line 1
// and accepts LF line ends; a first line that is not a number reads as 0.
//
// A project burned as a set of discs has, after its documents, the record of the set:
// a line "[Disc set]", then "Capacity=B" (blocks of 2048 bytes per disc), "Discs=N",
// "Written=K ..." (the numbers of the discs written, ascending) and one line
// "Document=K<TAB>BYTES<TAB>MADE<TAB>PATH" per document in the set's order (its disc,
// size, modification time in nanoseconds and path on the disc; '\', CR and LF in the
// path written as "\\", "\r" and "\n"). A document path never reads "[Disc set]":
// the wizard's are full paths. Files without the record read as before.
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

// The projects for the name page's list: every entry "<name>.prj" in the working folder
// (the extension in exactly these letters) with that final ".prj" removed, sorted
// without regard to case (as a sorted combo box keeps them). Empty when none is found
// or the folder cannot be read. Removes the temporary files that killed writes of the
// listed projects' files left behind (platform::fs::RemoveLeftoverTemporaries).
std::vector<std::string> ListProjects();

// Line 1 of the project file of `name`: the stored project size (0 when line 1 is not
// a number), or no value when the file cannot be opened. A negative number is what
// earlier versions wrote for sizes from 2 GiB to 4 GiB ("%d" of a 32-bit size) and
// reads as that size.
std::optional<std::uint64_t> ReadProjectSize(const std::string& name);

// The project file's content for a size and a document list, CR LF line ends. Line 1
// is the size in decimal; below 4 GiB in the "%d" form earlier versions wrote and
// read (negative from 2 GiB on), so that they still read the file the same.
std::string FormatProjectFile(std::uint64_t size, const std::vector<std::string>& documents);

// Writes the project file of `name` with `size` on line 1, then the document lines of
// the file it replaces (earlier runs' documents), then `documents`, each path once in
// the order of its first appearance. Goes through a temporary file beside it that is
// renamed over it, so that a crash leaves the old file or the new one, never part of
// one; temporary files left by killed writes are removed first. Writes nothing and
// answers false when the existing file cannot be read whole, or is read-only or not
// writable by this process; the new file keeps the old one's mode. True on success.
bool WriteProjectFile(const std::string& name, std::uint64_t size,
                      const std::vector<std::string>& documents);

// Which documents of the project went on which disc of its set, and which discs are
// written.
struct DiscSetRecord
{
    struct Document
    {
        std::size_t disc = 0; // from 1
        std::uint64_t bytes = 0;
        std::int64_t madeNs = 0;
        std::string path;
        bool operator==(const Document&) const = default;
    };
    std::uint64_t capacityBlocks = 0;
    std::size_t discs = 0;
    std::vector<Document> documents;
    std::vector<std::size_t> written; // ascending, each once
    bool operator==(const DiscSetRecord&) const = default;
};

// The record of the set in the project file of `name`; nothing when the file cannot be
// read or holds no record, or the record does not read whole (a disc number out of
// 1..Discs, a line of another form).
std::optional<DiscSetRecord> ReadDiscSetRecord(const std::string& name);

// Replaces the record of the set in the project file of `name` (nothing: takes it
// out), keeping line 1 and the document lines as they are, as WriteProjectFile
// replaces the file. False when the file is missing or cannot be read whole or
// written; it is then as it was.
bool WriteDiscSetRecord(const std::string& name, const std::optional<DiscSetRecord>& record);

// Creates the project folder of `name`; an existing folder (or a link to one) counts as
// success. False when it cannot be made, with platform::fs::GetLastError() saying why:
// ENOTDIR when something that is not a folder carries the name.
bool CreateProjectFolder(const std::string& name);

// The project name page's Next, steps 1 to 6, for the name typed or picked. Runs on the
// user-interface thread. Refuses an unsafe name (see ProjectName.h) with an error box
// and answers -1 with nothing changed. Otherwise stores the name in
// g_wizardState.m_strProjectName and the project size in m_nProjectSize; when the
// project file exists asks "The project already exist.\nDo you want to add new PDF to
// this project?" (Yes/No) and answers -1 on No; creates the project folder and answers
// 0, which lets the wizard move on. When the folder cannot be made (a file carries the
// name, or the system refuses) an error box says why and the answer is -1. Boxes go through MessageBox
// with `owner` as owner and the application's caption.
LRESULT AcceptProjectName(const std::string& candidate, HWND owner);

} // namespace project
