// The PDF library of the conversion: a document writer with the operations, argument
// values and failure results of a PDF generation kit's object wrapper, built on a
// streaming PDF writer of our own (PdfWriter.h) and libtiff and libpng (page images).
//
// Use, in this order: set_parameter("compatibility", "1.4"); open_file(path);
// set_info(...); then per page load_image, begin_page_ext, fit_image, close_image,
// end_page_ext; close(); then refused_images(). The document is written front to back
// as it is made. Image data is not read into memory at load_image: image data that is
// to be passed through as the file holds it is decoded from load_image on, by a pool
// of worker threads (one a processor core; Deflate data in independent pieces is
// decoded on several cores at once), and a page is written once that check of its
// images has ended (at an end_page_ext some pages later, or at close), its image data
// going from the image files into the document then, so the files must stay as they
// are until close. A page whose image data proves damaged is left out (refused_images names its
// file). Whatever the document's size, the library holds a few pages (one a processor
// core), a few megabytes of buffers a worker and a few bytes per object.
//
// Every document is PDF/A-2b (PdfA.h): XMP metadata repeating the information
// dictionary, an sRGB output intent, a file identifier, CMYK pages described by an
// installed CMYK profile, no LZW data (such images are converted to Flate), nothing
// encrypted or transparent.
//
// Library errors (an operation out of order, an unknown option, an I/O failure while
// writing, a document without pages) raise PDFlib::Exception; the object can then only
// be deleted. The two ordinary failures, a file that cannot be created and an image
// that cannot be loaded, are the -1 results of open_file and load_image.
//
// One object is used by one thread at a time; objects are independent of each other.
// Nothing is written to standard output or standard error.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class PDFlib
{
public:
    // A library error: its number, its message and the API function that raised it.
    class Exception : public std::runtime_error
    {
    public:
        Exception(int errnum, const std::string& errmsg, const std::string& apiname);
        int get_errnum() const { return m_errnum; }
        std::string get_errmsg() const { return what(); }
        std::string get_apiname() const { return m_apiname; }

    private:
        int m_errnum;
        std::string m_apiname;
    };

    // Error numbers of PDFlib::Exception.
    static constexpr int kErrorMemory = 1000;    // out of memory
    static constexpr int kErrorScope = 2000;     // operation not allowed at this point
    static constexpr int kErrorParameter = 1100; // unknown parameter, value or option
    static constexpr int kErrorHandle = 1200;    // no such image handle
    static constexpr int kErrorNoPages = 2100;   // close() of a document without pages
    static constexpr int kErrorWrite = 1300;     // the document could not be written
    static constexpr int kErrorProfile = 1400;   // no sRGB colour profile is installed
    static constexpr int kErrorInternal = 9000;  // anything else the writer reported

    // The Producer entry of every document.
    static constexpr const char* kProducer = "Ledgerly 1.0.0 (C++/Win32)";

    // Raises Exception (kErrorMemory) when no library object can be made.
    PDFlib();
    // Releases everything; a document still open is abandoned (its file is closed as
    // it stands, never completed).
    ~PDFlib();
    PDFlib(const PDFlib&) = delete;
    PDFlib& operator=(const PDFlib&) = delete;

    // Only "compatibility" is known, with "1.3" to "1.7": the version the document is
    // written as. Before open_file only.
    void set_parameter(const std::string& key, const std::string& value);

    // Creates (or truncates) the document's file. Returns 1 when the document is open,
    // -1 when the file cannot be created (missing or unwritable folder, a folder of
    // that name, no permission). Raises Exception with kErrorProfile, before anything
    // is created, when no sRGB profile is installed (PdfA.h): every document is
    // written as PDF/A-2b, with that profile as its output intent.
    int open_file(const std::string& filename);

    // An entry of the document information dictionary. "Producer", "CreationDate" and
    // "ModDate" are the library's own and raise Exception.
    void set_info(const std::string& key, const std::string& value);

    // Reads the image's layout (not its data). imagetype is "auto" (detected from the
    // file), "tiff", "jpeg" or "png"; optlist must be empty. Returns an image handle
    // (0 or more), or -1 when the file is missing, unreadable, damaged, larger than
    // the library takes (pixel count capped) or of a kind it cannot place (a CMYK
    // JPEG when no CMYK profile is installed).
    int load_image(const std::string& imagetype, const std::string& filename,
                   const std::string& optlist);

    // Begins a page of width × height points; optlist must be empty.
    void begin_page_ext(double width, double height, const std::string& optlist);

    // Places the image with its lower left corner at (x, y) at its natural size: its
    // pixels at its resolution, 72 dots per inch when it has none (or one outside 1 to
    // 100000 dots per inch, which only a damaged file records). With "adjustpage"
    // the page becomes (x + width) × (y + height) points.
    void fit_image(int image, double x, double y, const std::string& optlist);

    // A word the page shows, as text recognition found it: its text (UTF-8) and its
    // box in pixels of the image (y growing downwards). `line` numbers its text line;
    // read upright, `descent` is how far the box reaches below the line's baseline
    // and `ascent` how high the line rises above it, in pixels. Without an ascent
    // (0) the word is fitted to its box alone.
    struct Word
    {
        std::string text;
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        int line = 0;
        double descent = 0;
        double ascent = 0;
    };

    // Beyond the kit: draws `words` invisibly (text render mode 3, in a glyph-less
    // embedded font) over the image placed on this page at (x, y) by fit_image, each
    // stretched over its box (its ends within a millimetre, never reaching further
    // right than the box), the words of a line on its baseline, so that a reader
    // finds, selects and copies them where the picture shows them. `rotation` (0, 90, 180 or 270) is how far the image is
    // turned clockwise to be read: the words run that way, and the page is shown
    // turned by it (/Rotate). Raises Exception (kErrorParameter) for another rotation.
    void fit_image_text(int image, double x, double y, int rotation,
                        const std::vector<Word>& words);

    // Releases the handle; a page that shows the image keeps it.
    void close_image(int image);

    // Ends the page; optlist must be empty. Once more pages wait than one a processor
    // core, writes the oldest (waiting for its check), and raises the write errors
    // close() raises.
    void end_page_ext(const std::string& optlist);

    // Completes the document (its last page, the page tree, the information
    // dictionary, the cross-reference table and the trailer) and closes its file.
    // Raises Exception with kErrorNoPages when no page was made or every page showed
    // damaged data (the file is left with no page) and with kErrorWrite when writing
    // fails (disk full, an
    // image file gone or changed since load_image, a document past PDF 1.4's
    // 9,999,999,999 bytes); the partly written file is left for the caller to remove.
    // end_page_ext, which writes the pages before it, raises the same write errors,
    // and load_image raises kErrorWrite when a converted image cannot be stored in the
    // temporary folder.
    void close();

    // The files of the images whose data proved damaged when their pages were to be
    // written (compressed data that does not decode whole: corrupt codes, data cut
    // short, a declared size far beyond the data): their pages are not in the
    // document. Complete once close() has returned; in the order of their pages.
    std::vector<std::string> refused_images() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
