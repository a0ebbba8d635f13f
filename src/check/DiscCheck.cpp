/*
 * Checks a disc or folder against the digests recorded on it and puts the outcome into words.
 * CheckDisc picks the path: CheckFolder for a directory, CheckBlocks for anything else that
 * exists. Both fill one CheckResult, which the reporting methods then read without changing it.
 * Files are compared with the checksum list when it is good; on an image or drive without one
 * their MD5 tags are used, while in a folder they then stay unchecked. `readable` false means the
 * check gave no verdict, so the reports look at it first.
 */
#include "check/DiscCheck.h"

#include "check/ChecksumListText.h"
#include "platform/discread/BlockSource.h"
#include "platform/discread/DiscScan.h"
#include "platform/discread/DiscTree.h"
#include "platform/hash/Sha256.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace check
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kListName = "SHA256SUMS";

// The output and exit status of a program run without a shell; -1 when it could not
// be started.
int RunProgram(const std::vector<std::string>& arguments, std::string& output)
{
    int ends[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the started program; the copies that dup2
    // makes on standard output and error do not carry the flag and stay open there.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    // argv needs writable, NUL-terminated strings, so it points into `copies`, which is complete
    // before the first pointer is taken: a later change to the vector could move the strings.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0)
    {
        ::close(ends[0]);
        return -1;
    }
    char buffer[4096];
    for (;;)
    {
        // Reads until the end of the output, which comes only when every writing end is closed;
        // that is why the parent closed its own above. Reading before waiting also keeps a child
        // with much output from blocking on a full pipe.
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks dvdisaster whether the image carries RS03 data and how much of it can be
// recovered ("- prognosis : 359295 of 359295 sectors recoverable (100.0%)").
void AskDvdisaster(const std::string& source, bool drive, CheckResult& result)
{
    if (drive)
    {
        // dvdisaster reads a drive into an image first; only then can it tell.
        result.repairAdvice =
            "If the disc carries error-correction data, dvdisaster can read and repair it: "
            "dvdisaster -d " + source + " -r -i disc.iso, then dvdisaster -i disc.iso -f";
        return;
    }
    std::string output;
    if (RunProgram({"dvdisaster", "-i", source, "-t"}, output) < 0)
    {
        result.repairAdvice = "dvdisaster is not installed, so its error-correction data (if "
                              "any) was not looked at";
        return;
    }
    // Progress written over itself with carriage returns would otherwise be part of the same line
    // as the prognosis.
    for (char& c : output)
        if (c == '\r')
            c = '\n';
    const std::size_t at = output.find("prognosis");
    if (at == std::string::npos)
        return; // no error-correction data
    result.errorCorrection = true;
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t colon = line.find(':');
    unsigned long long good = 0;
    unsigned long long all = 0;
    // For "prognosis : 359000 of 359295 sectors" the scan starts after the colon and reads 359000
    // and 359295; they differ, so a full repair is not possible. Two equal numbers above 0 make it
    // possible.
    if (colon != std::string::npos &&
        std::sscanf(line.c_str() + colon + 1, " %llu of %llu", &good, &all) == 2 && all > 0)
        result.repairPossible = good == all;
    result.repairAdvice =
        result.repairPossible
            ? "The error-correction data can repair it: on a copy of the image, run "
              "dvdisaster -i COPY.iso -f"
            : "The error-correction data cannot repair all of it (" + std::to_string(good) +
                  " of " + std::to_string(all) + " blocks recoverable)";
}

// The check of an image file or a drive.
void CheckBlocks(const std::string& source, bool drive, const CheckProgress& progress,
                 CheckResult& result)
{
    if (!discread::InitLibrary())
    {
        result.error = "libisofs cannot be started";
        return;
    }
    std::string error;
    std::unique_ptr<discread::BlockSource> blocks = discread::OpenBlockFile(source, error);
    if (!blocks)
    {
        result.error = error;
        return;
    }
    discread::DiscTree tree;
    if (!discread::ReadTree(*blocks, tree, error))
    {
        result.error = "it holds no readable disc file system (" + error + ")";
        return;
    }
    result.readable = true;
    result.volumeName = tree.volumeName;

    // The list first: whether it can be trusted decides what the files are checked by.
    std::map<std::string, hash::Sha256Digest> listed;
    const auto listFile = std::find_if(tree.files.begin(), tree.files.end(),
                                       [](const discread::DiscFile& f) { return f.path == kListName; });
    if (listFile != tree.files.end())
    {
        std::string text;
        bool read = true;
        for (const discread::Extent& extent : listFile->extents)
        {
            // Reads go by whole blocks: an extent of 5000 bytes takes 3 blocks, 6144 bytes, and is
            // then cut back to 5000 so that the padding does not get into the list's text.
            std::string part(static_cast<std::size_t>((extent.bytes + 2047) / 2048 * 2048), '\0');
            if (!blocks->Read(extent.block, static_cast<std::uint32_t>(part.size() / 2048),
                              part.data(), error))
            {
                read = false;
                break;
            }
            part.resize(extent.bytes);
            text += part;
        }
        text.resize(std::min<std::size_t>(text.size(), listFile->size));
        if (!read)
            result.list = ListState::Lost;
        else
        {
            std::string where;
            if (!ParseChecksumList(text, listed, where))
            {
                result.list = ListState::Damaged;
                result.listDetail = where;
                listed.clear();
            }
            else
                result.list = ListState::Good;
        }
    }

    discread::ScanOptions options;
    // SHA-256 is asked for only when there is a list to compare with. MD5 is asked for in either
    // case, since it also tests the list itself below.
    options.fileSha256 = result.list == ListState::Good;
    options.fileMd5 = true;
    const discread::ScanResult scan = discread::ScanDisc(
        *blocks, tree, options,
        [&](std::uint64_t done, std::uint64_t total)
        { return !progress || progress(done * 2048, total * 2048); });
    // A scan cut short has not covered the whole disc, so the result is turned back to unreadable
    // and no file is reported.
    if (scan.aborted)
    {
        result.readable = false;
        result.error = "stopped";
        return;
    }
    result.md5Tags = tree.hasSessionMd5;
    result.sessionChecked = tree.hasSessionMd5 && scan.sessionRead;
    result.sessionMatches = scan.sessionMatches;

    // The list's own MD5 tells a list that changed from files that changed.
    if (result.list == ListState::Good && listFile != tree.files.end() && listFile->hasMd5)
    {
        // scan.files runs parallel to tree.files, so the list's place in one finds its digest in
        // the other. A list that parses can still hold an altered digest; dropping it here makes
        // the files fall back to their MD5 tags instead of being measured by it.
        const auto index = static_cast<std::size_t>(listFile - tree.files.begin());
        if (scan.files[index].readable && scan.files[index].md5 != listFile->md5)
        {
            result.list = ListState::Damaged;
            result.listDetail = "its recorded MD5 does not match";
            listed.clear();
        }
    }
    const bool byList = result.list == ListState::Good;
    std::map<std::string, bool> seen;
    for (std::size_t i = 0; i < tree.files.size(); ++i)
    {
        const discread::DiscFile& file = tree.files[i];
        if (file.path == kListName)
            continue;
        if (file.hasMd5)
            result.md5Tags = true;
        const discread::FileDigest& digest = scan.files[i];
        // An empty file has no blocks to lose.
        const bool empty = file.size == 0;
        const auto entry = listed.find(file.path);
        // Marked before the file's digest is looked at, so a listed file that cannot be read is
        // reported once and not again as missing in the loop at the end.
        if (entry != listed.end())
            seen[file.path] = true;
        if (!digest.readable)
        {
            // An extent reaching beyond the source's last block makes the file missing; otherwise
            // it is unreadable. With 1002 blocks in the source, 5000 bytes at block 1000 give 1000
            // + 3 = 1003, which is past the end.
            const bool pastEnd = std::any_of(
                file.extents.begin(), file.extents.end(), [&](const discread::Extent& extent)
                { return extent.block + (extent.bytes + 2047) / 2048 > blocks->Blocks(); });
            result.problems.push_back({file.path, pastEnd ? Problem::Missing : Problem::Unreadable});
            continue;
        }
        if (byList)
        {
            if (entry == listed.end())
                result.problems.push_back({file.path, Problem::NotListed});
            else if (entry->second != digest.sha256)
                result.problems.push_back({file.path, Problem::Damaged});
            else
                ++result.goodFiles;
            continue;
        }
        // Without a good list an empty file counts as good even with no MD5 tag; with one it was
        // compared above like the others.
        if (empty)
        {
            ++result.goodFiles;
            continue;
        }
        if (file.hasMd5)
        {
            if (digest.md5 != file.md5)
                result.problems.push_back({file.path, Problem::Damaged});
            else
                ++result.goodFiles;
            continue;
        }
        result.problems.push_back({file.path, Problem::Unchecked});
    }
    // `listed` is empty unless the list is good, so a damaged list cannot report files as missing.
    for (const auto& [path, digest] : listed)
        if (!seen.count(path))
            result.problems.push_back({path, Problem::Missing});
    // The same conditions make ExitCode return 1. A change to one belongs in the other, or a bad
    // disc would be reported without repair advice.
    if (!result.problems.empty() || result.list == ListState::Damaged ||
        result.list == ListState::Lost || (result.sessionChecked && !result.sessionMatches))
        AskDvdisaster(source, drive, result);
}

// The check of a folder: its files against its SHA256SUMS.
void CheckFolder(const std::string& source, const CheckProgress& progress, CheckResult& result)
{
    result.folder = true;
    std::error_code code;
    std::vector<std::string> paths;
    std::uint64_t total = 0;
    // The error_code forms report through `code` instead of throwing. A failure to open the folder
    // or to step on ends the loop and fails the check below, as an incomplete listing would show
    // existing files as missing.
    for (auto it = fs::recursive_directory_iterator(source, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code))
    {
        if (!it->is_regular_file(code))
            continue;
        const std::string relative = fs::relative(it->path(), source, code).generic_string();
        if (relative == kListName)
            continue;
        paths.push_back(relative);
        total += it->file_size(code);
    }
    if (code)
    {
        result.error = code.message();
        return;
    }
    // Sorted for a steady order in the reports, and because the binary search at the end relies on
    // it.
    std::sort(paths.begin(), paths.end());
    result.readable = true;
    std::map<std::string, hash::Sha256Digest> listed;
    std::string text;
    const fs::path listPath = fs::path(source) / kListName;
    if (fs::exists(listPath, code))
    {
        std::FILE* file = std::fopen(listPath.c_str(), "rb");
        char buffer[65536];
        std::size_t got = 0;
        bool read = file != nullptr;
        while (file && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        if (file && std::ferror(file))
            read = false;
        if (file)
            std::fclose(file);
        std::string where;
        if (!read)
            result.list = ListState::Lost;
        else if (!ParseChecksumList(text, listed, where))
        {
            result.list = ListState::Damaged;
            result.listDetail = where;
            listed.clear();
        }
        else
            result.list = ListState::Good;
    }
    // Each file hashed on one of the cores.
    struct Outcome
    {
        bool readable = false;
        hash::Sha256Digest digest{};
    };
    std::vector<Outcome> outcomes(paths.size());
    // Shared by the workers: `next` hands each index to one worker, `done` counts bytes for the
    // progress call and `stop` ends them. A worker writes just the outcomes it claimed, so the
    // vector, sized beforehand, needs no lock.
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    auto work = [&]
    {
        std::vector<char> buffer(1 << 20);
        // `stop` is looked at between files, so a file already begun is hashed to its end.
        for (std::size_t i = next++; i < paths.size() && !stop; i = next++)
        {
            const int fd = ::open((fs::path(source) / paths[i]).c_str(), O_RDONLY | O_CLOEXEC);
            // A file that cannot be opened keeps its default outcome, not readable, and is
            // reported so below if it is listed.
            if (fd < 0)
                continue;
            hash::Sha256 sha;
            bool good = true;
            for (;;)
            {
                const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    good = false;
                if (got <= 0)
                    break;
                sha.Update(buffer.data(), static_cast<std::size_t>(got));
                done += static_cast<std::uint64_t>(got);
            }
            ::close(fd);
            outcomes[i] = {good, sha.Finish()};
        }
    };
    if (result.list == ListState::Good)
    {
        // hardware_concurrency may return 0 when the number is unknown; the count lies between 1
        // and 8.
        const unsigned count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < count; ++i)
            workers.emplace_back(work);
        // Progress is called from this thread alone, about every 100 ms. The loop ends when the
        // last file is handed out, not when it is hashed; the joins wait for the rest and must
        // come before `outcomes` is read.
        while (next < paths.size() && !stop)
        {
            if (progress && !progress(done, total))
                stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (std::thread& worker : workers)
            worker.join();
        if (stop)
        {
            result.readable = false;
            result.error = "stopped";
            return;
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        if (result.list != ListState::Good)
        {
            result.problems.push_back({paths[i], Problem::Unchecked});
            continue;
        }
        // Being listed is tested first, so a file outside the list is reported as such even if it
        // could not be read; CheckBlocks tests readability first.
        const auto entry = listed.find(paths[i]);
        if (entry == listed.end())
            result.problems.push_back({paths[i], Problem::NotListed});
        else if (!outcomes[i].readable)
            result.problems.push_back({paths[i], Problem::Unreadable});
        else if (entry->second != outcomes[i].digest)
            result.problems.push_back({paths[i], Problem::Damaged});
        else
            ++result.goodFiles;
    }
    for (const auto& [path, digest] : listed)
        if (!std::binary_search(paths.begin(), paths.end(), path))
            result.problems.push_back({path, Problem::Missing});
}

} // namespace

const char* ProblemWord(Problem problem)
{
    switch (problem)
    {
    case Problem::Damaged:
        return "damaged";
    case Problem::Missing:
        return "missing";
    case Problem::Unreadable:
        return "unreadable";
    case Problem::NotListed:
        return "not in the list";
    case Problem::Unchecked:
        return "not checked";
    }
    return "";
}

// A source that could not be read outranks the rest: 2 is returned before any file problem is
// looked at. The lack of a list is not bad by itself; it counts through the files that became
// Unchecked for want of anything to compare with.
int CheckResult::ExitCode() const
{
    if (!readable)
        return 2;
    const bool bad = !problems.empty() || list == ListState::Damaged || list == ListState::Lost ||
                     (sessionChecked && !sessionMatches);
    return bad ? 1 : 0;
}

// Writes a path so that it stays on one line, with the same escapes the checksum list uses: a name
// made of a, a newline and b is shown as a\nb. The backslash itself is doubled, so a name that
// holds a backslash and an n stays distinct from it.
std::string ShownPath(const std::string& path)
{
    std::string shown;
    for (char c : path)
    {
        if (c == '\\')
            shown += "\\\\";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else
            shown += c;
    }
    return shown;
}

std::vector<std::string> CheckResult::Lines() const
{
    std::vector<std::string> lines;
    if (!readable)
        return lines; // the summary says why
    for (const FileProblem& problem : problems)
        lines.push_back(std::string(ProblemWord(problem.problem)) + ": " + ShownPath(problem.path));
    const std::string fallback =
        folder ? "the files cannot be checked" : "the files are checked by their MD5 tags";
    switch (list)
    {
    case ListState::Good:
        break;
    case ListState::None:
        lines.push_back(std::string("This disc has no checksum list ") + kListName + "; " +
                        (folder ? "the files cannot be checked"
                                : md5Tags ? "it is checked by its MD5 tags alone"
                                          : "and no MD5 tags: it cannot be checked"));
        break;
    case ListState::Damaged:
        lines.push_back(std::string("The checksum list ") + kListName + " is damaged (" +
                        listDetail + "); " + fallback);
        break;
    case ListState::Lost:
        lines.push_back(std::string("The checksum list ") + kListName +
                        " is lost (its blocks cannot be read); " + fallback);
        break;
    }
    if (sessionChecked && !sessionMatches)
        lines.push_back("The disc's recorded MD5 checksum does not match: some of its blocks "
                        "have changed");
    if (!repairAdvice.empty())
        lines.push_back(repairAdvice);
    return lines;
}

std::string CheckResult::Summary() const
{
    if (!readable)
        return "The disc cannot be read: " + error;
    std::string text =
        std::to_string(goodFiles) + (goodFiles == 1 ? " file good" : " files good");
    // Goes through the problems once per kind, so names are grouped by kind and keep their order
    // within it. With 12 good files, and a.pdf and b.pdf missing, the text is "12 files good, 2
    // missing: a.pdf, b.pdf".
    for (const Problem kind : {Problem::Damaged, Problem::Missing, Problem::Unreadable,
                               Problem::NotListed, Problem::Unchecked})
    {
        std::vector<std::string> names;
        for (const FileProblem& problem : problems)
            if (problem.problem == kind)
                names.push_back(problem.path);
        if (names.empty())
            continue;
        text += ", " + std::to_string(names.size()) + " " + ProblemWord(kind) + ": ";
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i ? ", " : "") + ShownPath(names[i]);
    }
    return text;
}

std::vector<std::string> CheckResult::PlainWords() const
{
    std::vector<std::string> words;
    if (!readable)
    {
        words.push_back("The disc could not be read: " + error + ".");
        return words;
    }
    // The verdict comes from ExitCode, so the words and the exit status agree. Not good but
    // without problems leaves a damaged or lost list, or a disc MD5 that does not match. One
    // damaged file beside 11 good ones gives "1 document is not as it was written (11 good):".
    const bool good = ExitCode() == 0;
    if (good)
        words.push_back("The disc is good: all " + std::to_string(goodFiles) +
                        (goodFiles == 1 ? " document is" : " documents are") +
                        " as they were written.");
    else if (problems.empty())
        words.push_back("Every document on the disc is as it was written, but the disc itself "
                        "has changed.");
    else
        words.push_back(std::to_string(problems.size()) +
                        (problems.size() == 1 ? " document is not as it was"
                                              : " documents are not as they were") +
                        " written (" + std::to_string(goodFiles) + " good):");
    for (const FileProblem& problem : problems)
    {
        const std::string name = ShownPath(problem.path);
        switch (problem.problem)
        {
        case Problem::Damaged:
            words.push_back(name + " is damaged.");
            break;
        case Problem::Missing:
            words.push_back(name + " is missing.");
            break;
        case Problem::Unreadable:
            words.push_back(name + " cannot be read.");
            break;
        case Problem::NotListed:
            words.push_back(name + " was not written with the disc (it is not in its list).");
            break;
        case Problem::Unchecked:
            words.push_back(name + " could not be checked.");
            break;
        }
    }
    switch (list)
    {
    case ListState::Good:
        break;
    case ListState::None:
        words.push_back(md5Tags || folder ? "The disc has no checksum list; it was checked by "
                                            "the checksums libisofs recorded."
                                          : "The disc records no checksums: it cannot be "
                                            "checked.");
        break;
    case ListState::Damaged:
        words.push_back("The disc's checksum list is itself damaged.");
        break;
    case ListState::Lost:
        words.push_back("The disc's checksum list cannot be read.");
        break;
    }
    // The full stop is added here, so the advice texts themselves must end without one; Lines
    // prints them as they are. The advice to copy is given when something is wrong and there is no
    // repair advice.
    if (!repairAdvice.empty())
        words.push_back(repairAdvice + ".");
    else if (!good)
        words.push_back("Copy the good documents to a new disc soon.");
    return words;
}

CheckResult CheckDisc(const std::string& source, const CheckProgress& progress)
{
    CheckResult result;
    struct stat info
    {
    };
    if (::stat(source.c_str(), &info) != 0)
    {
        result.error = std::strerror(errno);
        return result;
    }
    // stat follows symbolic links, so a link to a folder or a device is checked as its target. The
    // block-device test only chooses the repair advice; a drive and an image are read the same
    // way.
    if (S_ISDIR(info.st_mode))
        CheckFolder(source, progress, result);
    else
        CheckBlocks(source, S_ISBLK(info.st_mode), progress, result);
    return result;
}

} // namespace check
