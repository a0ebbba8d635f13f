// Checking a written disc: every file against the disc's checksum list SHA256SUMS, the
// disc against libisofs's MD5 tags (the session's and each file's, recorded with AAIP),
// and, when something is wrong, whether dvdisaster's error-correction data can repair
// it. The source is an image file, an optical drive's device or a folder where a disc
// is mounted (or its files were extracted to); an image or a drive is read without
// mounting it, through libisofs's reading API, and never written.
//
// Threads: CheckDisc runs on the calling thread (its hashing on worker threads of its
// own) and calls `progress` there. The result is plain data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace check
{

enum class Problem
{
    Damaged,    // its bytes are not the ones recorded
    Missing,    // listed but not on the disc, or its blocks are past the end of the source
    Unreadable, // some of its blocks cannot be read
    NotListed,  // on the disc but not in the list
    Unchecked,  // no checksum of any kind records it
};

struct FileProblem
{
    std::string path;
    Problem problem;
};

enum class ListState
{
    Good,
    None,    // the disc has no list
    Damaged, // the list itself is not as it was written
    Lost,    // the list is on the disc but cannot be read
};

struct CheckResult
{
    bool readable = false; // false: the source could not be read at all
    std::string error;     // why, when not readable
    bool folder = false;   // the source is a folder (no MD5 tags, no error correction)
    std::string volumeName;
    ListState list = ListState::None;
    std::string listDetail; // where a damaged list is damaged
    bool md5Tags = false;   // the disc records libisofs's MD5 tags
    bool sessionChecked = false;
    bool sessionMatches = false;
    std::size_t goodFiles = 0;
    std::vector<FileProblem> problems; // in the disc's order
    // Error-correction data, asked for only when something is wrong.
    bool errorCorrection = false;
    bool repairPossible = false;
    std::string repairAdvice; // the dvdisaster command(s), or why no repair is possible

    // 0 all good, 1 something is damaged, missing or cannot be checked, 2 unreadable.
    int ExitCode() const;
    // The lines to show: one per file with a problem, then notes about the list, the MD5
    // tags and the error-correction data (none for an unreadable source). The summary is
    // not among them.
    std::vector<std::string> Lines() const;
    // "12 files good, 1 damaged: Taxes 2024.pdf".
    std::string Summary() const;
    // The result in plain words for the wizard: a first line that says whether the disc
    // is good, then one line per document that is not ("Taxes 2024.pdf is damaged"), then
    // what the person can do.
    std::vector<std::string> PlainWords() const;
};

// Called now and then with the bytes done and to do; false stops the check (the result
// is then an unreadable source with the error "stopped").
using CheckProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

CheckResult CheckDisc(const std::string& source, const CheckProgress& progress = {});

// A path as the lines show it: a backslash, a newline or a carriage return in a name is
// written \\, \n or \r (as sha256sum writes such names).
std::string ShownPath(const std::string& path);

// The word a problem is shown with ("damaged", "missing", ...).
const char* ProblemWord(Problem problem);

} // namespace check
