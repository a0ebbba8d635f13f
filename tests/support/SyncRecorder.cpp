/*
 * Takes the place of the C library's fsync and passes each call to the living recorder, or
 * straight to the kernel when there is none. The recorder notes the files flushed with success,
 * which Flushed then looks up.
 */
#include "SyncRecorder.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

std::mutex g_activeMutex;
testsupport::SyncRecorder* g_active = nullptr;

} // namespace

// The program's fsync: recorded while a recorder lives.
extern "C" int fsync(int fd)
{
    {
        std::lock_guard lock(g_activeMutex);
        // Runs under the lock, so a recorder cannot end during a flush; `m_look` must not call
        // fsync itself.
        if (g_active != nullptr)
            return g_active->Flush(fd);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace testsupport
{

SyncRecorder::SyncRecorder()
{
    std::lock_guard lock(g_activeMutex);
    g_active = this;
}

SyncRecorder::~SyncRecorder()
{
    std::lock_guard lock(g_activeMutex);
    g_active = nullptr;
}

bool SyncRecorder::Flushed(const std::string& path) const
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    std::lock_guard lock(m_mutex);
    // Device and inode identify the file, so one renamed after its flush is still found.
    return m_flushed.count({info.st_dev, info.st_ino}) != 0;
}

int SyncRecorder::Flush(int fd)
{
    struct stat info
    {
    };
    const bool known = ::fstat(fd, &info) == 0;
    if (m_look)
        m_look(fd);
    // Folders are still flushed when an error is set.
    if (known && S_ISREG(info.st_mode) && m_error != 0)
    {
        errno = m_error;
        return -1;
    }
    const int result = static_cast<int>(::syscall(SYS_fsync, fd));
    if (result == 0 && known)
    {
        std::lock_guard lock(m_mutex);
        m_flushed.insert({info.st_dev, info.st_ino});
    }
    return result;
}

} // namespace testsupport
