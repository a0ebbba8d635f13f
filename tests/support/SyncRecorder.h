// Sees every fsync of the test program: which files and folders were flushed, what
// lay on the disk at that moment, and a flush that fails as a failing disk would.
// Link ledgerly_test_syncrecorder; it takes the place of the C library's fsync for the
// whole program (the flush itself is still done, by the system call).
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace testsupport
{

// Records while it lives; one at a time.
class SyncRecorder
{
public:
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    // True when the file or folder that `path` names now was flushed.
    bool Flushed(const std::string& path) const;

    // Every later flush of a regular file fails with `error` (folders still flush).
    void FailFilesWith(int error) { m_error = error; }

    // Called at each flush, before it is done, with the flushed file's descriptor.
    void OnFlush(std::function<void(int fd)> look) { m_look = std::move(look); }

    // For the fsync that stands in for the C library's.
    int Flush(int fd);

private:
    mutable std::mutex m_mutex;
    std::set<std::pair<unsigned long, unsigned long>> m_flushed; // device, inode
    std::function<void(int)> m_look;
    int m_error = 0;
};

} // namespace testsupport
