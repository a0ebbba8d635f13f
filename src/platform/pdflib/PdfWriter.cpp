/*
 * Turns objects, strings and image segments into the bytes of a PDF. Text from Put gathers in one
 * buffer, while Copy sends file segments straight to the descriptor and so empties the buffer
 * first. m_offset counts bytes accepted, buffered ones included, and is the source of each
 * object's entry in m_offsets and of the startxref value. Callers reserve numbers with NewObject,
 * write each once through Object or Stream, then call Finish. The free functions encode strings
 * and table entries and keep no state.
 */
#include "platform/pdflib/PdfWriter.h"

#include "platform/pdflib/ImageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdflib
{
namespace
{

// Objects gather here before they go out in one write.
constexpr std::size_t kBufferSize = std::size_t{64} << 10;
// The block of the read/write fallback.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// The pipe that larger image data passes through on its way from file to file: the
// kernel moves the page image's pages into it and copies them into the document once,
// a pipe's worth at a time. 1 MiB is what anyone may ask for by default; the kernel's
// own file-to-file copies use 64 KiB and take half as long again.
constexpr std::size_t kPipeSize = std::size_t{1} << 20;
// Every this many bytes written, the system is asked to start writing them to the
// disk, so that the document's flush at the end waits only for its last part.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

} // namespace

// Moves past the lead byte at once, and past the continuation bytes only when the whole sequence
// is valid. After a bad sequence decoding resumes at the next byte, so E2 41 gives U+FFFD and then
// A. `at` must be less than the text's size on entry.
char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
    {
        return lead;
    }
    // The number of continuation bytes the lead announces. 80 to C1 give -1: they are continuation
    // bytes, or leads that could only start an overlong two-byte form.
    const int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead >= 0xF5 || at + static_cast<std::size_t>(extra) > text.size())
    {
        return U'\uFFFD';
    }
    // Keeps the payload bits of the lead: five, four or three for one, two or three further bytes.
    // For E2 82 AC the mask is 0F, leaving 2, and the loop makes it 82 and then 20AC.
    char32_t code = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80)
        {
            return U'\uFFFD';
        }
        code = code << 6 | (next & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (E0 80 80 decodes to 0, below the 800 that three bytes require),
    // values past Unicode's end, and surrogates, which would corrupt the UTF-16 that TextString
    // builds.
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    {
        return U'\uFFFD';
    }
    at += static_cast<std::size_t>(extra);
    return code;
}

std::string CrossReferenceEntry(std::uint64_t offset)
{
    if (offset > kMaxOffset)
    {
        throw WriteError("the document is larger than PDF 1.4's cross-reference table can "
                         "address (9,999,999,999 bytes)");
    }
    // Ten digits, a space, five digits, a space, n, a space and the line end make exactly 20
    // bytes, which readers rely on to find an entry by its number. Offset 15 becomes 0000000015
    // 00000 n. The limit above keeps the width from growing.
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offset));
    return entry;
}

std::string HexString(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex = "<";
    hex.reserve(bytes.size() * 2 + 2);
    for (char c : bytes)
    {
        // Unsigned, since a negative char would index before the digit table.
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex + ">";
}

std::string LiteralString(std::string_view bytes)
{
    std::string literal = "(";
    literal.reserve(bytes.size() + 2);
    for (char c : bytes)
    {
        switch (c)
        {
        case '(':
        case ')':
        case '\\':
            literal += '\\';
            literal += c;
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\n':
            literal += "\\n";
            break;
        default:
            literal += c;
        }
    }
    return literal + ")";
}

std::string TextString(std::string_view utf8)
{
    // Empty text counts as ASCII and comes out as ().
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
    {
        std::string literal = "(";
        for (char c : utf8)
        {
            if (c == '(' || c == ')' || c == '\\')
            {
                literal += '\\';
                literal += c;
            }
            else if (c < 0x20 || c == 0x7F)
            {
                char octal[8];
                // Three digits in every case, so that a digit following in the text is not read as
                // part of the escape: a line feed becomes \012.
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
                literal += octal;
            }
            else
            {
                literal += c;
            }
        }
        return literal + ")";
    }
    std::string utf16 = "\xFE\xFF";
    auto unit = [&](char32_t u)
    {
        utf16 += static_cast<char>(u >> 8);
        utf16 += static_cast<char>(u & 0xFF);
    };
    for (std::size_t at = 0; at < utf8.size();)
    {
        const char32_t code = NextCodePoint(utf8, at);
        if (code >= 0x10000)
        {
            // A surrogate pair: U+1F600 less 10000 is F600, whose upper bits 3D give D83D and
            // lower ten bits 200 give DE00, so the string is <FEFFD83DDE00>.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
        {
            unit(code);
        }
    }
    return HexString(utf16);
}

PdfWriter::PdfWriter(int fd, std::string name, const std::string& version)
    : m_fd(fd), m_name(std::move(name)), m_buffer(new char[kBufferSize])
{
    Put("%PDF-" + version + "\n%\xBF\xF7\xA2\xFE\n");
}

// Closes whatever is still open without flushing: a document abandoned before Finish lacks what
// the buffer held.
PdfWriter::~PdfWriter()
{
    for (int fd : {m_fd, m_pipeIn, m_pipeOut})
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
}

// Reads errno, so it must follow the failed call with nothing in between that could change it.
void PdfWriter::Failed() const
{
    throw WriteError(m_name + ": " + std::strerror(errno));
}

int PdfWriter::NewObject()
{
    m_offsets.push_back(0);
    return static_cast<int>(m_offsets.size());
}

void PdfWriter::Begin(int number)
{
    // An offset of 0 can stand for "not written" because the header takes up the file's first
    // bytes. A number never reserved, or one already written, is the caller's mistake and raises
    // logic_error.
    if (number < 1 || static_cast<std::size_t>(number) > m_offsets.size() ||
        m_offsets[static_cast<std::size_t>(number) - 1] != 0)
    {
        throw std::logic_error("object " + std::to_string(number) + " is not to be written");
    }
    if (m_offset > kMaxOffset)
    {
        CrossReferenceEntry(m_offset); // raises
    }
    m_offsets[static_cast<std::size_t>(number) - 1] = m_offset;
    Put(std::to_string(number) + " 0 obj\n");
}

void PdfWriter::Object(int number, std::string_view body)
{
    Begin(number);
    Put(body);
    Put("\nendobj\n");
}

void PdfWriter::Stream(int number, std::string_view entries,
                       const std::vector<PageImage::Segment>& data)
{
    // The length goes into the dictionary ahead of the data, so it is summed first. Copy raises
    // when a file runs short, so a stream that completes holds as many bytes as it declares. The
    // line end before endstream is not counted.
    std::uint64_t length = 0;
    for (const PageImage::Segment& segment : data)
    {
        length += segment.Size();
    }
    Begin(number);
    Put("<< ");
    if (!entries.empty())
    {
        Put(entries);
        Put(" ");
    }
    Put("/Length " + std::to_string(length) + " >>\nstream\n");
    for (const PageImage::Segment& segment : data)
    {
        if (segment.file)
        {
            Copy(segment);
        }
        else
        {
            Put(segment.bytes);
        }
    }
    Put("\nendstream\nendobj\n");
}

// Text that does not fit beside the held bytes pushes those out first, which keeps the order. Text
// larger than the whole buffer is then written directly, with the buffer already empty.
void PdfWriter::Put(std::string_view text)
{
    if (m_used + text.size() > kBufferSize)
    {
        Flush();
    }
    if (text.size() > kBufferSize)
    {
        WriteAll(text.data(), text.size());
    }
    else
    {
        std::memcpy(m_buffer.get() + m_used, text.data(), text.size());
        m_used += text.size();
    }
    // Counted before the flush below, since StartWriteback works out the written bytes from
    // m_offset and m_used.
    m_offset += text.size();
    if (m_used >= kBufferSize)
    {
        Flush();
    }
}

void PdfWriter::Flush()
{
    WriteAll(m_buffer.get(), m_used);
    m_used = 0;
    StartWriteback();
}

void PdfWriter::StartWriteback()
{
    // m_offset includes bytes still in the buffer, which the system has not been given yet.
    const std::uint64_t written = m_offset - m_used;
    if (written - m_writebackFrom < kWritebackStep)
    {
        return;
    }
    // Only a start: it neither waits nor reports, and the flush at the end still
    // answers for every byte. A file system without it simply writes later.
    ::sync_file_range(m_fd, static_cast<off64_t>(m_writebackFrom),
                      static_cast<off64_t>(written - m_writebackFrom), SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = written;
}

void PdfWriter::WriteAll(const char* data, std::size_t length)
{
    while (length > 0)
    {
        // A write may take only part of the data, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t put = ::write(m_fd, data, length);
        if (put < 0 && errno == EINTR)
        {
            continue;
        }
        if (put <= 0)
        {
            Failed();
        }
        data += put;
        length -= static_cast<std::size_t>(put);
    }
}

void PdfWriter::Copy(const PageImage::Segment& segment)
{
    const int in = segment.file->Get();
    if (segment.checkStamp)
    {
        struct stat info;
        // Size and modification time, the latter joined into one count of nanoseconds, must both
        // equal the stamp. The segment's offset and length describe the file as it was loaded, and
        // would pick out wrong bytes in a changed one.
        const bool same = ::fstat(in, &info) == 0 &&
                          FileStamp{static_cast<std::uint64_t>(info.st_size),
                                    static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                        info.st_mtim.tv_nsec} == segment.stamp;
        if (!same)
        {
            throw WriteError(segment.name + ": the image file changed since it was loaded");
        }
    }
    // The copy bypasses the buffer, so the object's dictionary, still held there, has to reach the
    // file first.
    Flush();
    std::uint64_t from = segment.offset;
    std::uint64_t left = segment.length;
    if (m_mode == CopyMode::Splice)
    {
        SpliceCopy(in, from, left, segment.name);
    }
    // Whatever the splice left, from none to all of the segment, starting where it gave up.
    if (left > 0)
    {
        ReadWriteCopy(in, from, left, segment.name);
    }
    m_offset += segment.length;
    StartWriteback();
}

void PdfWriter::ShortRead(const std::string& name) const
{
    throw WriteError(name + ": the image data could not be read in full");
}

bool PdfWriter::OpenPipe()
{
    int ends[2];
    // Without a pipe SpliceCopy falls back to read and write, so this is no error. Close-on-exec
    // keeps the ends out of programs the process starts.
    if (::pipe2(ends, O_CLOEXEC) != 0)
    {
        return false;
    }
    m_pipeOut = ends[0];
    m_pipeIn = ends[1];
    // The larger the pipe, the fewer rounds: the system's limit for anyone (1 MiB by
    // default), else what it gives.
    ::fcntl(m_pipeIn, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    // The request above may be refused, so the size in force is asked for; 65536 stands in if even
    // that fails.
    const int size = ::fcntl(m_pipeIn, F_GETPIPE_SZ);
    m_pipeSize = size > 0 ? static_cast<std::size_t>(size) : 65536;
    return true;
}

void PdfWriter::SpliceCopy(int in, std::uint64_t& from, std::uint64_t& left,
                           const std::string& name)
{
    // The pipe is made at the first file segment and kept for later ones.
    if (m_pipeIn < 0 && !OpenPipe())
    {
        m_mode = CopyMode::ReadWrite;
        return;
    }
    while (left > 0)
    {
        // With an explicit offset the splice leaves the image descriptor's own position alone.
        loff_t at = static_cast<loff_t>(from);
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, m_pipeSize));
        const ssize_t held = ::splice(in, &at, m_pipeIn, nullptr, chunk, SPLICE_F_MOVE);
        if (held < 0 && errno == EINTR)
        {
            continue;
        }
        if (held < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        {
            // The image's file system does not splice: the read/write way, for this
            // and every later copy.
            m_mode = CopyMode::ReadWrite;
            return;
        }
        if (held < 0)
        {
            ShortRead(name);
        }
        // The file ended before the segment did.
        if (held == 0)
        {
            ShortRead(name);
        }
        from += static_cast<std::uint64_t>(held);
        left -= static_cast<std::uint64_t>(held);
        auto pending = static_cast<std::size_t>(held);
        // The pipe is emptied before the next round fills it. This one thread does both, so
        // filling a full pipe would block for good.
        while (pending > 0)
        {
            const ssize_t put =
                ::splice(m_pipeOut, nullptr, m_fd, nullptr, pending, SPLICE_F_MOVE);
            if (put < 0 && errno == EINTR)
            {
                continue;
            }
            if (put < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            {
                // The document's end takes no splice (a file opened to append, some
                // devices): what the pipe holds goes out by write, and so does the rest.
                m_mode = CopyMode::ReadWrite;
                // These bytes are already taken off `left`, so the read/write copy will not fetch
                // them again; they must go out here, ahead of the rest.
                DrainPipe(pending);
                return;
            }
            if (put <= 0)
            {
                Failed();
            }
            pending -= static_cast<std::size_t>(put);
        }
    }
}

void PdfWriter::DrainPipe(std::size_t pending)
{
    std::unique_ptr<char[]> block(new char[kCopyBlock]);
    while (pending > 0)
    {
        const ssize_t got = ::read(m_pipeOut, block.get(), std::min(pending, kCopyBlock));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            Failed();
        }
        WriteAll(block.get(), static_cast<std::size_t>(got));
        pending -= static_cast<std::size_t>(got);
    }
}

void PdfWriter::ReadWriteCopy(int in, std::uint64_t from, std::uint64_t left,
                              const std::string& name)
{
    std::unique_ptr<char[]> block(new char[kCopyBlock]);
    while (left > 0)
    {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBlock));
        if (!ReadWhole(in, from, block.get(), chunk))
        {
            ShortRead(name);
        }
        WriteAll(block.get(), chunk);
        from += chunk;
        left -= chunk;
    }
}

void PdfWriter::Finish(int root, int info, std::string_view id)
{
    // Taken before the table is put, as startxref has to name the table's first byte.
    const std::uint64_t xref = m_offset;
    if (xref > kMaxOffset)
    {
        CrossReferenceEntry(xref); // raises
    }
    // The count is one more than the objects, for entry 0, the head of the free list. Three
    // objects give "0 4" here and /Size 4 below.
    Put("xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (std::uint64_t offset : m_offsets)
    {
        if (offset == 0)
        {
            throw std::logic_error("an object was reserved and never written");
        }
        Put(CrossReferenceEntry(offset));
    }
    Put("trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
        std::to_string(root) + " 0 R /Info " + std::to_string(info) + " 0 R" +
        (id.empty() ? std::string() : " /ID [" + HexString(id) + " " + HexString(id) + "]") +
        " >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    Flush();
    const int fd = m_fd;
    // Given up before the close, so that the destructor does not close the same number again, even
    // when this close fails.
    m_fd = -1;
    if (::close(fd) != 0)
    {
        Failed();
    }
}

} // namespace pdflib
