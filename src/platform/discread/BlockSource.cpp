/*
 * Reads 2048-byte blocks by number from an image file or a block device through one read-only
 * descriptor. OpenBlockFile opens the path, finds its length in the way its kind requires and
 * hands descriptor and block count to a BlockFile, which closes the descriptor when destroyed.
 * Until that hand-over, each failing path after the open closes it itself.
 */
#include "platform/discread/BlockSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace discread
{
namespace
{

class BlockFile final : public BlockSource
{
public:
    BlockFile(int fd, std::uint32_t blocks) : m_fd(fd), m_blocks(blocks) {}
    ~BlockFile() override { ::close(m_fd); }
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    std::uint32_t Blocks() const override { return m_blocks; }

    bool Read(std::uint32_t first, std::uint32_t count, char* buffer, std::string& error) override
    {
        // Added in 64 bits, because a 32-bit sum could wrap round and pass the test.
        if (static_cast<std::uint64_t>(first) + count > m_blocks)
        {
            error = "block " + std::to_string(m_blocks) + " and those after it are missing";
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(count) * kBlockSize;
        const off_t at = static_cast<off_t>(first) * kBlockSize;
        std::size_t done = 0;
        while (done < bytes)
        {
            // pread may deliver fewer bytes than asked for, so the loop goes on behind those
            // already received.
            const ssize_t got = ::pread(m_fd, buffer + done, bytes - done, at + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the end of the source and sets no errno, hence the text of its own.
            if (got <= 0)
            {
                error = got < 0 ? std::strerror(errno) : "the source ended early";
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    std::uint32_t m_blocks;
};

} // namespace

std::unique_ptr<BlockSource> OpenBlockFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info
    {
    };
    std::uint64_t bytes = 0;
    if (::fstat(fd, &info) != 0)
    {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISBLK(info.st_mode))
    {
        // fstat gives no usable size for a block device, so the kernel is asked for it.
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        {
            error = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
    }
    else if (S_ISREG(info.st_mode))
        bytes = static_cast<std::uint64_t>(info.st_size);
    else
    {
        error = "it is neither an image file nor a drive";
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Drops an incomplete last block: 5000 bytes make 2 blocks.
    const std::uint64_t blocks = bytes / kBlockSize;
    return std::make_unique<BlockFile>(fd, blocks > UINT32_MAX ? UINT32_MAX
                                                               : static_cast<std::uint32_t>(blocks));
}

} // namespace discread
