// What the file streams of one ISO track found wrong with their files while an image was
// written: a file that could not be opened or read, that came up short or grew, or that
// is no longer the file that was planned (replaced by another file, a link or a FIFO).
// libisofs fills a file it cannot read with zeros and carries on, so the write asks this
// record instead, and a burn whose record holds a fault fails and files nothing.
//
// Threads: any. Streams record on libisofs's writer thread (or a read-ahead thread);
// the burn reads on the session's thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace neroapi
{

class ReadFaults
{
public:
    // Keeps the first fault of a write; later ones are dropped (the first says enough).
    // `path` is the file's source path, `reason` what went wrong ("No such file or
    // directory", "it grew during the write", ...).
    void Record(const std::string& path, const std::string& reason);

    // True once a fault is recorded.
    bool Any() const { return m_any.load(std::memory_order_acquire); }

    // "File X changed or could not be read during the write: reason"; empty without a
    // fault.
    std::string Text() const;

    // Forgets the faults of an earlier write of the same track.
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_any{false};
    std::string m_text;
};

} // namespace neroapi
