/*
 * Checks the thin file-system layer whose functions and attribute constants have Windows names but
 * work on Linux files. Failures are read back through GetLastError as plain errno values. The
 * second half covers DirectoryHandle, which works on entries relative to an open folder and
 * refuses to step through links or onto another file system.
 */
#include "platform/fs/FileOps.h"

#include "TempFolder.h"
#include "platform/fs/DirectoryHandle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::fs;

namespace
{

class FileOps : public ::testing::Test
{
protected:
    testsupport::TempFolder m_temp{"ops"};
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    // The mode counts only when the file is created and is narrowed by the umask. The assertion
    // leaves just this helper, not the calling test.
    void Touch(const std::string& name, mode_t mode = 0644) const
    {
        const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT, mode);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    std::string m_root = m_temp.Path();
};

TEST_F(FileOps, StepsKeepTheSystemErrorCode)
{
    EXPECT_FALSE(DeleteFile(Path("missing")));
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(ErrorText(GetLastError()), std::strerror(ENOENT));
    EXPECT_EQ(ErrorText(0), std::strerror(0));

    ASSERT_TRUE(CreateDirectory(Path("made")));
    // An existing folder counts as a failure, so a caller can tell one it made itself from one it
    // found.
    EXPECT_FALSE(CreateDirectory(Path("made")));
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EEXIST));
    Touch("made/inside");
    // Removal is not recursive: the folder goes only after the file inside it has been deleted.
    EXPECT_FALSE(RemoveDirectory(Path("made")));
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOTEMPTY));
    EXPECT_TRUE(DeleteFile(Path("made/inside")));
    EXPECT_TRUE(RemoveDirectory(Path("made")));
}

TEST_F(FileOps, AttributesAndMakingAFileNormal)
{
    Touch("plain");
    Touch("locked", 0444);
    Touch(".dot");
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("folder", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("locked", Path("locked-link").c_str()), 0);

    // The attributes are derived: no write permission gives READONLY, a leading dot gives HIDDEN.
    // A link to a folder reads as NORMAL, so code that looks for DIRECTORY does not descend
    // through it.
    EXPECT_EQ(GetFileAttributes(Path("plain")), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(Path("locked")), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributes(Path(".dot")), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes(Path("folder")), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(Path("link")), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(Path("missing")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOENT));

    // chmod follows links, so a careless version would unlock the file behind this one. The call
    // has to fail and leave the target at 0444.
    EXPECT_FALSE(SetFileAttributesNormal(Path("locked-link")));
    EXPECT_EQ(GetFileAttributes(Path("locked")), FILE_ATTRIBUTE_READONLY) << "target unchanged";
    EXPECT_TRUE(SetFileAttributesNormal(Path("locked")));
    EXPECT_EQ(GetFileAttributes(Path("locked")), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileOps, DirectoryHandleNeverEntersLinks)
{
    ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
    Touch("real/b");
    Touch("real/a");
    ASSERT_EQ(symlink("real", Path("link").c_str()), 0);
    Touch("file");

    const DirectoryHandle root = DirectoryHandle::Open(m_root);
    ASSERT_TRUE(root.IsOpen());
    EXPECT_EQ(root.Classify("real"), DirectoryHandle::Kind::Folder);
    // The entry itself is classified, not what it points to: "link" leads to a folder and is still
    // Other.
    EXPECT_EQ(root.Classify("link"), DirectoryHandle::Kind::Other);
    EXPECT_EQ(root.Classify("missing"), DirectoryHandle::Kind::Missing);
    // Sorted by name, and without "." and "..".
    EXPECT_EQ(root.List(), (std::vector<std::string>{"file", "link", "real"}));

    const DirectoryHandle real = root.OpenChild("real");
    ASSERT_TRUE(real.IsOpen());
    EXPECT_EQ(real.List(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(root.OpenChild("link").IsOpen());
    // Linux reports a link met with O_NOFOLLOW | O_DIRECTORY as "not a directory".
    EXPECT_TRUE(GetLastError() == ENOTDIR || GetLastError() == ELOOP) << GetLastError();
    EXPECT_FALSE(root.OpenChild("file").IsOpen());
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOTDIR));

    EXPECT_TRUE(root.Unlink("link"));
    EXPECT_TRUE(real.Unlink("a"));
    // "b" is still inside, so this must fail; the same call succeeds once the folder is empty.
    EXPECT_FALSE(root.RemoveFolder("real"));
    EXPECT_TRUE(real.Unlink("b"));
    EXPECT_TRUE(root.RemoveFolder("real"));
}

TEST(DirectoryHandle, DoesNotCrossIntoAnotherFileSystem)
{
    const DirectoryHandle root = DirectoryHandle::Open("/");
    ASSERT_TRUE(root.IsOpen());
    struct stat rootInfo
    {
    };
    struct stat procInfo
    {
    };
    // The check needs /proc to be a separate mount. With equal device numbers there is no border
    // to refuse, so the test is skipped.
    if (stat("/", &rootInfo) != 0 || stat("/proc", &procInfo) != 0 ||
        rootInfo.st_dev == procInfo.st_dev)
        GTEST_SKIP() << "/proc is not a file system of its own here";
    EXPECT_FALSE(root.OpenChild("proc").IsOpen());
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EXDEV));
}

} // namespace
