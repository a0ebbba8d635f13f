#include "platform/neroapi/internal/IsoLocalFileStream.h"

#include "platform/hash/Sha256.h"
#include "platform/neroapi/internal/ChecksumList.h"

#include <array>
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
constexpr std::size_t kChunk = 1u << 20;

// Reads a large file ahead on a thread of its own, so that libisofs's writer thread
// (which also computes the checksums) does not wait for the kernel's copies. A few
// chunk-sized slots travel between the two threads. With a digest to take, the reading
// thread also hashes each chunk it read, in the file's order.
class ReadAhead
{
public:
    ReadAhead(int fd, hash::Sha256* sha) : m_fd(fd), m_sha(sha)
    {
        for (Slot& slot : m_slots)
            slot.data.resize(kChunk);
        m_thread = std::thread([this] { Run(); });
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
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
        return {slot.data.data(), slot.size};
    }

private:
    static constexpr int kSlots = 3;
    struct Slot
    {
        std::vector<char> data;
        ssize_t size = 0;
        int error = 0;
        bool full = false;
    };

    void Run()
    {
        for (int index = 0;; index = (index + 1) % kSlots)
        {
            Slot& slot = m_slots[static_cast<std::size_t>(index)];
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || !slot.full; });
                if (m_stop)
                    return;
            }
            ssize_t filled = 0;
            int error = 0;
            while (filled < static_cast<ssize_t>(kChunk))
            {
                const ssize_t got = ::read(m_fd, slot.data.data() + filled,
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
                m_sha->Update(slot.data.data(), static_cast<std::size_t>(filled));
            {
                std::lock_guard lock(m_mutex);
                slot.size = filled;
                slot.error = error;
                slot.full = true;
            }
            m_changed.notify_all();
            if (filled < static_cast<ssize_t>(kChunk))
                return; // the end of the file, or an error: the consumer sees it
        }
    }

    int m_fd;
    hash::Sha256* m_sha;
    std::array<Slot, kSlots> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;
    int m_consuming = -1;
    bool m_stop = false;
    std::thread m_thread;
};

// Files smaller than this are read on libisofs's thread: a thread per small file would
// cost more than it saves.
constexpr off_t kReadAheadFrom = 4 << 20;

// The state of a file while libisofs reads it: it exists only between Open and Close.
struct OpenFile
{
    int fd = -1;
    struct timespec openedMtime
    {
    };
    off_t fromFile = 0; // bytes read from the descriptor since it was opened
    // The buffer of a file read on libisofs's thread: as large as the file (up to a
    // chunk), and not cleared first, since every byte handed out was read into it.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    // The digest of the bytes read so far, when the file's digest is taken.
    std::unique_ptr<hash::Sha256> sha;
    std::unique_ptr<ReadAhead> readAhead;
    const char* chunk = nullptr; // the chunk being consumed
    std::size_t filled = 0;
    std::size_t position = 0;
    bool ended = false;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        readAhead.reset(); // stops and joins its thread before the descriptor goes
        if (fd >= 0)
            ::close(fd);
    }
};

// One per file of the tree, for the whole life of the track: only what the plan says
// about the file, so that a tree of 50,000 files stays small. It lives in one block
// with libisofs's stream record and the path's characters (see Create).
struct LocalFile
{
    const char* path = nullptr; // the characters after the block's LocalFile
    off_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<ReadFaults> faults;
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

int Open(IsoStream* stream)
{
    LocalFile& file = FileOf(stream);
    if (file.open)
        return static_cast<int>(ISO_FILE_ALREADY_OPENED);
    // Looked at before it is opened, so that a device or a FIFO swapped in is never
    // opened at all; the open below neither follows a link nor waits for a writer, and
    // what it opened is checked again (the entry may change between the two).
    struct stat info
    {
    };
    if (::lstat(file.path, &info) != 0)
        return Fault(file, std::strerror(errno));
    if (std::string mismatch = Mismatch(file, info); !mismatch.empty())
        return Fault(file, mismatch);
    auto open = std::make_unique<OpenFile>();
    open->fd = ::open(file.path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (open->fd < 0)
    {
        const int error = errno;
        return Fault(file,
                     error == ELOOP ? "it was replaced by a symbolic link"
                                    : std::string(std::strerror(error)),
                     error == EACCES ? static_cast<int>(ISO_FILE_ACCESS_DENIED)
                                     : static_cast<int>(ISO_FILE_ERROR));
    }
    std::string mismatch =
        ::fstat(open->fd, &info) != 0 ? std::string(std::strerror(errno)) : Mismatch(file, info);
    if (!mismatch.empty())
        return Fault(file, mismatch);
    open->openedMtime = info.st_mtim;
    // A file read in one call needs no hint.
    if (file.size >= static_cast<off_t>(kChunk))
        ::posix_fadvise(open->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (file.digest)
        open->sha = std::make_unique<hash::Sha256>();
    if (file.size >= kReadAheadFrom)
    {
        open->readAhead = std::make_unique<ReadAhead>(open->fd, open->sha.get());
    }
    else
    {
        // One byte more than the plan, so that a file that grew shows in the first read.
        open->capacity = std::min(static_cast<std::size_t>(file.size) + 1, kChunk);
        open->buffer.reset(new char[open->capacity]);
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
    open.readAhead.reset(); // stops and joins its thread before the descriptor goes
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
    if (open.fromFile > file.size)
    {
        Fault(file,
              "its size changed: it grew past the planned " + std::to_string(file.size) + " bytes");
        return false;
    }
    if (got == 0 && open.fromFile < file.size)
    {
        Fault(file, "it became shorter during the write (" + std::to_string(open.fromFile) +
                        " of " + std::to_string(file.size) + " bytes could be read)");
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

IsoStream* IsoLocalFileStream::Create(const std::string& path, const struct stat& planned,
                                      std::shared_ptr<ReadFaults> faults)
{
    // libisofs releases a stream with free(), so the block comes from malloc; one block
    // instead of three saves their bookkeeping for every file of the tree.
    auto* memory = static_cast<char*>(std::malloc(kFileOffset + sizeof(LocalFile) + path.size() + 1));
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
    file->faults = std::move(faults);
    record->iface = &kInterface;
    record->refcount = 1;
    record->data = file;
    return reinterpret_cast<IsoStream*>(record);
}

} // namespace neroapi
