#include "platform/neroapi/internal/IsoLocalFileStream.h"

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
// chunk-sized slots travel between the two threads.
class ReadAhead
{
public:
    explicit ReadAhead(int fd) : m_fd(fd)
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

struct LocalFile
{
    std::string path;
    off_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<ReadFaults> faults;
    int fd = -1;
    struct timespec openedMtime
    {
    };
    off_t fromFile = 0; // bytes read from the descriptor since it was opened
    std::vector<char> buffer;
    std::unique_ptr<ReadAhead> readAhead;
    const char* chunk = nullptr; // the chunk being consumed
    std::size_t filled = 0;
    std::size_t position = 0;
    bool ended = false;
};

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
    if (file.fd >= 0)
        return static_cast<int>(ISO_FILE_ALREADY_OPENED);
    // Looked at before it is opened, so that a device or a FIFO swapped in is never
    // opened at all; the open below neither follows a link nor waits for a writer, and
    // what it opened is checked again (the entry may change between the two).
    struct stat info
    {
    };
    if (::lstat(file.path.c_str(), &info) != 0)
        return Fault(file, std::strerror(errno));
    if (std::string mismatch = Mismatch(file, info); !mismatch.empty())
        return Fault(file, mismatch);
    file.fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file.fd < 0)
    {
        const int error = errno;
        return Fault(file,
                     error == ELOOP ? "it was replaced by a symbolic link"
                                    : std::string(std::strerror(error)),
                     error == EACCES ? static_cast<int>(ISO_FILE_ACCESS_DENIED)
                                     : static_cast<int>(ISO_FILE_ERROR));
    }
    std::string mismatch =
        ::fstat(file.fd, &info) != 0 ? std::string(std::strerror(errno)) : Mismatch(file, info);
    if (!mismatch.empty())
    {
        ::close(file.fd);
        file.fd = -1;
        return Fault(file, mismatch);
    }
    file.openedMtime = info.st_mtim;
    file.fromFile = 0;
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (file.size >= kReadAheadFrom)
        file.readAhead = std::make_unique<ReadAhead>(file.fd);
    else
        file.buffer.resize(kChunk);
    file.chunk = file.buffer.data();
    file.filled = 0;
    file.position = 0;
    file.ended = false;
    return ISO_SUCCESS;
}

int Close(IsoStream* stream)
{
    LocalFile& file = FileOf(stream);
    if (file.fd < 0)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    file.readAhead.reset(); // stops and joins its thread before the descriptor goes
    // A file written to while it was read may have given a mix of old and new bytes.
    struct stat info
    {
    };
    if (::fstat(file.fd, &info) == 0)
    {
        if (info.st_size != file.size)
            Fault(file, "its size changed from " + std::to_string(file.size) + " to " +
                            std::to_string(info.st_size) + " bytes");
        else if (!SameTime(info.st_mtim, file.openedMtime))
            Fault(file, "it was modified while it was read");
    }
    ::close(file.fd);
    file.fd = -1;
    std::vector<char>().swap(file.buffer);
    file.chunk = nullptr;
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
    file.fromFile += got;
    if (file.fromFile > file.size)
    {
        Fault(file,
              "its size changed: it grew past the planned " + std::to_string(file.size) + " bytes");
        return false;
    }
    if (got == 0 && file.fromFile < file.size)
    {
        Fault(file, "it became shorter during the write (" + std::to_string(file.fromFile) +
                        " of " + std::to_string(file.size) + " bytes could be read)");
        return false;
    }
    return true;
}

bool Refill(LocalFile& file)
{
    file.position = 0;
    file.filled = 0;
    if (file.readAhead)
    {
        if (file.ended)
            return true;
        int error = 0;
        const auto [data, size] = file.readAhead->Next(error);
        file.ended = size < static_cast<ssize_t>(kChunk);
        if (!Account(file, size, error))
            return false;
        file.chunk = data;
        file.filled = static_cast<std::size_t>(size);
        return true;
    }
    while (!file.ended)
    {
        const ssize_t got = ::read(file.fd, file.buffer.data(), file.buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        const int error = errno;
        if (got <= 0)
            file.ended = true;
        if (!Account(file, got, error))
            return false;
        file.filled = static_cast<std::size_t>(got);
        return true;
    }
    return true;
}

int Read(IsoStream* stream, void* buffer, size_t count)
{
    LocalFile& file = FileOf(stream);
    if (file.fd < 0)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    auto* target = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        if (file.position == file.filled)
        {
            if (!Refill(file))
                return static_cast<int>(ISO_FILE_READ_ERROR);
            if (file.filled == 0)
                break; // the end of the file
        }
        const std::size_t take = std::min(count - done, file.filled - file.position);
        std::memcpy(target + done, file.chunk + file.position, take);
        file.position += take;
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
    auto* record = reinterpret_cast<StreamRecord*>(stream);
    auto* file = static_cast<LocalFile*>(record->data);
    file->readAhead.reset();
    if (file->fd >= 0)
        ::close(file->fd);
    delete file;
}

int UpdateSize(IsoStream* stream)
{
    LocalFile& file = FileOf(stream);
    struct stat info
    {
    };
    if (::stat(file.path.c_str(), &info) != 0)
        return static_cast<int>(ISO_FILE_ERROR);
    file.size = info.st_size;
    return ISO_SUCCESS;
}

IsoStreamIface kInterface = {
    1,    {'l', 'd', 'g', 'f'}, Open,    Close,   Size,    Read, IsRepeatable, GetId,
    Free, UpdateSize,           nullptr, nullptr, nullptr,
};

} // namespace

IsoStream* IsoLocalFileStream::Create(const std::string& path, const struct stat& planned,
                                      std::shared_ptr<ReadFaults> faults)
{
    auto file = std::make_unique<LocalFile>();
    file->path = path;
    file->size = planned.st_size;
    file->device = planned.st_dev;
    file->inode = planned.st_ino;
    file->faults = std::move(faults);
    // libisofs releases a stream with free(), so the record comes from malloc.
    auto* record = static_cast<StreamRecord*>(std::malloc(sizeof(StreamRecord)));
    if (!record)
        return nullptr;
    record->iface = &kInterface;
    record->refcount = 1;
    record->data = file.release();
    return reinterpret_cast<IsoStream*>(record);
}

} // namespace neroapi
