/*
 * Runs CFolderRemover on real trees in temporary folders and compares its return value, error
 * code, error text and skip flag with what is left on disk. Questions about read-only files are
 * answered from a ScriptedMessageBoxes list, which also records what was asked. Checks that depend
 * on permission bits go through RunUnprivileged, because root is not held back by them. The mount
 * check works in a forked child, so that its namespace change does not reach the test program.
 * Several tests rely on entries being visited in name order.
 */
#include "project/FolderRemover.h"

#include "TestFolder.h"
#include "project/FExeption.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace
{

// The question has three answers, and ReadOnlyQuestion has a row for each of them.
constexpr UINT kQuestionType = MB_ICONQUESTION | MB_YESNOCANCEL;

// root/
//   a/  b/  aa.txt  ro.txt (read-only)  z.txt
//       x.txt
//   c/  file
//   .hidden
//   top.txt
void MakeTreeWithReadOnlyFile(const std::string& root)
{
    MakeFolder(root);
    MakeFolder(root + "/a");
    MakeFolder(root + "/a/b");
    MakeFolder(root + "/c");
    WriteFile(root + "/a/b/aa.txt", "aa");
    WriteFile(root + "/a/b/ro.txt", "ro");
    // The mode is set after the content, since an ordinary user could not open a 0444 file for
    // writing. A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(chmod((root + "/a/b/ro.txt").c_str(), 0444), 0);
    WriteFile(root + "/a/b/z.txt", "z");
    WriteFile(root + "/a/x.txt", "x");
    WriteFile(root + "/c/file", "c");
    WriteFile(root + "/.hidden", "h");
    WriteFile(root + "/top.txt", "t");
}

TEST(CFExeption, CarriesTheCodeAndTheSystemText)
{
    // Code 0 is included because its system text differs from the "No error" of a fresh remover;
    // the Cancel row further down depends on that difference.
    for (const DWORD code : {DWORD{0}, DWORD{ENOENT}, DWORD{EACCES}})
    {
        SCOPED_TRACE(code);
        // Made with new because the remover throws this type by pointer and the catcher deletes
        // it.
        auto* e = new CFExeption(code);
        EXPECT_EQ(e->m_dwError, code);
        EXPECT_EQ(e->m_strMessage, std::strerror(static_cast<int>(code)));
        delete e;
    }
}

TEST(CFolderRemover, StartsWithoutError)
{
    const CFolderRemover remover;
    // This text is the remover's own and not strerror(0), so a test can tell an untouched remover
    // from one that took over an exception with code 0.
    EXPECT_EQ(remover.m_strError, "No error");
    EXPECT_EQ(remover.m_dwError, 0u);
    EXPECT_TRUE(remover.m_bAskReadOnly);
    EXPECT_FALSE(remover.m_bSkipped);
}

TEST(CFolderRemover, EnsureTrailingSlashAddsOneSeparator)
{
    // An empty path becomes "/", the root folder, so a caller has to rule out an empty path before
    // it adds the separator.
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"}, {"a", "a/"}, {"a/", "a/"}, {"/", "/"}, {"/x/y", "/x/y/"}};
    for (const auto& [in, out] : cases)
    {
        std::string path = in;
        CFolderRemover::EnsureTrailingSlash(path);
        EXPECT_EQ(path, out) << in;
    }
}

TEST(CFolderRemover, ClassifiesPathsWithoutFollowingLinks)
{
    TempFolder temp;
    MakeFolder(temp / "folder");
    WriteFile(temp / "file", "");
    // The link points at an existing folder: a check that followed it would answer 2, while the
    // link itself has to give 1.
    ASSERT_EQ(symlink((temp / "folder").c_str(), (temp / "link").c_str()), 0);
    // The results are 0 for nothing there, 1 for a file or a link, 2 for a real folder and -1 when
    // the path cannot be examined. A name of 300 characters is over the usual limit of 255 bytes,
    // so the system reports an error other than "not found".
    const struct
    {
        std::string path;
        int expected;
    } cases[] = {
        {temp / "missing", 0},
        {temp / "file/below", 0}, // "path not found"
        {temp / "folder", 2},
        {temp / "file", 1},
        {temp / "link", 1},
        {temp / std::string(300, 'n'), -1}, // the name is too long to be examined
    };
    CFolderRemover remover;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(remover.ClassifyPath(c.path), c.expected);
    }
}

TEST(CFolderRemover, RemovesACleanTreeWithHiddenEntries)
{
    TempFolder temp;
    const std::string root = temp / "project";
    MakeFolder(root);
    MakeFolder(root + "/sub");
    // Hidden entries sit at two levels. If the walk passed over them, their folders would not be
    // empty and could not be removed.
    MakeFolder(root + "/sub/.deeper");
    MakeFolder(root + "/empty");
    WriteFile(root + "/sub/.deeper/.dot", "x");
    WriteFile(root + "/doc.pdf", "%PDF");
    // No answers are given, since a tree of writable files must not raise a question.
    ScriptedMessageBoxes boxes;

    CFolderRemover remover;
    EXPECT_TRUE(remover.Remove(root));
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(remover.m_strError, "No error");
    EXPECT_EQ(remover.m_dwError, 0u);
    EXPECT_FALSE(remover.m_bSkipped);
    EXPECT_TRUE(boxes.Asked().empty());
    // A trailing separator names the same folder.
    MakeFolder(root);
    // A fresh remover, so the result does not lean on the state of the run before.
    EXPECT_TRUE(CFolderRemover().Remove(root + "/"));
    EXPECT_FALSE(Exists(root));
}

// One answer to the question and its outcome: `result` is what Remove returns, `code` and `error`
// are the remover's fields afterwards. In `remaining` the empty string stands for the root folder
// itself.
struct ReadOnlyCase
{
    const char* label;
    int answer;
    bool result;
    DWORD code;
    const char* error;
    std::vector<const char*> remaining; // relative to the root; everything else is gone
};

class ReadOnlyQuestion : public ::testing::TestWithParam<ReadOnlyCase>
{
};

TEST_P(ReadOnlyQuestion, LeavesExactlyWhatTheAnswerSays)
{
    const ReadOnlyCase& c = GetParam();
    TempFolder temp;
    const std::string root = temp / "project";
    MakeTreeWithReadOnlyFile(root);
    // The tree has a single read-only file, so one answer is enough.
    ScriptedMessageBoxes boxes({c.answer});

    CFolderRemover remover;
    EXPECT_EQ(remover.Remove(root), c.result);
    EXPECT_EQ(remover.m_dwError, c.code);
    EXPECT_EQ(remover.m_strError, c.error);
    // No and Cancel both count as a skip, although Remove returns true for both.
    EXPECT_EQ(remover.m_bSkipped, c.answer != IDYES);

    // ASSERT rather than EXPECT, because the next lines index the first request.
    ASSERT_EQ(boxes.Asked().size(), 1u);
    // The text is compared letter for letter and holds the file's name without its folder. A
    // change of wording in the remover has to be made in the other tests that quote it too.
    EXPECT_EQ(boxes.Asked()[0].text, "ro.txt is read olny. Do you want delete it?");
    EXPECT_EQ(boxes.Asked()[0].caption, "Warning");
    EXPECT_EQ(boxes.Asked()[0].type, kQuestionType);
    EXPECT_EQ(boxes.Asked()[0].owner, nullptr);

    // Lists all eleven entries of MakeTreeWithReadOnlyFile. An entry added there must be added
    // here, or nobody checks whether it stays.
    const char* all[] = {"",         "/a", "/a/b",    "/a/b/aa.txt", "/a/b/ro.txt", "/a/b/z.txt",
                         "/a/x.txt", "/c", "/c/file", "/.hidden",    "/top.txt"};
    for (const char* entry : all)
    {
        bool kept = false;
        for (const char* r : c.remaining)
            kept = kept || std::string(r) == entry;
        EXPECT_EQ(Exists(root + entry), kept) << "entry \"" << entry << "\"";
    }
}

// After No the walk goes on: ro.txt stays, and so do b, a and the root because they are not empty,
// while z.txt, x.txt, c and top.txt go. After Cancel the walk ends at ro.txt and what sorts after
// it stays. Remove still returns true with code 0 then, and the error text becomes that of code 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadOnlyQuestion,
    ::testing::Values(
        ReadOnlyCase{"Yes", IDYES, true, 0, "No error", {}},
        ReadOnlyCase{"No", IDNO, true, 0, "No error", {"", "/a", "/a/b", "/a/b/ro.txt"}},
        // Entries are visited sorted by name: only .hidden and aa.txt come before ro.txt.
        ReadOnlyCase{"Cancel",
                     IDCANCEL,
                     true,
                     0,
                     "Success",
                     {"", "/a", "/a/b", "/a/b/ro.txt", "/a/b/z.txt", "/a/x.txt", "/c", "/c/file",
                      "/top.txt"}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(CFolderRemover, AsksAboutEveryReadOnlyFileInTurn)
{
    TempFolder temp;
    const std::string root = temp / "project";
    MakeFolder(root);
    MakeFolder(root + "/one");
    MakeFolder(root + "/two");
    WriteFile(root + "/one/first.txt", "");
    WriteFile(root + "/two/second.txt", "");
    // Both modes lack the owner's write bit, which is what raises the question; the execute bit in
    // 0500 makes no difference.
    ASSERT_EQ(chmod((root + "/one/first.txt").c_str(), 0400), 0);
    ASSERT_EQ(chmod((root + "/two/second.txt").c_str(), 0500), 0);
    // "one" is visited before "two", so No goes to first.txt and Yes to second.txt.
    ScriptedMessageBoxes boxes({IDNO, IDYES});

    CFolderRemover remover;
    EXPECT_TRUE(remover.Remove(root));
    ASSERT_EQ(boxes.Asked().size(), 2u);
    EXPECT_EQ(boxes.Asked()[0].text, "first.txt is read olny. Do you want delete it?");
    EXPECT_EQ(boxes.Asked()[1].text, "second.txt is read olny. Do you want delete it?");
    EXPECT_TRUE(Exists(root + "/one/first.txt"));
    // The folder is empty once second.txt is deleted, so it goes as well, though the root has to
    // stay for first.txt.
    EXPECT_FALSE(Exists(root + "/two"));
    // The skip flag stays set although the last answer was Yes.
    EXPECT_TRUE(remover.m_bSkipped);
    EXPECT_EQ(remover.m_strError, "No error");
}

TEST(CFolderRemover, WithoutAskingMakesReadOnlyFilesWritableAndDeletesThem)
{
    TempFolder temp;
    const std::string root = temp / "project";
    MakeTreeWithReadOnlyFile(root);
    ScriptedMessageBoxes boxes;
    CFolderRemover remover;
    // Has to be set before Remove, which then handles ro.txt as though the answer were Yes.
    remover.m_bAskReadOnly = false;
    EXPECT_TRUE(remover.Remove(root));
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(boxes.Asked().empty());
}

TEST(CFolderRemover, RemovesAPlainFileAfterItsQuestion)
{
    TempFolder temp;
    const std::string file = temp / "single.txt";
    WriteFile(file, "x");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    {
        // The first script ends with this block, so the second removal starts with its own answer.
        ScriptedMessageBoxes boxes({IDNO});
        CFolderRemover remover;
        // A file kept at the user's wish is no failure: Remove returns true and the file is still
        // there.
        EXPECT_TRUE(remover.Remove(file));
        EXPECT_TRUE(Exists(file));
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].text, "single.txt is read olny. Do you want delete it?");
    }
    ScriptedMessageBoxes boxes({IDYES});
    CFolderRemover remover;
    EXPECT_TRUE(remover.Remove(file));
    EXPECT_FALSE(Exists(file));
}

TEST(CFolderRemover, AMissingPathFailsWithNotFound)
{
    TempFolder temp;
    CFolderRemover remover;
    EXPECT_FALSE(remover.Remove(temp / "nothing"));
    // The code is the plain errno value, and the text is strerror of the same number.
    EXPECT_EQ(remover.m_dwError, static_cast<DWORD>(ENOENT));
    EXPECT_EQ(remover.m_strError, std::strerror(ENOENT));
    // After a skip on the same remover the failure is silent.
    remover.m_bSkipped = true;
    // Remove does not clear m_bSkipped when it starts, so a flag left by an earlier call turns
    // this failure into true. Use a new remover where a failure must be seen.
    EXPECT_TRUE(remover.Remove(temp / "nothing"));
}

TEST(CFolderRemover, RemoveTreeThrowsTheErrorByPointer)
{
    TempFolder temp;
    CFolderRemover remover;
    try
    {
        // RemoveTree lets the exception out, whereas Remove turns the same error into false and
        // the two error fields. Whoever calls RemoveTree directly has to catch the pointer and
        // delete it.
        remover.RemoveTree(temp / "nothing");
        ADD_FAILURE() << "no exception";
    }
    catch (CFExeption* e)
    {
        EXPECT_EQ(e->m_dwError, static_cast<DWORD>(ENOENT));
        delete e;
    }
}

TEST(CFolderRemover, AFileThatCannotBeDeletedStopsTheRemoval)
{
    // Deleting needs write permission on the folder; root would not be stopped.
    RunUnprivileged(
        []
        {
            // Made inside the lambda, so the tree belongs to the user who then tries to remove it.
            TempFolder temp("project", TempFolder::Access::Everyone);
            const std::string root = temp / "project";
            MakeFolder(root);
            WriteFile(root + "/a.txt", "a");
            MakeFolder(root + "/locked");
            WriteFile(root + "/locked/kept.txt", "k");
            // Locked only after kept.txt is in place, since nothing can be added to a 0555 folder.
            // The visiting order is a.txt, locked, z.txt: the first is deleted, kept.txt fails
            // with EACCES, and the walk ends there.
            ASSERT_EQ(chmod((root + "/locked").c_str(), 0555), 0);
            WriteFile(root + "/z.txt", "z");

            CFolderRemover remover;
            EXPECT_FALSE(remover.Remove(root));
            EXPECT_EQ(remover.m_dwError, static_cast<DWORD>(EACCES));
            EXPECT_EQ(remover.m_strError, std::strerror(EACCES));
            EXPECT_FALSE(Exists(root + "/a.txt"));
            EXPECT_TRUE(Exists(root + "/locked/kept.txt"));
            // Entries after the failing one are not attempted.
            EXPECT_TRUE(Exists(root + "/z.txt"));
        });
}

void CheckLinksLeaveTheirTargets()
{
    TempFolder temp("project", TempFolder::Access::Everyone);
    // Lies beside the project, not in it, so a changed file here means that a link was followed.
    const std::string outside = temp / "outside";
    MakeFolder(outside);
    MakeFolder(outside + "/inner");
    WriteFile(outside + "/precious.txt", "keep me");
    WriteFile(outside + "/inner/deep.txt", "keep me too");
    // The target is read-only, so a check made through file-link would raise a question or change
    // this mode.
    ASSERT_EQ(chmod((outside + "/precious.txt").c_str(), 0444), 0);

    const std::string root = temp / "project";
    MakeFolder(root);
    MakeFolder(root + "/sub");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/sub/folder-link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious.txt").c_str(), (root + "/file-link").c_str()), 0);
    // Nothing exists behind this link. Following it would report "not found", so the entry has to
    // be examined as a link.
    ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
    ScriptedMessageBoxes boxes;

    CFolderRemover remover;
    EXPECT_TRUE(remover.Remove(root));
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(boxes.Asked().empty()) << "a link is not a read-only file";
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), "keep me");
    EXPECT_EQ(ReadFile(outside + "/inner/deep.txt"), "keep me too");
    struct stat info
    {
    };
    // Deleting through a link is not the only harm: making the target writable first would show
    // here as a changed mode.
    ASSERT_EQ(stat((outside + "/precious.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u) << "the target's permissions are untouched";

    // The path given may itself be a link: the link goes, the folder it names stays.
    ASSERT_EQ(symlink(outside.c_str(), (temp / "top-link").c_str()), 0);
    EXPECT_TRUE(CFolderRemover().Remove(temp / "top-link"));
    EXPECT_FALSE(Exists(temp / "top-link"));
    EXPECT_TRUE(Exists(outside + "/inner/deep.txt"));
}

TEST(CFolderRemover, LinksAreRemovedAndTheirTargetsLeftAlone)
{
    CheckLinksLeaveTheirTargets();
}

TEST(CFolderRemover, LinksAreRemovedAndTheirTargetsLeftAloneUnprivileged)
{
    // Repeated without privileges, because root passes permission checks that would stop an
    // ordinary user.
    RunUnprivileged(CheckLinksLeaveTheirTargets);
}

TEST(CFolderRemover, AFolderSwappedForALinkDuringTheWalkCannotRedirectIt)
{
    TempFolder temp;
    const std::string outside = temp / "outside";
    MakeFolder(outside);
    WriteFile(outside + "/z.txt", "not part of the project");
    const std::string root = temp / "project";
    MakeFolder(root);
    MakeFolder(root + "/a");
    // Sorts before z.txt, so z.txt is still to be deleted when the question comes.
    WriteFile(root + "/a/ro.txt", "asked about first");
    ASSERT_EQ(chmod((root + "/a/ro.txt").c_str(), 0444), 0);
    WriteFile(root + "/a/z.txt", "z");

    // While the walk is inside "a" (asking about ro.txt), "a" moves away and a link to
    // the outside folder takes its name. A walk by path names would go on to delete
    // outside/z.txt through the link.
    int asked = 0;
    // The hook runs in the middle of Remove, which puts the swap at a fixed point of the walk and
    // needs no second thread or timing.
    const auto previous = ui::SetMessageBoxHook(
        [&](const ui::MessageBoxRequest&)
        {
            ++asked;
            EXPECT_EQ(rename((root + "/a").c_str(), (root + "/a-moved").c_str()), 0);
            EXPECT_EQ(symlink(outside.c_str(), (root + "/a").c_str()), 0);
            return IDYES;
        });
    CFolderRemover remover;
    // The result is left unchecked: the test is about which files are gone, not about how the
    // disturbed removal is reported.
    remover.Remove(root);
    // The lambda refers to locals of this test, so it must not stay installed after the test
    // returns.
    ui::SetMessageBoxHook(previous);

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(outside + "/z.txt"), "not part of the project");
    EXPECT_FALSE(Exists(root + "/a-moved/z.txt")) << "the walk went on in the real folder";
}

// Mounting needs a mount namespace of our own: root's, or a user namespace's.
bool EnterPrivateMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0)
    {
        // Read before the new user namespace is entered: inside it, until the maps are written,
        // the ids show up as the overflow id.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        // The order matters: the kernel accepts gid_map from an unprivileged process only after
        // setgroups is denied. Each temporary stream is closed at the end of its statement, so the
        // writes arrive one by one. For user 1000 the line is "0 1000 1", which makes that user
        // root inside the namespace.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Without private propagation, a mount made here could spread to the namespace the process
    // came from.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST(CFolderRemover, LeavesAnotherFileSystemMountedInsideTheTree)
{
    TempFolder temp;
    const std::string root = temp / "project";
    MakeFolder(root);
    MakeFolder(root + "/mounted");
    WriteFile(root + "/plain.txt", "p");

    // The child takes the namespace change upon itself; the parent, still outside it, waits and
    // later removes the temporary folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Exit code 77 tells the parent that mounting is not possible, which it turns into a
        // skipped test instead of a failure.
        if (!EnterPrivateMountNamespace() ||
            mount("tmpfs", (root + "/mounted").c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        WriteFile(root + "/mounted/other.txt", "on another file system");
        CFolderRemover remover;
        EXPECT_TRUE(remover.Remove(root));
        // No question is asked here, yet leaving the mounted folder sets the same flag as a No.
        EXPECT_TRUE(remover.m_bSkipped);
        EXPECT_EQ(ReadFile(root + "/mounted/other.txt"), "on another file system");
        EXPECT_FALSE(Exists(root + "/plain.txt"));
        // _exit runs no destructors, so the child does not remove the folder the parent still
        // owns, nor does it go on with the remaining tests. Failed expectations are known only in
        // the child and travel as exit code 1.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no file system can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the failures above";
}

} // namespace
