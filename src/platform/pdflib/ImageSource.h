// The pieces every image format's loader shares: the page image file opened once (one
// descriptor, one fstat), byte ranges of it for the document, and the store that holds
// the Flate data of converted layouts in a private temporary file.
//
// Any thread; each object is used by one thread at a time.
#pragma once

#include "platform/pdflib/PageImage.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace pdflib
{

// A write of the library's own that failed (a full temporary folder, an I/O error):
// not a fault of the page image, so it ends the document as a library error.
class WriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Closes a stdio stream; its result does not matter where this is used (reading).
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A page image file, open for reading.
struct ImageFile
{
    std::string path;
    std::shared_ptr<const FileHandle> handle;
    FileStamp stamp;

    // Opens a regular file without waiting (a pipe or a device under a page image's
    // name could block or never end) and stats it once. Nothing for anything else.
    static std::optional<ImageFile> Open(const std::string& path);

    // Reads exactly `length` bytes at `offset`; false when the file has fewer.
    bool ReadAt(std::uint64_t offset, void* into, std::size_t length) const;

    // The bytes offset .. offset + length as a piece of the document's stream; checked
    // against the stamp when the page is written.
    PageImage::Segment Range(std::uint64_t offset, std::uint64_t length) const;

    // A stdio stream of its own over the same open file, from its start (for readers
    // that take one); null when none can be made.
    std::unique_ptr<std::FILE, FileCloser> Stream() const;
};

// Deflates the samples of a converted image into an unlinked file in the user's
// temporary folder. Every write is checked: a failure raises WriteError, never a
// short image.
class ConvertedStore
{
public:
    // Raises WriteError when no temporary file can be made.
    ConvertedStore();
    ~ConvertedStore();
    ConvertedStore(const ConvertedStore&) = delete;
    ConvertedStore& operator=(const ConvertedStore&) = delete;

    void Write(const unsigned char* data, std::size_t length);

    // Ends the data and makes it the image's one segment, with the Flate filter and
    // no predictor. Raises WriteError.
    void Finish(PageImage& image);

private:
    void Deflate(int flush);
    void Put(const unsigned char* data, std::size_t length);

    std::shared_ptr<const FileHandle> m_file;
    z_stream m_zip{};
    std::unique_ptr<unsigned char[]> m_out;
    std::uint64_t m_written = 0;
};

} // namespace pdflib
