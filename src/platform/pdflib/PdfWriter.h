// Writes a PDF file front to back: the header, then objects in the order they come,
// then the cross-reference table and the trailer. Image data is moved from its files
// into the document by the kernel where it can (spliced through a pipe of the writer's
// own), else through one block of memory, so that a document of any size is written in
// the same small memory: what stays is a byte offset per object.
//
// One writer is used by one thread at a time. Every failed write raises WriteError
// (ImageSource.h) with the file's name and the system's reason; the writer is then of
// no further use.
#pragma once

#include "platform/pdflib/PageImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdflib
{

// PDF 1.4's cross-reference entries carry ten digits.
inline constexpr std::uint64_t kMaxOffset = 9'999'999'999ULL;

// The 20-byte cross-reference entry of an object at `offset`. Raises WriteError when
// the offset needs more than ten digits.
std::string CrossReferenceEntry(std::uint64_t offset);

// A text string object: a literal string with (, ) and \ escaped and control bytes as
// octal escapes when the UTF-8 text is plain ASCII; otherwise UTF-16BE with its byte
// order mark as a hex string. Bytes that are not UTF-8 are taken as U+FFFD.
std::string TextString(std::string_view utf8);

// The next code point of UTF-8 text at `at`, advancing it; U+FFFD for a byte that does
// not start a well-formed sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& at);

// A hex string of any bytes.
std::string HexString(std::string_view bytes);

// A literal string of any bytes: (, ) and \ escaped, and line ends, which a reader
// would take as \n whatever they were, as \r and \n.
std::string LiteralString(std::string_view bytes);

class PdfWriter
{
public:
    // Takes the descriptor, open for writing at offset 0, and closes it in Finish or
    // in the destructor. `name` is the file's path, for messages. Writes the header:
    // "%PDF-" version and a comment line of bytes above 127, so that transfers treat
    // the file as binary.
    PdfWriter(int fd, std::string name, const std::string& version);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Reserves the next object number (from 1); the object may be written later.
    int NewObject();

    // Writes a reserved object whose body is `body`.
    void Object(int number, std::string_view body);

    // Writes a reserved stream object: the dictionary's entries `entries` (without
    // the brackets and without /Length), and the segments' bytes as its data. A file
    // segment whose stamp is to be checked must belong to a file of that very size
    // and time still; raises WriteError otherwise, or when the file has fewer bytes.
    void Stream(int number, std::string_view entries, const std::vector<PageImage::Segment>& data);

    // Writes the cross-reference table and the trailer (Root and Info the given
    // objects; ID both halves `id` when it is not empty), and closes the file,
    // checking that too. Every reserved object must have been written.
    void Finish(int root, int info, std::string_view id = {});

    std::uint64_t Offset() const { return m_offset; }

private:
    void Begin(int number);
    void Put(std::string_view text);
    void Flush();
    // Asks the system to begin writing what was written since the last time, once that
    // is a step's worth.
    void StartWriteback();
    void WriteAll(const char* data, std::size_t length);
    void Copy(const PageImage::Segment& segment);
    // Move `left` bytes of `in` from `from` to the document, advancing both by what
    // went out. The splice gives up (leaving the rest) when either file takes none.
    void SpliceCopy(int in, std::uint64_t& from, std::uint64_t& left, const std::string& name);
    void ReadWriteCopy(int in, std::uint64_t from, std::uint64_t left, const std::string& name);
    bool OpenPipe();
    // Writes the `pending` bytes the pipe holds.
    void DrainPipe(std::size_t pending);
    [[noreturn]] void Failed() const;
    [[noreturn]] void ShortRead(const std::string& name) const;

    enum class CopyMode
    {
        Splice,
        ReadWrite
    };

    int m_fd;
    std::string m_name;
    std::unique_ptr<char[]> m_buffer; // of kBufferSize bytes, m_used of them held
    std::size_t m_used = 0;
    std::uint64_t m_offset = 0;
    std::uint64_t m_writebackFrom = 0; // what was written before it is being written back
    std::vector<std::uint64_t> m_offsets; // of object n at n - 1; 0 until written
    CopyMode m_mode = CopyMode::Splice;
    int m_pipeIn = -1; // the pipe's write end, -1 until the first splice
    int m_pipeOut = -1;
    std::size_t m_pipeSize = 0;
};

} // namespace pdflib
