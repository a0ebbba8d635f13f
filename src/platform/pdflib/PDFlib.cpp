#include "platform/pdflib/PDFlib.h"

#include "platform/pdflib/ImageLoader.h"
#include "platform/pdflib/SegmentProvider.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace
{

enum class Scope
{
    Object,   // before open_file
    Document, // between pages
    Page,     // between begin_page_ext and end_page_ext
    Done      // closed, or abandoned after an error
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Numbers in content streams and arrays: at most four decimals, no trailing zeros.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
    {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The PDF date form: D:YYYYMMDDHHmmSS and the offset from UTC as +HH'mm'.
std::string PdfDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
    const long offset = local.tm_gmtoff;
    if (offset == 0)
    {
        return std::string(text) + "Z";
    }
    const int minutes = static_cast<int>(std::labs(offset) / 60 % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

QPDFObjectHandle ImageDictionary(QPDF& pdf, const pdflib::PageImage& image)
{
    using pdflib::PageImage;
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(image.bitsPerComponent));
    switch (image.colourSpace)
    {
    case PageImage::ColourSpace::Gray:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        break;
    case PageImage::ColourSpace::Rgb:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        break;
    case PageImage::ColourSpace::Cmyk:
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
        break;
    case PageImage::ColourSpace::Indexed:
    {
        QPDFObjectHandle space = QPDFObjectHandle::newArray();
        space.appendItem(QPDFObjectHandle::newName("/Indexed"));
        space.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
        space.appendItem(
            QPDFObjectHandle::newInteger(static_cast<long long>(image.palette.size() / 3) - 1));
        space.appendItem(QPDFObjectHandle::newString(image.palette));
        dict.replaceKey("/ColorSpace", space);
        break;
    }
    }
    if (image.inverted || image.invertedCmyk)
    {
        QPDFObjectHandle decode = QPDFObjectHandle::newArray();
        const int components = image.invertedCmyk ? 4 : 1;
        for (int i = 0; i < components; ++i)
        {
            decode.appendItem(QPDFObjectHandle::newInteger(1));
            decode.appendItem(QPDFObjectHandle::newInteger(0));
        }
        dict.replaceKey("/Decode", decode);
    }
    QPDFObjectHandle stream = pdf.newStream();
    stream.replaceDict(dict);
    return stream;
}

QPDFObjectHandle Filter(const pdflib::PageImage& image)
{
    return image.filter.empty() ? QPDFObjectHandle::newNull()
                                : QPDFObjectHandle::newName("/" + image.filter);
}

QPDFObjectHandle DecodeParms(const pdflib::PageImage& image)
{
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    if (image.filter == "CCITTFaxDecode")
    {
        parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.width));
        parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(image.height));
        if (image.blackIs1)
        {
            parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(true));
        }
    }
    else if (image.predictorColours > 0)
    {
        parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(2));
        parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(image.predictorColours));
        parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(image.bitsPerComponent));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.width));
    }
    else if (image.colourTransform >= 0)
    {
        parms.replaceKey("/ColorTransform", QPDFObjectHandle::newInteger(image.colourTransform));
    }
    else
    {
        return QPDFObjectHandle::newNull();
    }
    return parms;
}

} // namespace

PDFlib::Exception::Exception(int errnum, const std::string& errmsg, const std::string& apiname)
    : std::runtime_error(errmsg), m_errnum(errnum), m_apiname(apiname)
{
}

struct PDFlib::Impl
{
    struct LoadedImage
    {
        QPDFObjectHandle xobject;
        double width = 0;  // points
        double height = 0; // points
    };

    Scope scope = Scope::Object;
    std::string version = "1.4";
    std::string path;
    std::unique_ptr<std::FILE, FileCloser> file;
    QPDF pdf;
    std::shared_ptr<pdflib::SegmentProvider> provider = std::make_shared<pdflib::SegmentProvider>();
    std::vector<std::pair<std::string, std::string>> info;
    std::map<int, LoadedImage> images;
    int nextImage = 0;
    int pages = 0;

    // The page being built.
    double pageWidth = 0;
    double pageHeight = 0;
    std::string content;
    QPDFObjectHandle xobjects;
    int placed = 0;

    void Require(Scope wanted, const char* api) const
    {
        if (scope != wanted)
        {
            static const char* names[] = {"object", "document", "page", "closed"};
            throw Exception(kErrorScope,
                            std::string("function must not be called in '") +
                                names[static_cast<int>(scope)] + "' scope",
                            api);
        }
    }
};

// Turns whatever a library call raises into PDFlib::Exception, in this one place; an
// object that raised is closed for good.
template <typename Body> auto Guarded(Scope& scope, const char* api, Body body) -> decltype(body())
{
    try
    {
        return body();
    }
    catch (const PDFlib::Exception&)
    {
        scope = Scope::Done;
        throw;
    }
    catch (const std::bad_alloc&)
    {
        scope = Scope::Done;
        throw PDFlib::Exception(PDFlib::kErrorMemory, "out of memory", api);
    }
    catch (const std::exception& e)
    {
        scope = Scope::Done;
        throw PDFlib::Exception(PDFlib::kErrorInternal, e.what(), api);
    }
}

PDFlib::PDFlib()
{
    try
    {
        m_impl = std::make_unique<Impl>();
        m_impl->pdf.setSuppressWarnings(true);
        m_impl->pdf.emptyPDF();
    }
    catch (const std::exception& e)
    {
        throw Exception(kErrorMemory, e.what(), "PDF_new");
    }
}

PDFlib::~PDFlib() = default;

void PDFlib::set_parameter(const std::string& key, const std::string& value)
{
    Guarded(m_impl->scope, "PDF_set_parameter",
            [&]
            {
                if (key != "compatibility")
                {
                    throw Exception(kErrorParameter, "Unknown parameter '" + key + "'",
                                    "PDF_set_parameter");
                }
                m_impl->Require(Scope::Object, "PDF_set_parameter");
                static const char* known[] = {"1.3", "1.4", "1.5", "1.6", "1.7"};
                if (std::find(std::begin(known), std::end(known), value) == std::end(known))
                {
                    throw Exception(kErrorParameter,
                                    "Unknown value '" + value + "' for compatibility",
                                    "PDF_set_parameter");
                }
                m_impl->version = value;
            });
}

int PDFlib::open_file(const std::string& filename)
{
    return Guarded(m_impl->scope, "PDF_open_file",
                   [&]
                   {
                       m_impl->Require(Scope::Object, "PDF_open_file");
                       struct stat info;
                       if (filename.empty() ||
                           (::stat(filename.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
                       {
                           return -1;
                       }
                       m_impl->file.reset(std::fopen(filename.c_str(), "wb"));
                       if (!m_impl->file)
                       {
                           return -1;
                       }
                       m_impl->path = filename;
                       m_impl->scope = Scope::Document;
                       return 1;
                   });
}

void PDFlib::set_info(const std::string& key, const std::string& value)
{
    Guarded(m_impl->scope, "PDF_set_info",
            [&]
            {
                if (m_impl->scope != Scope::Page)
                {
                    m_impl->Require(Scope::Document, "PDF_set_info");
                }
                if (key.empty() || key == "Producer" || key == "CreationDate" || key == "ModDate" ||
                    key.find_first_of(" /()<>[]{}%#") != std::string::npos)
                {
                    throw Exception(kErrorParameter, "Info key '" + key + "' cannot be set",
                                    "PDF_set_info");
                }
                m_impl->info.emplace_back(key, value);
            });
}

int PDFlib::load_image(const std::string& imagetype, const std::string& filename,
                       const std::string& optlist)
{
    return Guarded(
        m_impl->scope, "PDF_load_image",
        [&]
        {
            if (m_impl->scope != Scope::Page)
            {
                m_impl->Require(Scope::Document, "PDF_load_image");
            }
            if (!Trimmed(optlist).empty())
            {
                throw Exception(kErrorParameter, "Unknown option in '" + optlist + "'",
                                "PDF_load_image");
            }
            static const std::map<std::string, pdflib::ImageType> types = {
                {"auto", pdflib::ImageType::Auto},
                {"tiff", pdflib::ImageType::Tiff},
                {"jpeg", pdflib::ImageType::Jpeg},
                {"png", pdflib::ImageType::Png}};
            const auto type = types.find(imagetype);
            if (type == types.end())
            {
                throw Exception(kErrorParameter, "Unknown image type '" + imagetype + "'",
                                "PDF_load_image");
            }
            std::optional<pdflib::PageImage> image = pdflib::LoadPageImage(type->second, filename);
            if (!image)
            {
                return -1;
            }
            Impl::LoadedImage loaded;
            loaded.xobject = ImageDictionary(m_impl->pdf, *image);
            loaded.xobject.replaceStreamData(m_impl->provider, Filter(*image), DecodeParms(*image));
            m_impl->provider->Add(loaded.xobject.getObjGen(), std::move(image->segments));
            // A resolution no scanner has (a damaged tag) would make a page of no size
            // or of miles; such an image is placed at 72 dots per inch, like one
            // without a resolution.
            const bool plausible = std::isfinite(image->xDpi) && std::isfinite(image->yDpi) &&
                                   image->xDpi >= 1 && image->yDpi >= 1 && image->xDpi <= 100000 &&
                                   image->yDpi <= 100000;
            const double xDpi = plausible ? image->xDpi : 72.0;
            const double yDpi = plausible ? image->yDpi : 72.0;
            loaded.width = image->width * 72.0 / xDpi;
            loaded.height = image->height * 72.0 / yDpi;
            const int handle = m_impl->nextImage++;
            m_impl->images.emplace(handle, std::move(loaded));
            return handle;
        });
}

void PDFlib::begin_page_ext(double width, double height, const std::string& optlist)
{
    Guarded(m_impl->scope, "PDF_begin_page_ext",
            [&]
            {
                m_impl->Require(Scope::Document, "PDF_begin_page_ext");
                if (!Trimmed(optlist).empty())
                {
                    throw Exception(kErrorParameter, "Unknown option in '" + optlist + "'",
                                    "PDF_begin_page_ext");
                }
                if (!(width > 0) || !(height > 0) || !std::isfinite(width) ||
                    !std::isfinite(height))
                {
                    throw Exception(kErrorParameter, "Page size must be positive",
                                    "PDF_begin_page_ext");
                }
                m_impl->pageWidth = width;
                m_impl->pageHeight = height;
                m_impl->content.clear();
                m_impl->xobjects = QPDFObjectHandle::newDictionary();
                m_impl->placed = 0;
                m_impl->scope = Scope::Page;
            });
}

void PDFlib::fit_image(int image, double x, double y, const std::string& optlist)
{
    Guarded(m_impl->scope, "PDF_fit_image",
            [&]
            {
                m_impl->Require(Scope::Page, "PDF_fit_image");
                const std::string option = Trimmed(optlist);
                if (!option.empty() && option != "adjustpage")
                {
                    throw Exception(kErrorParameter, "Unknown option in '" + optlist + "'",
                                    "PDF_fit_image");
                }
                const auto it = m_impl->images.find(image);
                if (it == m_impl->images.end())
                {
                    throw Exception(kErrorHandle, "Bad image handle " + std::to_string(image),
                                    "PDF_fit_image");
                }
                const Impl::LoadedImage& loaded = it->second;
                const std::string name = "/Im" + std::to_string(m_impl->placed++);
                m_impl->xobjects.replaceKey(name, loaded.xobject);
                m_impl->content += "q " + Number(loaded.width) + " 0 0 " + Number(loaded.height) +
                                   " " + Number(x) + " " + Number(y) + " cm " + name + " Do Q\n";
                if (option == "adjustpage")
                {
                    m_impl->pageWidth = x + loaded.width;
                    m_impl->pageHeight = y + loaded.height;
                }
            });
}

void PDFlib::close_image(int image)
{
    Guarded(m_impl->scope, "PDF_close_image",
            [&]
            {
                if (m_impl->scope != Scope::Page)
                {
                    m_impl->Require(Scope::Document, "PDF_close_image");
                }
                if (m_impl->images.erase(image) == 0)
                {
                    throw Exception(kErrorHandle, "Bad image handle " + std::to_string(image),
                                    "PDF_close_image");
                }
            });
}

void PDFlib::end_page_ext(const std::string& optlist)
{
    Guarded(
        m_impl->scope, "PDF_end_page_ext",
        [&]
        {
            m_impl->Require(Scope::Page, "PDF_end_page_ext");
            if (!Trimmed(optlist).empty())
            {
                throw Exception(kErrorParameter, "Unknown option in '" + optlist + "'",
                                "PDF_end_page_ext");
            }
            if (!(m_impl->pageWidth > 0) || !(m_impl->pageHeight > 0))
            {
                throw Exception(kErrorParameter, "Page size must be positive", "PDF_end_page_ext");
            }
            QPDF& pdf = m_impl->pdf;
            QPDFObjectHandle mediaBox = QPDFObjectHandle::newArray();
            mediaBox.appendItem(QPDFObjectHandle::newInteger(0));
            mediaBox.appendItem(QPDFObjectHandle::newInteger(0));
            mediaBox.appendItem(QPDFObjectHandle::parse(Number(m_impl->pageWidth)));
            mediaBox.appendItem(QPDFObjectHandle::parse(Number(m_impl->pageHeight)));
            QPDFObjectHandle procSet = QPDFObjectHandle::parse("[/PDF /ImageB /ImageC /ImageI]");
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/ProcSet", procSet);
            if (m_impl->placed > 0)
            {
                resources.replaceKey("/XObject", m_impl->xobjects);
            }
            QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/MediaBox", mediaBox);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", pdf.newStream(m_impl->content));
            QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                                false);
            m_impl->xobjects = QPDFObjectHandle();
            m_impl->content.clear();
            ++m_impl->pages;
            m_impl->scope = Scope::Document;
        });
}

void PDFlib::close()
{
    Guarded(m_impl->scope, "PDF_close",
            [&]
            {
                m_impl->Require(Scope::Document, "PDF_close");
                if (m_impl->pages == 0)
                {
                    m_impl->file.reset();
                    throw Exception(kErrorNoPages, "The document has no pages", "PDF_close");
                }
                QPDF& pdf = m_impl->pdf;
                QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
                for (const auto& [key, value] : m_impl->info)
                {
                    info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
                }
                info.replaceKey("/Producer", QPDFObjectHandle::newString(kProducer));
                info.replaceKey("/CreationDate",
                                QPDFObjectHandle::newString(PdfDate(std::time(nullptr))));
                pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

                std::FILE* out = m_impl->file.get();
                // qpdf gathers every stream in fresh buffers before writing it. With
                // glibc's default thresholds the freed buffers of one page image go back
                // to the system and the next page faults them in again, which costs more
                // than the writing itself; keep buffers up to a page image's size in the
                // heap, and hand the memory back once the document is written.
                mallopt(M_MMAP_THRESHOLD, 32 << 20);
                mallopt(M_TRIM_THRESHOLD, 64 << 20);
                struct Trim
                {
                    ~Trim() { malloc_trim(0); }
                } trim;
                try
                {
                    QPDFWriter writer(pdf);
                    writer.setOutputFile(m_impl->path.c_str(), out, false);
                    // The image data is final as it stands: no recompression, no decoding, no
                    // object streams (PDF 1.4 has none) and no content rewriting.
                    writer.setObjectStreamMode(qpdf_o_disable);
                    writer.setCompressStreams(false);
                    writer.setDecodeLevel(qpdf_dl_none);
                    writer.setRecompressFlate(false);
                    writer.setContentNormalization(false);
                    writer.setPreserveUnreferencedObjects(false);
                    writer.forcePDFVersion(m_impl->version);
                    writer.write();
                }
                catch (const std::bad_alloc&)
                {
                    throw;
                }
                catch (const std::exception& e)
                {
                    m_impl->file.reset();
                    throw Exception(kErrorWrite, e.what(), "PDF_close");
                }
                // A full disk may only show when the last buffer goes out.
                const bool flushed = std::fflush(out) == 0 && std::ferror(out) == 0;
                const int error = errno;
                const bool closed = std::fclose(m_impl->file.release()) == 0;
                if (!flushed || !closed)
                {
                    throw Exception(kErrorWrite,
                                    m_impl->path + ": " + std::strerror(flushed ? errno : error),
                                    "PDF_close");
                }
                m_impl->scope = Scope::Done;
            });
}
