#include "platform/neroapi/internal/IsoLocalFileStream.h"

#include "platform/hash/Sha256.h"
#include "platform/neroapi/internal/ChecksumList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libisofs/libisofs.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace neroapi
{
namespace
{

// libisofs hides struct iso_stream from C++ (a member is named "class"); this is its
// layout.
struct StreamRecord
{
    IsoStreamIface* iface;
    int refcount;
    void* data;
};

// Our own file system id for get_id, so that our streams never compare equal to another
// kind of stream; two streams over one file (same device and inode) do, and libisofs
// then writes the data once.
constexpr unsigned int kFileSystemId = 0x4C444746; // "LDGF"
// The step of a read. Larger steps save no time (the data come from the page cache) but
// cost the burn's peak memory: three of them travel in the read-ahead.
constexpr std::size_t kChunk = 128u << 10;

// Reads a large file ahead on a thread of its own, so that libisofs's writer thread
// (which also computes the checksums) does not wait for the kernel's copies. A few
// chunk-sized slots travel between the two threads. With a digest to take, the reading
// thread also hashes each chunk it read, in the file's order. One reader serves the
// large files of a track one after the other: its thread and slots are made for the
// first and kept until the track goes, so a file costs neither a thread nor fresh pages.
class ReadAhead
{
public:
    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Starts reading `fd` from where it stands; false while another file is read (that
    // one's reader then reads on its own thread).
    bool Start(int fd, hash::Sha256* sha)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_busy)
                return false;
            if (!m_thread.joinable())
            {
                for (Slot& slot : m_slots)
                    slot.data.reset(new char[kChunk]);
                m_thread = std::thread([this] { Run(); });
            }
            for (Slot& slot : m_slots)
                slot.full = false;
            m_fd = fd;
            m_sha = sha;
            m_next = 0;
            m_consuming = -1;
            m_stop = false;
            m_busy = true;
            m_reading = true;
        }
        m_changed.notify_all();
        return true;
    }

    // Ends the read of the current file; afterwards the thread no longer touches its
    // descriptor or digest.
    void Stop()
    {
        std::unique_lock lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_reading; });
        m_busy = false;
    }

    // The next chunk: its bytes and size (0 at the end of the file, -1 on a read error,
    // whose errno `error` receives). Valid until the following call.
    std::pair<const char*, ssize_t> Next(int& error)
    {
        std::unique_lock lock(m_mutex);
        if (m_consuming >= 0)
        {
            m_slots[static_cast<std::size_t>(m_consuming)].full = false;
            m_next = (m_consuming + 1) % kSlots;
            m_consuming = -1;
            m_changed.notify_all();
        }
        Slot& slot = m_slots[static_cast<std::size_t>(m_next)];
        m_changed.wait(lock, [&] { return slot.full; });
        m_consuming = m_next;
        error = slot.error;
        return {slot.data.get(), slot.size};
    }

private:
    static constexpr int kSlots = 3;
    struct Slot
    {
        std::unique_ptr<char[]> data; // not cleared: every byte handed out was read
        ssize_t size = 0;
        int error = 0;
        bool full = false;
    };

    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [&] { return m_quit || m_reading; });
            if (m_quit)
                return;
            Fill(lock);
            m_reading = false;
            m_changed.notify_all();
        }
    }

    // Reads the current file to its end (or an error, or Stop) into the free slots.
    void Fill(std::unique_lock<std::mutex>& lock)
    {
        for (int index = 0;; index = (index + 1) % kSlots)
        {
            Slot& slot = m_slots[static_cast<std::size_t>(index)];
            m_changed.wait(lock, [&] { return m_quit || m_stop || !slot.full; });
            if (m_quit || m_stop)
                return;
            lock.unlock();
            ssize_t filled = 0;
            int error = 0;
            while (filled < static_cast<ssize_t>(kChunk))
            {
                const ssize_t got = ::read(m_fd, slot.data.get() + filled,
                                           kChunk - static_cast<std::size_t>(filled));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                {
                    error = errno;
                    filled = -1;
                    break;
                }
                if (got == 0)
                    break;
                filled += got;
            }
            if (m_sha && filled > 0)
                m_sha->Update(slot.data.get(), static_cast<std::size_t>(filled));
            lock.lock();
            slot.size = filled;
            slot.error = error;
            slot.full = true;
            m_changed.notify_all();
            if (filled < static_cast<ssize_t>(kChunk))
                return; // the end of the file, or an error: the consumer sees it
        }
    }

    std::array<Slot, kSlots> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_fd = -1;
    hash::Sha256* m_sha = nullptr;
    int m_next = 0;
    int m_consuming = -1;
    bool m_stop = false;
    bool m_busy = false;    // a file is being read (between Start and Stop)
    bool m_reading = false; // the thread works on it
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace

// What the streams of one track share while its image is written: the read-ahead of
// large files and the buffers of the others, kept from file to file.
class IsoFileReading
{
public:
    ReadAhead readAhead;

    std::unique_ptr<char[]> TakeBuffer()
    {
        std::lock_guard lock(m_mutex);
        if (m_buffers.empty())
            return std::unique_ptr<char[]>(new char[kChunk]);
        std::unique_ptr<char[]> buffer = std::move(m_buffers.back());
        m_buffers.pop_back();
        return buffer;
    }

    void GiveBuffer(std::unique_ptr<char[]> buffer)
    {
        std::lock_guard lock(m_mutex);
        m_buffers.push_back(std::move(buffer));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<char[]>> m_buffers;
};

namespace
{

// Files smaller than this are read on libisofs's thread: handing a small file over to
// another thread would cost more than it saves.
constexpr off_t kReadAheadFrom = 4 << 20;

struct LocalFile;

} // namespace

// A file the prefetch reads ahead, and once it is read, its data or why they could not
// be read.
struct PrefetchSlot
{
    enum State
    {
        kWaiting, // not yet taken by a worker
        kReading, // a worker reads it
        kReady,   // read (or failed); the consumer may take it
        kDirect,  // the consumer came first and reads the file itself
        kTaken,   // the consumer has it
    };
    // One of these for every small file of the tree: kept small.
    LocalFile* file = nullptr;
    IsoFilePrefetch* owner = nullptr;
    std::unique_ptr<char[]> data;
    // Why the file is not the one planned, with libisofs's code for it; null when it is.
    std::unique_ptr<std::pair<int, std::string>> fault;
    std::uint32_t size = 0; // bytes read
    std::atomic<std::uint8_t> state{kWaiting};
    std::uint8_t sizeClass = 0; // the class of its buffer (see IsoFilePrefetch)
    // The data's digest went into the file's checksum slot (which a file read ahead
    // shares with no other file); it counts once the writer has taken them.
    bool digested = false;
};

// Reads the small files of an image ahead, in the order libisofs's writer opens them, on
// a few threads of its own: for tens of thousands of files the writer would otherwise
// spend most of its time in system calls (open, fstat, read, close) one file after the
// other. The files read and not yet taken by the writer hold at most kWindowBytes; their
// buffers come in size classes and pass from file to file.
class IsoFilePrefetch
{
public:
    IsoFilePrefetch(std::vector<IsoStream*> streams);
    IsoFilePrefetch(const IsoFilePrefetch&) = delete;
    IsoFilePrefetch& operator=(const IsoFilePrefetch&) = delete;
    ~IsoFilePrefetch();

    // On the writer's thread. True when the slot's file has been read by a worker (after
    // waiting for a worker that is reading it); false when the caller reads it itself.
    bool Take(PrefetchSlot& slot);
    // Gives a taken slot's buffer back.
    void Done(PrefetchSlot& slot);

    // At most this many bytes of files are held.
    static constexpr std::size_t kWindowBytes = 4u << 20;

private:
    static constexpr std::size_t kSmallestBuffer = 4096;
    static constexpr unsigned int kThreads = 4;
    static constexpr std::size_t kBatch = 16;

    static std::size_t ClassOf(std::size_t bytes)
    {
        std::size_t sizeClass = 0;
        while ((kSmallestBuffer << sizeClass) < bytes)
            ++sizeClass;
        return sizeClass;
    }
    void Work();

    std::vector<IsoStream*> m_streams; // a reference to each
    std::unique_ptr<PrefetchSlot[]> m_slots;
    std::size_t m_count = 0;
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::size_t m_next = 0;     // the next slot for a worker
    std::size_t m_held = 0;     // bytes of buffers taken by workers and not yet given back
    unsigned int m_waiting = 0; // workers waiting for room
    bool m_quit = false;
    std::vector<std::vector<std::unique_ptr<char[]>>> m_free; // buffers by size class
    std::vector<std::thread> m_workers;
};

namespace
{

// The state of a file while libisofs reads it: it exists only between Open and Close.
struct OpenFile
{
    explicit OpenFile(std::shared_ptr<IsoFileReading> shared) : reading(std::move(shared)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        StopReading(); // before the descriptor goes
        if (prefetched)
            prefetched->owner->Done(*prefetched);
        if (buffer)
            reading->GiveBuffer(std::move(buffer));
        if (fd >= 0)
            ::close(fd);
    }

    void StopReading()
    {
        if (readAhead)
            readAhead->Stop();
        readAhead = nullptr;
        ownReadAhead.reset();
    }

    std::shared_ptr<IsoFileReading> reading;
    int fd = -1;
    // The data a worker of the prefetch read (then there is no descriptor).
    PrefetchSlot* prefetched = nullptr;
    struct timespec openedMtime
    {
    };
    off_t fromFile = 0; // bytes read from the descriptor since it was opened
    // The buffer of a file read on libisofs's thread (from the track's pool): up to a
    // chunk of it is used, as much as the file needs.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    // The digest of the bytes read so far, when the file's digest is taken.
    std::unique_ptr<hash::Sha256> sha;
    // The track's read-ahead, or this file's own while the track's serves another file.
    ReadAhead* readAhead = nullptr;
    std::unique_ptr<ReadAhead> ownReadAhead;
    const char* chunk = nullptr; // the chunk being consumed
    std::size_t filled = 0;
    std::size_t position = 0;
    bool ended = false;
};

// One per file of the tree, for the whole life of the track: only what the plan says
// about the file, so that a tree of 50,000 files stays small. It lives in one block
// with libisofs's stream record and the path's characters (see Create).
struct LocalFile
{
    LocalFile() = default;
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    ~LocalFile() { open.reset(); }

    const char* path = nullptr; // the characters after the block's LocalFile
    off_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec mtime
    {
    };
    // Where a prefetch of the image being written reads the file ahead, if it does.
    PrefetchSlot* prefetch = nullptr;
    std::shared_ptr<ReadFaults> faults;
    std::shared_ptr<IsoFileReading> reading;
    ChecksumSlot* digest = nullptr; // where the file's SHA-256 goes, when it is taken
    std::unique_ptr<OpenFile> open; // while libisofs reads the file
};

// The one allocation of a stream: libisofs's record, our file, then the path.
constexpr std::size_t kFileOffset =
    (sizeof(StreamRecord) + alignof(LocalFile) - 1) / alignof(LocalFile) * alignof(LocalFile);

LocalFile& FileOf(IsoStream* stream)
{
    return *static_cast<LocalFile*>(reinterpret_cast<StreamRecord*>(stream)->data);
}

int Fault(LocalFile& file, const std::string& reason, int code = static_cast<int>(ISO_FILE_ERROR))
{
    file.faults->Record(file.path, reason);
    return code;
}

// Why the entry `info` is not the planned file; empty when it is.
std::string Mismatch(const LocalFile& file, const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return "it was replaced by a symbolic link";
    if (S_ISFIFO(info.st_mode))
        return "it was replaced by a FIFO";
    if (!S_ISREG(info.st_mode))
        return "it was replaced by something that is not a regular file";
    if (info.st_dev != file.device || info.st_ino != file.inode)
        return "it was replaced by another file";
    if (info.st_size != file.size)
        return "its size changed from " + std::to_string(file.size) + " to " +
               std::to_string(info.st_size) + " bytes";
    return {};
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What is wrong with a file that was opened: libisofs's code for it and the reason; an
// empty reason when nothing is.
struct Trouble
{
    int code = ISO_SUCCESS;
    std::string reason;
};

Trouble Failed(std::string reason, int code = static_cast<int>(ISO_FILE_ERROR))
{
    return {code, std::move(reason)};
}

// Opens the planned file by its path, without following a link, without waiting for a
// writer and without taking it as a terminal, and tells by the descriptor that it is
// the planned file (device and inode), of the planned size and time: a FIFO or a device
// swapped in is opened but never read. `fd` is left open in any case.
Trouble OpenPlanned(const LocalFile& file, int& fd, struct stat& info)
{
    fd = ::open(file.path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        const int error = errno;
        return Failed(error == ELOOP ? "it was replaced by a symbolic link"
                                     : std::string(std::strerror(error)),
                      error == EACCES ? static_cast<int>(ISO_FILE_ACCESS_DENIED)
                                      : static_cast<int>(ISO_FILE_ERROR));
    }
    if (::fstat(fd, &info) != 0)
        return Failed(std::strerror(errno));
    if (std::string mismatch = Mismatch(file, info); !mismatch.empty())
        return Failed(std::move(mismatch));
    // Of the same size, or Mismatch would have said so, but no longer what was planned.
    if (!SameTime(info.st_mtim, file.mtime))
        return Failed("it was modified after the write was planned");
    return {};
}

// The reason a read that gave `got` bytes in all of a file of `planned` bytes cannot be
// used; empty when it can.
std::string ShortOrLong(off_t got, off_t planned)
{
    if (got > planned)
        return "its size changed: it grew past the planned " + std::to_string(planned) + " bytes";
    if (got < planned)
        return "it became shorter during the write (" + std::to_string(got) + " of " +
               std::to_string(planned) + " bytes could be read)";
    return {};
}

// A worker's read of one small file: opened and checked, read whole (one byte more than
// planned, so that a file that grew shows), checked again by its descriptor (a write
// during the read changes its time) and closed. Nothing of it is handed out unless all of
// that holds.
void ReadWhole(PrefetchSlot& slot)
{
    const LocalFile& file = *slot.file;
    int fd = -1;
    struct stat info
    {
    };
    Trouble trouble = OpenPlanned(file, fd, info);
    std::size_t filled = 0;
    const std::size_t capacity = static_cast<std::size_t>(file.size) + 1;
    while (trouble.reason.empty() && filled < capacity)
    {
        const ssize_t got = ::read(fd, slot.data.get() + filled, capacity - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            trouble = Failed(std::strerror(errno), static_cast<int>(ISO_FILE_READ_ERROR));
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
        // A short read that gave the planned size is the end of a regular file; one that
        // grew since would fill the extra byte.
        if (static_cast<off_t>(filled) == file.size)
            break;
    }
    if (trouble.reason.empty())
    {
        trouble.reason = ShortOrLong(static_cast<off_t>(filled), file.size);
        if (!trouble.reason.empty())
            trouble.code = static_cast<int>(ISO_FILE_READ_ERROR);
    }
    struct stat after
    {
    };
    if (trouble.reason.empty() && ::fstat(fd, &after) == 0)
    {
        if (after.st_size != file.size)
            trouble = Failed("its size changed from " + std::to_string(file.size) + " to " +
                             std::to_string(after.st_size) + " bytes");
        else if (!SameTime(after.st_mtim, info.st_mtim))
            trouble = Failed("it was modified while it was read");
    }
    if (fd >= 0)
        ::close(fd);
    slot.size = static_cast<std::uint32_t>(filled);
    if (!trouble.reason.empty())
        slot.fault =
            std::make_unique<std::pair<int, std::string>>(trouble.code, std::move(trouble.reason));
    else if (file.digest)
    {
        hash::Sha256 sha;
        sha.Update(slot.data.get(), filled);
        file.digest->digest = sha.Finish();
        slot.digested = true;
    }
}

int Open(IsoStream* stream)
{
    LocalFile& file = FileOf(stream);
    if (file.open)
        return static_cast<int>(ISO_FILE_ALREADY_OPENED);
    auto open = std::make_unique<OpenFile>(file.reading);
    if (file.prefetch && file.prefetch->owner->Take(*file.prefetch))
    {
        PrefetchSlot& slot = *file.prefetch;
        open->prefetched = &slot; // given back with the open file
        if (slot.fault)
            return Fault(file, slot.fault->second, slot.fault->first);
        open->chunk = slot.data.get();
        open->filled = slot.size;
        open->fromFile = static_cast<off_t>(slot.size);
        open->ended = true;
        file.open = std::move(open);
        return ISO_SUCCESS;
    }
    struct stat info
    {
    };
    if (Trouble trouble = OpenPlanned(file, open->fd, info); !trouble.reason.empty())
        return Fault(file, trouble.reason, trouble.code);
    open->openedMtime = info.st_mtim;
    // A file read in one call needs no hint.
    if (file.size >= static_cast<off_t>(kChunk))
        ::posix_fadvise(open->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (file.digest)
        open->sha = std::make_unique<hash::Sha256>();
    if (file.size >= kReadAheadFrom)
    {
        open->readAhead = &file.reading->readAhead;
        if (!open->readAhead->Start(open->fd, open->sha.get()))
        {
            open->ownReadAhead = std::make_unique<ReadAhead>();
            open->readAhead = open->ownReadAhead.get();
            open->readAhead->Start(open->fd, open->sha.get());
        }
    }
    else
    {
        // One byte more than the plan, so that a file that grew shows in the first read.
        open->capacity = std::min(static_cast<std::size_t>(file.size) + 1, kChunk);
        open->buffer = file.reading->TakeBuffer();
        open->chunk = open->buffer.get();
    }
    file.open = std::move(open);
    return ISO_SUCCESS;
}

int Close(IsoStream* stream)
{
    LocalFile& file = FileOf(stream);
    if (!file.open)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    OpenFile& open = *file.open;
    open.StopReading(); // before the descriptor goes
    // A file written to while it was read may have given a mix of old and new bytes.
    struct stat info
    {
    };
    if (::fstat(open.fd, &info) == 0)
    {
        if (info.st_size != file.size)
            Fault(file, "its size changed from " + std::to_string(file.size) + " to " +
                            std::to_string(info.st_size) + " bytes");
        else if (!SameTime(info.st_mtim, open.openedMtime))
            Fault(file, "it was modified while it was read");
    }
    // Only a read of the whole file gives its digest; the bytes hashed are the ones
    // handed out (a file that grew is a fault above, and the burn fails).
    if (file.digest && open.sha && open.fromFile == file.size)
    {
        file.digest->digest = open.sha->Finish();
        file.digest->done = true;
    }
    if (file.digest && open.prefetched && open.prefetched->digested)
        file.digest->done = true;
    file.open.reset();
    return ISO_SUCCESS;
}

off_t Size(IsoStream* stream)
{
    return FileOf(stream).size;
}

// Counts what a read from the file gave: false (with the fault recorded) when it failed,
// or when the file turns out shorter or longer than planned.
bool Account(LocalFile& file, ssize_t got, int error)
{
    if (got < 0)
    {
        Fault(file, std::strerror(error));
        return false;
    }
    OpenFile& open = *file.open;
    open.fromFile += got;
    if (open.fromFile > file.size || (got == 0 && open.fromFile < file.size))
    {
        Fault(file, ShortOrLong(open.fromFile, file.size));
        return false;
    }
    return true;
}

bool Refill(LocalFile& file)
{
    OpenFile& open = *file.open;
    open.position = 0;
    open.filled = 0;
    if (open.readAhead)
    {
        if (open.ended)
            return true;
        int error = 0;
        const auto [data, size] = open.readAhead->Next(error);
        open.ended = size < static_cast<ssize_t>(kChunk);
        if (!Account(file, size, error))
            return false;
        open.chunk = data;
        open.filled = static_cast<std::size_t>(size);
        return true;
    }
    while (!open.ended)
    {
        const ssize_t got = ::read(open.fd, open.buffer.get(), open.capacity);
        if (got < 0 && errno == EINTR)
            continue;
        const int error = errno;
        if (got <= 0)
            open.ended = true;
        if (!Account(file, got, error))
            return false;
        if (open.sha && got > 0)
            open.sha->Update(open.buffer.get(), static_cast<std::size_t>(got));
        // A file smaller than the buffer that gave exactly its planned size is at its end
        // (one that grew would have filled the buffer's extra byte; a later growth shows
        // at close), so no read is spent on confirming it.
        if (static_cast<std::size_t>(got) < open.capacity && open.fromFile == file.size)
            open.ended = true;
        open.filled = static_cast<std::size_t>(got);
        return true;
    }
    return true;
}

int Read(IsoStream* stream, void* buffer, size_t count)
{
    LocalFile& file = FileOf(stream);
    if (!file.open)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    OpenFile& open = *file.open;
    auto* target = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        if (open.position == open.filled)
        {
            if (!Refill(file))
                return static_cast<int>(ISO_FILE_READ_ERROR);
            if (open.filled == 0)
                break; // the end of the file
        }
        const std::size_t take = std::min(count - done, open.filled - open.position);
        std::memcpy(target + done, open.chunk + open.position, take);
        open.position += take;
        done += take;
    }
    return static_cast<int>(done);
}

int IsRepeatable(IsoStream* /*stream*/)
{
    return 1;
}

void GetId(IsoStream* stream, unsigned int* fileSystemId, dev_t* device, ino_t* inode)
{
    const LocalFile& file = FileOf(stream);
    *fileSystemId = kFileSystemId;
    *device = file.device;
    *inode = file.inode;
}

void Free(IsoStream* stream)
{
    // libisofs frees the block itself (with free) after this call.
    FileOf(stream).~LocalFile();
}

int UpdateSize(IsoStream* stream)
{
    LocalFile& file = FileOf(stream);
    struct stat info
    {
    };
    if (::stat(file.path, &info) != 0)
        return static_cast<int>(ISO_FILE_ERROR);
    file.size = info.st_size;
    return ISO_SUCCESS;
}

IsoStreamIface kInterface = {
    1,    {'l', 'd', 'g', 'f'}, Open,    Close,   Size,    Read, IsRepeatable, GetId,
    Free, UpdateSize,           nullptr, nullptr, nullptr,
};

} // namespace

bool IsoLocalFileStream::Is(IsoStream* stream)
{
    return reinterpret_cast<StreamRecord*>(stream)->iface == &kInterface;
}

void IsoLocalFileStream::TakeDigestInto(IsoStream* stream, ChecksumSlot* slot)
{
    FileOf(stream).digest = slot;
}

std::shared_ptr<IsoFileReading> IsoLocalFileStream::NewReading()
{
    return std::make_shared<IsoFileReading>();
}

IsoStream* IsoLocalFileStream::Create(const std::string& path, const struct stat& planned,
                                      std::shared_ptr<ReadFaults> faults,
                                      std::shared_ptr<IsoFileReading> reading)
{
    // libisofs releases a stream with free(), so the block comes from malloc; one block
    // instead of three saves their bookkeeping for every file of the tree.
    auto* memory =
        static_cast<char*>(std::malloc(kFileOffset + sizeof(LocalFile) + path.size() + 1));
    if (!memory)
        return nullptr;
    auto* record = reinterpret_cast<StreamRecord*>(memory);
    char* chars = memory + kFileOffset + sizeof(LocalFile);
    std::memcpy(chars, path.c_str(), path.size() + 1);
    LocalFile* file = new (memory + kFileOffset) LocalFile;
    file->path = chars;
    file->size = planned.st_size;
    file->device = planned.st_dev;
    file->inode = planned.st_ino;
    file->mtime = planned.st_mtim;
    file->faults = std::move(faults);
    file->reading = reading ? std::move(reading) : NewReading();
    record->iface = &kInterface;
    record->refcount = 1;
    record->data = file;
    return reinterpret_cast<IsoStream*>(record);
}

IsoFilePrefetch::IsoFilePrefetch(std::vector<IsoStream*> streams)
    : m_streams(std::move(streams)), m_slots(new PrefetchSlot[m_streams.size()]),
      m_count(m_streams.size())
{
    for (std::size_t i = 0; i < m_count; ++i)
    {
        PrefetchSlot& slot = m_slots[i];
        slot.file = &FileOf(m_streams[i]);
        slot.owner = this;
        slot.sizeClass =
            static_cast<std::uint8_t>(ClassOf(static_cast<std::size_t>(slot.file->size) + 1));
        if (slot.sizeClass >= m_free.size())
            m_free.resize(slot.sizeClass + 1);
        slot.file->prefetch = &slot;
    }
    const unsigned int threads = m_count < 64 ? 1u : kThreads;
    for (unsigned int i = 0; i < threads && m_count > 0; ++i)
        m_workers.emplace_back([this] { Work(); });
}

IsoFilePrefetch::~IsoFilePrefetch()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_room.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    for (std::size_t i = 0; i < m_count; ++i)
        m_slots[i].file->prefetch = nullptr;
    for (IsoStream* stream : m_streams)
        iso_stream_unref(stream);
}

void IsoFilePrefetch::Work()
{
    std::vector<PrefetchSlot*> batch;
    for (;;)
    {
        batch.clear();
        {
            std::unique_lock lock(m_mutex);
            while (batch.empty())
            {
                if (!m_quit && m_next < m_count && m_held >= kWindowBytes)
                {
                    // Full: wait until the writer has taken half of it, so that it wakes
                    // the workers once for many files, not once for every file.
                    ++m_waiting;
                    m_room.wait(
                        lock,
                        [&] { return m_quit || m_next >= m_count || m_held <= kWindowBytes / 2; });
                    --m_waiting;
                }
                if (m_quit || m_next >= m_count)
                    return;
                // Several neighbours at a time, so that the workers and the writer seldom
                // meet at the lock.
                while (batch.size() < kBatch && m_next < m_count && m_held < kWindowBytes)
                {
                    PrefetchSlot& next = m_slots[m_next++];
                    std::uint8_t expected = PrefetchSlot::kWaiting;
                    if (!next.state.compare_exchange_strong(expected, PrefetchSlot::kReading))
                        continue; // the writer came first
                    m_held += kSmallestBuffer << next.sizeClass;
                    std::vector<std::unique_ptr<char[]>>& free = m_free[next.sizeClass];
                    if (!free.empty())
                    {
                        next.data = std::move(free.back());
                        free.pop_back();
                    }
                    batch.push_back(&next);
                }
            }
        }
        for (PrefetchSlot* slot : batch)
        {
            if (!slot->data)
                slot->data.reset(new char[kSmallestBuffer << slot->sizeClass]);
            ReadWhole(*slot);
            slot->state.store(PrefetchSlot::kReady);
            slot->state.notify_all();
        }
    }
}

bool IsoFilePrefetch::Take(PrefetchSlot& slot)
{
    std::uint8_t state = PrefetchSlot::kWaiting;
    if (slot.state.compare_exchange_strong(state, PrefetchSlot::kDirect))
        return false; // no worker has come to it yet
    while (state == PrefetchSlot::kReading)
    {
        slot.state.wait(PrefetchSlot::kReading);
        state = slot.state.load();
    }
    if (state != PrefetchSlot::kReady)
        return false; // opened before: its data have gone
    slot.state.store(PrefetchSlot::kTaken);
    return true;
}

void IsoFilePrefetch::Done(PrefetchSlot& slot)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_held -= kSmallestBuffer << slot.sizeClass;
        m_free[slot.sizeClass].push_back(std::move(slot.data));
        wake = m_waiting > 0 && m_held <= kWindowBytes / 2;
    }
    slot.fault.reset();
    if (wake)
        m_room.notify_all();
}

std::shared_ptr<IsoFilePrefetch>
IsoLocalFileStream::StartPrefetch(const std::vector<IsoStream*>& inOrder)
{
    // libisofs reads the data of streams with one identity once, through one of them:
    // such files are left to the writer, so that no prefetched file waits for a reader
    // that never comes.
    std::vector<std::pair<dev_t, ino_t>> identities;
    for (IsoStream* stream : inOrder)
        if (Is(stream))
            identities.emplace_back(FileOf(stream).device, FileOf(stream).inode);
    std::sort(identities.begin(), identities.end());
    std::vector<std::pair<dev_t, ino_t>> repeated;
    for (std::size_t i = 1; i < identities.size(); ++i)
        if (identities[i] == identities[i - 1] &&
            (repeated.empty() || repeated.back() != identities[i]))
            repeated.push_back(identities[i]);
    std::vector<std::pair<dev_t, ino_t>>().swap(identities);
    std::vector<IsoStream*> streams;
    for (IsoStream* stream : inOrder)
    {
        if (!Is(stream))
            continue;
        const LocalFile& file = FileOf(stream);
        if (file.prefetch || file.size > static_cast<off_t>(kPrefetchLargest) ||
            std::binary_search(repeated.begin(), repeated.end(),
                               std::make_pair(file.device, file.inode)))
            continue;
        iso_stream_ref(stream);
        streams.push_back(stream);
    }
    if (streams.empty())
        return nullptr;
    return std::make_shared<IsoFilePrefetch>(std::move(streams));
}

} // namespace neroapi
