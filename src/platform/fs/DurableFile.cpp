/*
 * Replaces and moves files so that a crash leaves a whole old or new file, and clears up
 * temporaries whose writers have died. New content goes to a temporary in the target's folder, is
 * flushed, renamed over the target, and then the folder is flushed so that the new name lasts too.
 * The temporary's name carries its writer's process id, which the sweeps read back through
 * TemporaryWriter to decide what may be deleted. Failures travel in errno until Fail copies them
 * to the thread's last error, so cleanup in between must preserve errno.
 */
#include "platform/fs/DurableFile.h"

#include "platform/fs/FileOps.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{

constexpr std::string_view kTemporaryMark = ".tmp-";

bool Fail()
{
    SetLastError(static_cast<std::uint32_t>(errno));
    return false;
}

// Fails with `error` after removing the temporary file, keeping `error` in errno.
bool FailAndRemove(const std::string& temporary, int error)
{
    unlink(temporary.c_str());
    errno = error;
    return Fail();
}

// write may take fewer bytes than offered or be interrupted by a signal, so the loop goes on from
// the count already written.
bool WriteAll(int fd, const std::string& content)
{
    std::size_t written = 0;
    while (written < content.size())
    {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDescriptor(int fd, bool folder)
{
    while (fsync(fd) != 0)
    {
        if (errno == EINTR)
            continue;
        // Some file systems cannot flush a folder; their entries are as safe as they get.
        return folder && errno == EINVAL;
    }
    return true;
}

// Opening read-only is enough, as fsync flushes the file's data whichever descriptor wrote it.
// errno is put back after close, which could overwrite the reason for a failed flush.
bool SyncPath(const std::string& path, bool folder)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
    if (fd < 0)
        return false;
    const bool synced = SyncDescriptor(fd, folder);
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// The renames without replacing that this file system refuses as unknown.
bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Signal 0 only tests for existence. Any error but ESRCH, such as EPERM for another user's
// process, counts as running, so a doubtful writer's file is kept.
bool IsRunning(pid_t process)
{
    return process == getpid() || kill(process, 0) == 0 || errno != ESRCH;
}

// Takes ownership of the descriptor `folder`: closedir releases it, or close when fdopendir fails.
// Subfolders are noted first and entered after the listing ends, each opened relative to this
// folder, which therefore stays open during the recursion.
void Sweep(int folder, const std::string& path, std::string_view prefix, bool below, dev_t device,
           std::vector<std::string>& removed)
{
    DIR* dir = fdopendir(folder);
    if (dir == nullptr)
    {
        close(folder);
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info
        {
        };
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            // Folders on another file system are not entered, so a sweep stays on the device it
            // started on.
            if (below && info.st_dev == device)
                subfolders.emplace_back(name);
            continue;
        }
        if (!S_ISREG(info.st_mode) || !name.starts_with(prefix))
            continue;
        const std::optional<pid_t> writer = TemporaryWriter(name);
        if (writer && !IsRunning(*writer) && unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            removed.push_back(path + "/" + std::string(name));
    }
    for (const std::string& name : subfolders)
    {
        // O_NOFOLLOW refuses a folder that was swapped for a link since it was listed.
        const int child =
            openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            Sweep(child, path + "/" + name, prefix, below, device, removed);
    }
    closedir(dir);
}

std::vector<std::string> SweepFolder(const std::string& folder, std::string_view prefix, bool below)
{
    std::vector<std::string> removed;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0)
        return removed;
    if (fstat(fd, &info) != 0)
    {
        close(fd);
        return removed;
    }
    Sweep(fd, folder, prefix, below, info.st_dev, removed);
    return removed;
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Examples: "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Returns an open descriptor that the caller must close, with its path in `temporary`. Being
// beside the stem keeps the file in the same folder, which the later rename needs because it
// cannot cross file systems. O_EXCL guarantees a new file; a name already taken is retried with
// another random number, up to 16 attempts, and other errors end the loop at once.
int CreateTemporaryBeside(const std::string& stem, std::string& temporary)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = stem + std::string(kTemporaryMark) + std::to_string(getpid()) + "-" +
                    std::to_string(random());
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
        {
            Fail();
            return -1;
        }
    }
    if (fd < 0)
        Fail();
    return fd;
}

bool SyncFile(const std::string& path)
{
    return SyncPath(path, false) || Fail();
}

bool SyncFolder(const std::string& folder)
{
    return SyncPath(folder, true) || Fail();
}

// The data is flushed before the rename, or a crash could leave the target's name on incomplete
// content. When only the folder flush fails, the result is false although the target has already
// been replaced.
bool CommitTemporary(const std::string& temporary, const std::string& target)
{
    if (!SyncPath(temporary, false) || rename(temporary.c_str(), target.c_str()) != 0)
        return FailAndRemove(temporary, errno);
    return SyncFolder(FolderOf(target));
}

// link fails when `to` exists, which gives the no-replace guarantee without renameat2. Both names
// exist for a moment; if the old one cannot be removed, the new one is taken away again.
bool MoveByLink(const std::string& from, const std::string& to)
{
    if (link(from.c_str(), to.c_str()) == 0)
    {
        if (unlink(from.c_str()) == 0)
            return true;
        const int error = errno;
        unlink(to.c_str());
        errno = error;
        return Fail();
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return Fail();
    // No hard links here: the name is taken by an empty file of ours, then replaced.
    const int reserved =
        open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (reserved < 0)
        return Fail();
    close(reserved);
    // This rename replaces the empty file just reserved; if it fails, that placeholder is removed.
    if (rename(from.c_str(), to.c_str()) != 0)
        return FailAndRemove(to, errno);
    return true;
}

bool MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    {
        if (!NoReplaceUnsupported(errno))
            return Fail();
        if (!MoveByLink(from, to))
            return false;
    }
    const std::string source = FolderOf(from);
    const std::string target = FolderOf(to);
    // The folder that gained the name is flushed first, so a crash between the two flushes does
    // not lose both names. One flush is enough when the folders are the same.
    return SyncFolder(target) && (source == target || SyncFolder(source));
}

bool ReplaceFileContent(const std::string& path, const std::string& content)
{
    // The file that is replaced decides who may replace it and what the new one looks
    // like: a read-only file stays as it is, as an open for writing would leave it, and
    // the new file keeps its mode (and its owner, where the system allows).
    struct stat old
    {
    };
    // lstat does not follow a link, so a link at `path` is itself replaced and its target's mode
    // is not taken over.
    const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // The mode bit is tested separately because root passes the access check even on a file with
    // mode 0444.
    if (replacing &&
        ((old.st_mode & S_IWUSR) == 0 || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
    {
        errno = EACCES;
        return Fail();
    }

    std::string temporary;
    const int fd = CreateTemporaryBeside(path, temporary);
    if (fd < 0)
        return false;
    if (replacing)
    {
        // Only root may give a file away; for others the owner is already right.
        if (old.st_uid != geteuid() || old.st_gid != getegid())
            (void)!fchown(fd, old.st_uid, old.st_gid);
        // After the owner: a change of owner clears the set-id bits.
        fchmod(fd, old.st_mode & 07777);
    }
    // The flush must succeed before the rename below. The errno of a failed write is saved because
    // close may change it.
    const bool written = WriteAll(fd, content) && SyncDescriptor(fd, false);
    const int error = errno;
    if (close(fd) != 0 && written)
        return FailAndRemove(temporary, errno);
    if (!written)
        return FailAndRemove(temporary, error);
    if (rename(temporary.c_str(), path.c_str()) != 0)
        return FailAndRemove(temporary, errno);
    return SyncFolder(FolderOf(path));
}

// Takes the last mark, so "a.tmp-1-2.tmp-34-56" gives 34. A number too large for pid_t is refused
// by from_chars, and 0 is refused because kill would take it as the caller's process group.
std::optional<pid_t> TemporaryWriter(std::string_view name)
{
    const auto mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos)
        return std::nullopt;
    // "<pid>-<number>", both in decimal, and nothing else.
    const std::string_view rest = name.substr(mark + kTemporaryMark.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string_view::npos ||
        rest.find('-', dash + 1) != std::string_view::npos)
        return std::nullopt;
    pid_t writer = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, writer);
    if (error != std::errc() || end != rest.data() + dash || writer <= 0)
        return std::nullopt;
    return writer;
}

bool IsLiveTemporary(std::string_view name)
{
    const std::optional<pid_t> writer = TemporaryWriter(name);
    return writer && IsRunning(*writer);
}

// The empty prefix matches every name, so TemporaryWriter and IsRunning alone decide what is
// deleted.
std::vector<std::string> RemoveDeadTemporaries(const std::string& folder, bool below)
{
    return SweepFolder(folder, {}, below);
}

// For the stem "/d/a.cfg" this sweeps "/d" for names starting with "a.cfg.tmp-", without entering
// subfolders. Temporaries of running processes stay.
void RemoveLeftoverTemporaries(const std::string& stem)
{
    SweepFolder(FolderOf(stem), NameOf(stem) + std::string(kTemporaryMark), false);
}

} // namespace platform::fs
