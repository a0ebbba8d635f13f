/*
 * Checks file writes that must survive failures, kills and power cuts, using real files in a
 * temporary folder. Content goes first to a temporary file beside the target, whose name carries
 * the writer's process id, and is then renamed over the target. A leftover can therefore be traced
 * to its writer, and the sweep removes it only once that process is gone. The tests inject flush
 * errors, kill a forked writer and compare the folder's listing afterwards, so a stray file shows
 * up as well as wrong content.
 */
#include "platform/fs/DurableFile.h"

#include "FileText.h"
#include "TempFolder.h"
#include "platform/fs/FileOps.h"
#include "support/EndedProcess.h"
#include "support/SyncRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::fs;

namespace
{

namespace stdfs = std::filesystem;

class DurableFile : public ::testing::Test
{
protected:
    // Must stay declared before m_root: members are initialised in declaration order, and m_root's
    // initialiser reads this one.
    testsupport::TempFolder m_temp{"durable"};
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    void Put(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // The folder's entries (and those below it, as "sub/name"), sorted.
    std::vector<std::string> Names() const
    {
        // Directory iteration has no fixed order, so the names are sorted to let tests compare
        // whole lists. Folders are listed as well as files.
        std::vector<std::string> names;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_root))
            names.push_back(entry.path().lexically_relative(m_root).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A temporary name of `stem` as a process `pid` would make it.
    static std::string TemporaryOf(const std::string& stem, pid_t pid, const char* number = "7")
    {
        // For example, stem "P.prj" and pid 123 give "P.prj.tmp-123-7". Passing another `number`
        // builds names that break this pattern on purpose.
        return stem + ".tmp-" + std::to_string(pid) + "-" + number;
    }

    std::string m_root = m_temp.Path();
};

TEST_F(DurableFile, ReplaceFileContentSwapsTheWholeFileAndFlushesItAndItsFolder)
{
    // Declared before the writes, since flushes made earlier could not be recorded.
    testsupport::SyncRecorder flushes;
    ASSERT_TRUE(ReplaceFileContent(Path("f"), "first"));
    ASSERT_TRUE(ReplaceFileContent(Path("f"), "second, longer"));
    EXPECT_EQ(testsupport::ReadFile(Path("f")), "second, longer");
    EXPECT_TRUE(flushes.Flushed(Path("f")));
    EXPECT_TRUE(flushes.Flushed(m_root)) << "the new name lasts a power cut too";
    // The folder "missing" is not created on demand: the write fails with ENOENT and the listing
    // below stays as it was.
    EXPECT_FALSE(ReplaceFileContent(Path("missing/f"), "x"));
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(Names(), std::vector<std::string>{"f"}) << "nothing but the file itself";
}

// Whatever step fails, the target keeps its old content and nothing is left beside it.
TEST_F(DurableFile, AWriteThatFailsLeavesTheOldFileAndNothingBesideIt)
{
    using Write = std::function<bool(const std::string& target)>;
    // The write done in separate steps: CreateTemporaryBeside returns an open descriptor and fills
    // in the temporary's name, and the file is closed before CommitTemporary puts it in the
    // target's place.
    const Write commit = [](const std::string& target)
    {
        std::string temporary;
        const int fd = CreateTemporaryBeside(target, temporary);
        const bool written = fd >= 0 && write(fd, "new", 3) == 3;
        close(fd);
        return written && CommitTemporary(temporary, target);
    };
    const Write replace = [](const std::string& target)
    { return ReplaceFileContent(target, "new"); };
    // Four runs: each way of writing meets a failed flush (EIO) and a failed rename (EISDIR).
    for (const auto& [how, run] :
         std::vector<std::pair<const char*, Write>>{{"commit", commit}, {"replace", replace}})
        for (const int error : {EIO, EISDIR})
        {
            SCOPED_TRACE(std::string(how) +
                         (error == EIO ? ": the flush fails" : ": the rename fails"));
            // The previous round leaves either a file or a non-empty folder under this name;
            // remove_all clears both.
            stdfs::remove_all(Path("target"));
            const std::string target = Path("target");
            testsupport::SyncRecorder flushes;
            if (error == EIO)
            {
                Put("target", "old");
                flushes.FailFilesWith(EIO);
            }
            else
                stdfs::create_directories(Path("target/inside")); // a folder: no rename over it
            EXPECT_FALSE(run(target));
            // Cleaning up the temporary file must not overwrite the error of the step that failed,
            // or the caller would be told the wrong reason.
            EXPECT_EQ(errno, error);
            EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(error));
            if (error == EIO)
            {
                EXPECT_EQ(testsupport::ReadFile(target), "old");
                EXPECT_EQ(Names(), std::vector<std::string>{"target"});
            }
            else
                EXPECT_EQ(Names(), (std::vector<std::string>{"target", "target/inside"}));
        }
}

// A process killed in the middle of a write (here by its file size limit) leaves the
// old file whole; what it wrote lies under its temporary name until the sweep.
TEST_F(DurableFile, AWriterKilledMidwayLeavesTheOldFileAndASweepableLeftover)
{
    Put("target", "old content");
    // The writer has to be a process of its own, because it dies by a signal and its pid must
    // appear in the leftover's name.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // 4096 bytes is far less than the 1 MiB written below (1 << 20), so the kernel raises
        // SIGXFSZ partway through the data.
        const rlimit limit{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The default action kills the process. With the signal ignored, which a child can
        // inherit, write would fail with EFBIG and the cleanup would run.
        signal(SIGXFSZ, SIG_DFL);
        ReplaceFileContent(Path("target"), std::string(1 << 20, 'x'));
        // Reached only if the signal did not come, which the parent sees as a normal exit. _exit
        // also keeps the child from running the fixture's destructors on the shared folder.
        _exit(0);
    }
    int status = 0;
    // Besides collecting the status, this reaps the child; until then its pid would still belong
    // to a zombie process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was killed during the write";
    EXPECT_EQ(testsupport::ReadFile(Path("target")), "old content");
    const std::string leftover = TemporaryOf("target", child);
    std::vector<std::string> names = Names();
    // "target" is a prefix of the leftover's name and so sorts first, which makes names[1] the
    // leftover.
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(TemporaryWriter(names[1]), child) << names[1];
    EXPECT_FALSE(IsLiveTemporary(names[1]));
    EXPECT_EQ(RemoveDeadTemporaries(m_root), std::vector<std::string>{Path(names[1])});
    EXPECT_EQ(Names(), std::vector<std::string>{"target"});
}

TEST_F(DurableFile, TheSweepTakesOnlyDeadWritersFilesAndGoesBelowOnlyWhenAsked)
{
    const pid_t dead = testsupport::EndedProcess();
    stdfs::create_directories(Path("sub"));
    // Two names are proper leftovers of a dead process, one of them in "sub". One belongs to this
    // running process, and the rest do not follow the pattern: a number "1-2", no pid at all, a
    // number "5x", and no marker.
    for (const std::string& name :
         {TemporaryOf(".DOC.pdf", dead), TemporaryOf("P.prj", getpid()),
          TemporaryOf("sub/.B.pdf", dead), TemporaryOf("x", dead, "1-2"),
          std::string("x.tmp-notes"), TemporaryOf("x", dead, "") + "5x", std::string("plain.pdf")})
        Put(name, "data");
    // A folder and a link may carry a dead writer's name too; the sweep must leave both, as it
    // takes plain files only.
    stdfs::create_directories(Path(TemporaryOf("folder", dead)));
    stdfs::create_symlink("plain.pdf", Path(TemporaryOf("link", dead)));

    const std::vector<std::string> kept = {TemporaryOf("P.prj", getpid()),
                                           TemporaryOf("folder", dead),
                                           TemporaryOf("link", dead),
                                           "plain.pdf",
                                           "sub",
                                           TemporaryOf("x", dead, "1-2"),
                                           TemporaryOf("x", dead, "") + "5x",
                                           "x.tmp-notes"};
    // The first sweep stays in the top folder, so the leftover in "sub" is still expected. The
    // list is sorted again because Names() sorts its result.
    std::vector<std::string> expected = kept;
    expected.push_back(TemporaryOf("sub/.B.pdf", dead));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RemoveDeadTemporaries(m_root),
              std::vector<std::string>{Path(TemporaryOf(".DOC.pdf", dead))});
    EXPECT_EQ(Names(), expected);

    // With the flag set the sweep goes into "sub"; the top folder's leftover is already gone, so
    // just one path is returned.
    EXPECT_EQ(RemoveDeadTemporaries(m_root, true),
              std::vector<std::string>{Path(TemporaryOf("sub/.B.pdf", dead))});
    expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);

    // One stem's sweep leaves the others' leftovers.
    Put(TemporaryOf("a.iso", dead), "a");
    Put(TemporaryOf("b.iso", dead), "b");
    // Takes the target's path, not a folder, and removes the temporaries made for that target.
    RemoveLeftoverTemporaries(Path("a.iso"));
    EXPECT_FALSE(stdfs::exists(Path(TemporaryOf("a.iso", dead))));
    EXPECT_TRUE(stdfs::exists(Path(TemporaryOf("b.iso", dead))));
}

TEST_F(DurableFile, TemporaryNamesNameTheirWriter)
{
    std::string temporary;
    const int fd = CreateTemporaryBeside(Path(".DOC.pdf"), temporary);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(temporary.starts_with(Path(".DOC.pdf.tmp-")));
    EXPECT_EQ(TemporaryWriter(temporary), getpid());
    // The writer is this very process, so the name counts as live. IsLiveTemporary gets the bare
    // name here, while TemporaryWriter above read the pid from a whole path.
    EXPECT_TRUE(IsLiveTemporary(temporary.substr(temporary.rfind('/') + 1)));
    // In order: no marker, no pid, no number after the pid, an empty pid, pid zero, one part too
    // many, a number that is not digits, and a pid too large for its type.
    for (const char* name : {"DOC.pdf", "a.tmp-", "a.tmp-12", "a.tmp--3", "a.tmp-0-3",
                             "a.tmp-1-2-3", "a.tmp-12-x", "a.tmp-99999999999999999999-1"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(TemporaryWriter(name), std::nullopt);
        EXPECT_FALSE(IsLiveTemporary(name));
    }
}

// Both ways of moving without replacing: the system's, and the one for file systems
// that lack it.
TEST_F(DurableFile, AMoveWithoutReplacingNeverReplaces)
{
    // Both functions must keep the same contract, including errno, so that a caller need not know
    // which one did the move.
    for (const auto& [how, move] : std::vector<
             std::pair<const char*, std::function<bool(const std::string&, const std::string&)>>>{
             {"rename", MoveWithoutReplacing}, {"link", MoveByLink}})
    {
        SCOPED_TRACE(how);
        stdfs::remove_all(Path("a"));
        stdfs::remove_all(Path("b"));
        stdfs::remove_all(Path("c"));
        Put("a", "first");
        Put("b", "second");
        EXPECT_FALSE(move(Path("a"), Path("b")));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(testsupport::ReadFile(Path("a")), "first");
        EXPECT_EQ(testsupport::ReadFile(Path("b")), "second");
        ASSERT_TRUE(move(Path("a"), Path("c")));
        EXPECT_FALSE(stdfs::exists(Path("a")));
        EXPECT_EQ(testsupport::ReadFile(Path("c")), "first");
        EXPECT_FALSE(move(Path("missing"), Path("d")));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(stdfs::exists(Path("d")));
    }
    // Starts after the loop, whose last round left "c" in place for the move below.
    testsupport::SyncRecorder flushes;
    stdfs::create_directories(Path("into"));
    ASSERT_TRUE(MoveWithoutReplacing(Path("c"), Path("into/c")));
    // A move changes two folders: one gains the name and the other loses it. Both have to be
    // flushed for the move to last.
    EXPECT_TRUE(flushes.Flushed(Path("into")));
    EXPECT_TRUE(flushes.Flushed(m_root));
}

} // namespace
