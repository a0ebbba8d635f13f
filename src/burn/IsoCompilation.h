// The ISO compilation of a write: the command line's file specifications become a tree
// of the recording library's ISO items, and the tree an ISO track.
//
// Ownership: the library owns the item records (NeroCreateIsoItemOfSize, released only
// through NeroFreeIsoItemTree); the engine owns the long name and long source path copies
// of every item it made (isReference 0). FreeItemTree releases both. Items taken over
// from a disc by an import (isReference 1) are the library's entirely.
//
// Threads: the engine's thread; nothing here touches shared state besides the options.
#pragma once

#include "burn/DiscSetPlan.h"
#include "burn/Exitcode.h"
#include "platform/neroapi/NeroApi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct EngineRun;
class EngineOptions;

// The length from which a text no longer goes into a 252-character field.
inline constexpr std::size_t kItemFieldSize = 252;

// The items found for one file specification, chained through nextItem, each list in
// reverse order of discovery (the subfolders, last found first, ahead of the files, last
// found first). Hidden entries are included; "." and ".." are not. A folder is an item
// with is directory 1; with `recursive` its content (under the same wildcard) hangs
// below it, and a folder left empty is dropped; without it the folder stays an empty
// item. Item dates are the entries' creation times in local time (the modification time
// when an entry has no creation time).
// Returns EXITCODE_OK and the list (possibly null) in `list`; or EXITCODE_FILE_NOT_FOUND
// when a depth-0 specification matches nothing (after "File specification '%s' resulted
// in no matches!\n" through LogMessage), EXITCODE_INTERNAL_ERROR when its folder cannot
// be resolved to an absolute path, EXITCODE_OUT_OF_MEMORY when the library cannot make an
// item. On failure `list` is null and nothing is left allocated.
// Links that cannot go onto the disc (FileSearch.h: leading nowhere, out of their
// folder, to a folder) are left out, but never silently: each is named in a sentence
// printed through LogMessage ("The link 'F/name' was left off the disc: it leads
// nowhere.") and, when `notes` is given, appended to it.
EXITCODE BuildItemList(const std::string& specification, int depth, bool recursive,
                       NeroIsoItem*& list, std::vector<std::string>* notes = nullptr);

// An item's date: the entry's creation time, or its modification time when it has no
// creation time (-1), in seconds since the epoch, broken down in local time (the TZ in
// force) with its summer-time flag. False, and `date` unchanged, when the time cannot be
// broken down.
bool MakeItemDate(std::int64_t creationTime, std::int64_t writeTime, NeroItemDate& date);

// Stores the text into the 252-character field when it is shorter than 252 bytes (a UTF-8
// name of 252 bytes would not leave room for the terminator), else into a new copy whose
// address goes into the long field (the fixed field is then left as it is). Returns false
// when the copy cannot be allocated. Release the copy with ReleaseItemText.
bool StoreItemName(char (&field)[kItemFieldSize], char*& longField, const std::string& text);
void ReleaseItemText(char*& longField);

// The item's name and source path, from whichever field holds them.
const char* GetItemName(const NeroIsoItem& item);
const char* GetItemSourcePath(const NeroIsoItem& item);

// Releases a list (chained through nextItem) and everything below it: the engine's copies
// of every non-reference item, then the records through NeroFreeIsoItemTree. Null is
// allowed.
void FreeItemTree(NeroIsoItem* list);

// The documents a write of `specification` puts on a disc, found as the write finds
// them (BuildItemList), and the number of folders below the root, for PlanProjectSet.
// The recording library must be loaded (ConnectNeroApi); nothing is left allocated.
// EXITCODE_OK, or BuildItemList's failure with both outputs empty.
EXITCODE ListWriteDocuments(const std::string& specification, bool recursive,
                            std::vector<SetDocument>& documents, std::uint64_t& folders);

// Answers the file-name conflict between two new files of one name in one folder: 0 keeps
// the first, 1 takes the second, 2 gives up. Returns the previous handler; pass nullptr
// for the console question (which answers "First" without interaction). Tests only.
using ConflictHandler = std::function<int(const char* firstPath, const char* secondPath)>;
ConflictHandler SetConflictHandler(ConflictHandler handler);

// Merges `list` into `root` by name (ASCII letters without regard to case) and kind:
// folders of one name merge recursively; a new file replaces an imported (reference) file
// of its name; two new files of one name ask the conflict question. `list` is used up in
// every case. Returns EXITCODE_OK, or EXITCODE_FAILED_TO_CREATE_ISO_TRACK when the
// question was answered with "Exit" (root then holds what was merged so far).
EXITCODE MergeItemList(NeroIsoItem*& root, NeroIsoItem* list);

// The ISO track flags (NCITEF_*) of the options: Joliet unless --iso-no-joliet, and one
// flag for each ISO switch given.
std::uint32_t ComputeIsoTrackFlags(const EngineOptions& options);

// Builds the root from the options' file specifications in command-line order, merging
// each into the root, after importing the disc's data track first when the options ask
// for an import (the disc stamp then goes into run.m_pCDStamp). An empty root gives no
// track. Otherwise the track comes from NeroCreateIsoTrackEx with the argument record.
// Returns EXITCODE_OK with `track` (null for an empty root; release with NeroFreeIsoTrack)
// and `root` (release with FreeItemTree after the track); else the failing code (from
// BuildItemList; from the import: EXITCODE_ERROR_GETTING_VMS_INFO,
// EXITCODE_ERROR_GETTING_CD_INFO, EXITCODE_BAD_IMPORT_SESSION_NUMBER or
// EXITCODE_NO_CD_INSERTED; EXITCODE_FAILED_TO_CREATE_ISO_TRACK when the library refuses
// the track or the conflict question is answered with "Exit") with both outputs null and
// nothing left allocated.
EXITCODE MakeIsoTrack(EngineRun& run, const EngineOptions& options, NeroIsoTrack*& track,
                          NeroIsoItem*& root);
