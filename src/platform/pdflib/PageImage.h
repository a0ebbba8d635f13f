// What the PDF library knows of one loaded image: its layout, how its samples are
// encoded for the PDF image dictionary, and where the encoded bytes are. The bytes
// stay where they are (the image file, or a private temporary file for converted
// images) until the image's page is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pdflib
{

class DataCheck;

// An open file descriptor, closed when the last owner lets go of it.
class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A file's size and modification time (nanoseconds) as one fstat saw them.
struct FileStamp
{
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};

struct PageImage
{
    enum class ColourSpace
    {
        Gray,
        Rgb,
        Cmyk,
        Indexed // over RGB, with palette
    };

    // A piece of the encoded stream: literal bytes, or a byte range of an open file.
    struct Segment
    {
        std::string bytes;
        std::shared_ptr<const FileHandle> file;
        std::string name; // the file's path, for messages
        // A page image file must still be as it was when it was loaded (a private
        // store of converted data is nobody else's to change).
        bool checkStamp = false;
        FileStamp stamp;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;

        std::uint64_t Size() const { return file ? length : bytes.size(); }
    };

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Dots per inch; 0 when the image records none.
    double xDpi = 0;
    double yDpi = 0;

    ColourSpace colourSpace = ColourSpace::Gray;
    int bitsPerComponent = 8;
    std::string palette;       // RGB triples, for Indexed
    bool inverted = false;     // samples run from white to black (Decode [1 0])
    bool invertedCmyk = false; // Adobe CMYK JPEG (Decode [1 0 1 0 1 0 1 0])

    // "" (none), "CCITTFaxDecode", "FlateDecode" or "DCTDecode".
    std::string filter;
    // Group 4 parameters.
    bool blackIs1 = false;
    // TIFF horizontal predictor on Flate data: its sample count per pixel.
    int predictorColours = 0;
    // DCT colour transform: -1 leaves the decoder's default.
    int colourTransform = -1;

    std::vector<Segment> segments;

    // For data passed through as the file holds it: decodes it and says why it cannot
    // be placed (DataCheck.h). Any threads; the plan's files stay open while it runs.
    // Null for data the loader has decoded already.
    std::shared_ptr<DataCheck> check;
};

} // namespace pdflib
