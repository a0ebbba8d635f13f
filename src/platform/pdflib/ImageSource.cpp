/*
 * Gives the loaders the bytes of a page image through one shared descriptor, and compresses
 * converted samples into a temporary file. Segments share ownership of the descriptor they point
 * to, so the file stays open as long as a plan needs it. In ConvertedStore, data goes from Write
 * through Deflate to Put; Finish comes last, once, and hands the file to the image.
 */
#include "platform/pdflib/ImageSource.h"

#include "platform/fs/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdflib
{
namespace
{

constexpr std::size_t kDeflateBlock = std::size_t{256} << 10;

// Reads errno, so it belongs right after the call that failed.
std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

FileHandle::~FileHandle()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
    }
}

std::optional<ImageFile> ImageFile::Open(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for the other end of a pipe, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        return std::nullopt;
    }
    // Owned from here on, so the early return below closes the descriptor.
    auto handle = std::make_shared<const FileHandle>(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        return std::nullopt;
    }
    // Regular files never block; reading them the ordinary way from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ImageFile file;
    file.path = path;
    file.handle = std::move(handle);
    file.stamp = FileStamp{static_cast<std::uint64_t>(info.st_size),
                           static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                               info.st_mtim.tv_nsec};
    return file;
}

bool ImageFile::ReadAt(std::uint64_t offset, void* into, std::size_t length) const
{
    auto* to = static_cast<char*>(into);
    while (length > 0)
    {
        // pread leaves the file position alone, so reads here do not disturb a stream from
        // Stream(). It may return fewer bytes than asked; the loop fetches the rest.
        const ssize_t got = ::pread(handle->Get(), to, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        // 0 is the end of the file. The buffer may be partly filled by then, so its contents do
        // not count after false.
        if (got <= 0)
        {
            return false;
        }
        to += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

PageImage::Segment ImageFile::Range(std::uint64_t offset, std::uint64_t length) const
{
    PageImage::Segment segment;
    segment.file = handle;
    segment.name = path;
    segment.checkStamp = true;
    segment.stamp = stamp;
    segment.offset = offset;
    segment.length = length;
    return segment;
}

std::unique_ptr<std::FILE, FileCloser> ImageFile::Stream() const
{
    // The stream closes this duplicate and leaves the handle's own descriptor open. All duplicates
    // share one file position, so two streams in use at the same time would disturb each other.
    const int fd = ::fcntl(handle->Get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
    {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr)
    {
        ::close(fd);
        return nullptr;
    }
    // A duplicate shares the file position; start from the beginning.
    std::rewind(stream);
    return std::unique_ptr<std::FILE, FileCloser>(stream);
}

ConvertedStore::ConvertedStore() : m_out(new unsigned char[kDeflateBlock])
{
    std::string folder = platform::fs::TempPath();
    if (folder.empty())
    {
        folder = "/tmp/";
    }
    // O_TMPFILE makes a file without a name. Where that fails, a named file is made and unlinked
    // at once; either way its space is freed when the last descriptor closes.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        std::string name = folder + "ledgerly-pdf-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
        {
            throw WriteError(Reason("no temporary file for a converted image in " + folder));
        }
        ::unlink(name.c_str());
    }
    m_file = std::make_shared<const FileHandle>(fd);
    // When this throws, the members already built are destroyed but the destructor does not run,
    // so deflateEnd is not called on a stream that was never set up.
    if (deflateInit(&m_zip, Z_DEFAULT_COMPRESSION) != Z_OK)
    {
        throw std::bad_alloc();
    }
}

ConvertedStore::~ConvertedStore()
{
    // Frees only zlib's state; the file lives on while an image's segment shares it.
    deflateEnd(&m_zip);
}

void ConvertedStore::Put(const unsigned char* data, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t put = ::write(m_file->Get(), data, length);
        if (put < 0 && errno == EINTR)
        {
            continue;
        }
        if (put <= 0)
        {
            // write(2) gives 0 only for a request of 0 bytes; a short write is followed
            // by one that says why.
            throw WriteError(Reason("the converted image could not be stored"));
        }
        data += put;
        length -= static_cast<std::size_t>(put);
        // Counts the compressed bytes stored, which Finish gives as the segment's length.
        m_written += static_cast<std::uint64_t>(put);
    }
}

void ConvertedStore::Deflate(int flush)
{
    int result = Z_OK;
    // A full output block means that deflate may hold more, so it is called again until it leaves
    // room. With Z_FINISH the loop also runs until the end of the stream has been written.
    do
    {
        m_zip.next_out = m_out.get();
        m_zip.avail_out = static_cast<uInt>(kDeflateBlock);
        result = deflate(&m_zip, flush);
        if (result == Z_STREAM_ERROR)
        {
            throw std::logic_error("deflate: stream error");
        }
        Put(m_out.get(), kDeflateBlock - m_zip.avail_out);
    } while (m_zip.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

void ConvertedStore::Write(const unsigned char* data, std::size_t length)
{
    while (length > 0)
    {
        // avail_in is narrower than size_t, so long data goes in by pieces of at most 1 GiB: 2.5
        // GiB as 1, 1 and 0.5.
        const std::size_t piece = std::min<std::size_t>(length, std::size_t{1} << 30);
        m_zip.next_in = const_cast<unsigned char*>(data);
        m_zip.avail_in = static_cast<uInt>(piece);
        Deflate(Z_NO_FLUSH);
        data += piece;
        length -= piece;
    }
}

void ConvertedStore::Finish(PageImage& image)
{
    m_zip.next_in = nullptr;
    m_zip.avail_in = 0;
    // Flushes what zlib still holds; m_written is the full length only after this.
    Deflate(Z_FINISH);
    PageImage::Segment segment;
    segment.file = m_file;
    segment.name = "converted image";
    segment.offset = 0;
    segment.length = m_written;
    image.filter = "FlateDecode";
    image.predictorColours = 0;
    image.segments = {std::move(segment)};
}

} // namespace pdflib
