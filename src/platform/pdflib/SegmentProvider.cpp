/*
 * Supplies qpdf with the data of image streams from the segment lists planned for them. Lists are
 * stored by object id while the document is built; when qpdf asks for a stream, its segments go to
 * the pipeline in list order. Literal bytes are written directly, while file ranges are mapped and
 * written in one call, or read block by block when mapping fails. Failures raise exceptions, and
 * part of a stream may already have reached the pipeline by then.
 */
#include "platform/pdflib/SegmentProvider.h"

#include <qpdf/Pipeline.hh>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdflib
{
namespace
{

constexpr std::size_t kBlock = std::size_t{1} << 20;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void CopyBlocks(std::FILE* file, const std::string& name, std::uint64_t offset,
                std::uint64_t length, Pipeline* pipeline)
{
    // Sets the position first, because the stream may have been left elsewhere by earlier use.
    if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
    {
        throw std::runtime_error(name + ": " + std::strerror(errno));
    }
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    while (length > 0)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock));
        const std::size_t got = std::fread(block.get(), 1, want, file);
        // End of file and a read error are treated alike: a range is delivered in full or the call
        // throws.
        if (got != want)
        {
            throw std::runtime_error(name + ": the image data could not be read");
        }
        pipeline->write(block.get(), got);
        length -= got;
    }
}

// qpdf collects each stream in one string before writing it; handing it the whole
// range in one call, straight from the page cache, lets that string be allocated once
// at its final size and spares a copy through a buffer of ours.
void CopyRange(std::FILE* file, const std::string& name, std::uint64_t offset, std::uint64_t length,
               Pipeline* pipeline)
{
    // An empty range on a page boundary would ask mmap for zero bytes, which it refuses.
    if (length == 0)
    {
        return;
    }
    struct stat info;
    const int fd = ::fileno(file);
    // Checked before mapping, since touching mapped pages past the end of the file raises SIGBUS.
    // Subtracting the offset, instead of adding the length to it, keeps the comparison from
    // overflowing.
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < offset ||
        static_cast<std::uint64_t>(info.st_size) - offset < length)
    {
        throw std::runtime_error(name + ": the image data could not be read");
    }
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned offsets. With 4096-byte pages, offset 10000 and length 500 give
    // start 8192 and 2308 mapped bytes, with the data 1808 bytes in.
    const std::uint64_t start = offset / page * page;
    const std::size_t mapped = static_cast<std::size_t>(offset - start + length);
    void* map = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                       static_cast<off_t>(start));
    if (map == MAP_FAILED)
    {
        CopyBlocks(file, name, offset, length, pipeline);
        return;
    }
    ::madvise(map, mapped, MADV_SEQUENTIAL);
    // The pipeline may throw, and the mapping has no owner that would release it.
    try
    {
        pipeline->write(static_cast<const unsigned char*>(map) + (offset - start),
                        static_cast<std::size_t>(length));
    }
    catch (...)
    {
        ::munmap(map, mapped);
        throw;
    }
    ::munmap(map, mapped);
}

} // namespace

void SegmentProvider::Add(QPDFObjGen og, std::vector<PageImage::Segment> segments)
{
    // A second call for the same object replaces its earlier list.
    m_streams[og] = std::move(segments);
}

void SegmentProvider::provideStreamData(QPDFObjGen const& og, Pipeline* pipeline)
{
    auto it = m_streams.find(og);
    if (it == m_streams.end())
    {
        throw std::logic_error("no data for an image stream");
    }
    for (const PageImage::Segment& segment : it->second)
    {
        // Literal bytes take precedence; the file members count only when there are none.
        if (!segment.bytes.empty())
        {
            pipeline->write(reinterpret_cast<const unsigned char*>(segment.bytes.data()),
                            segment.bytes.size());
        }
        else if (segment.temporary)
        {
            CopyRange(segment.temporary.get(), "converted image", segment.offset, segment.length,
                      pipeline);
        }
        else
        {
            std::unique_ptr<std::FILE, FileCloser> file(std::fopen(segment.path.c_str(), "rb"));
            struct stat info;
            // The stamp is taken from the opened descriptor, so the file checked is the file read.
            // Times compare in nanoseconds: 5 s and 7 ns is 5000000007.
            if (!file || ::fstat(::fileno(file.get()), &info) != 0 ||
                static_cast<std::uint64_t>(info.st_size) != segment.fileSize ||
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        info.st_mtim.tv_nsec !=
                    segment.modified)
            {
                throw std::runtime_error(segment.path +
                                         ": the image file is gone or changed since it was loaded");
            }
            CopyRange(file.get(), segment.path, segment.offset, segment.length, pipeline);
        }
    }
}

} // namespace pdflib
