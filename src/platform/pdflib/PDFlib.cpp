#include "platform/pdflib/PDFlib.h"

#include "platform/pdflib/DataCheck.h"
#include "platform/pdflib/GlyphlessFont.h"
#include "platform/pdflib/ImageLoader.h"
#include "platform/pdflib/ImageSource.h"
#include "platform/pdflib/PdfA.h"
#include "platform/pdflib/PdfWriter.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace
{

// Require uses the values as indexes into its list of names, so both must keep the same order.
enum class Scope
{
    Object,   // before open_file
    Document, // between pages
    Page,     // between begin_page_ext and end_page_ext
    // Nothing moves the scope on from here; each later call on the document raises.
    Done      // closed, or abandoned after an error
};

// Numbers in content streams and arrays: at most four decimals, no trailing zeros.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    // The four decimals are always printed, so only zeros after the point can go: 100.0000 becomes
    // "100." and then 100, 12.5000 becomes 12.5. A tiny negative such as -0.00001 ends as "-0" and
    // is returned as 0.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
    {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// A name object: bytes outside the printable ASCII range as #XX.
std::string Name(const std::string& key)
{
    std::string name = "/";
    for (char c : key)
    {
        const auto b = static_cast<unsigned char>(c);
        // The byte C3 becomes #C3; the unsigned cast keeps it from being printed as a negative
        // number. Delimiters and # itself pass unchanged, so the key must hold none of them, which
        // set_info sees to.
        if (b <= 0x20 || b >= 0x7F)
        {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "#%02X", b);
            name += escaped;
        }
        else
        {
            name += c;
        }
    }
    return name;
}

// Text of blanks alone gives an empty string, so callers can test for "no options" with empty().
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The image's dictionary entries, without /Length.
std::string ImageEntries(const pdflib::PageImage& image)
{
    using pdflib::PageImage;
    std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                    " /Height " + std::to_string(image.height) + " /BitsPerComponent " +
                    std::to_string(image.bitsPerComponent) + " /ColorSpace ";
    switch (image.colourSpace)
    {
    case PageImage::ColourSpace::Gray:
        d += "/DeviceGray";
        break;
    case PageImage::ColourSpace::Rgb:
        d += "/DeviceRGB";
        break;
    case PageImage::ColourSpace::Cmyk:
        d += "/DeviceCMYK";
        break;
    case PageImage::ColourSpace::Indexed:
        // The palette has three bytes an entry and PDF wants the highest index, not the count: 768
        // bytes give 255. It must hold at least one entry.
        d += "[/Indexed /DeviceRGB " + std::to_string(image.palette.size() / 3 - 1) + " " +
             pdflib::HexString(image.palette) + "]";
        break;
    }
    if (image.inverted || image.invertedCmyk)
    {
        // /Decode takes one pair for each component: four for CMYK, one for images with a single
        // component. Each pair swaps the ends of the range.
        d += image.invertedCmyk ? " /Decode [1 0 1 0 1 0 1 0]" : " /Decode [1 0]";
    }
    if (!image.filter.empty())
    {
        d += " /Filter /" + image.filter;
    }
    // At most one /DecodeParms is written, so the cases exclude one another: the fax parameters
    // come first, then the predictor, then the colour transform.
    if (image.filter == "CCITTFaxDecode")
    {
        // /K -1 means pure two-dimensional coding (Group 4).
        d += " /DecodeParms << /K -1 /Columns " + std::to_string(image.width) + " /Rows " +
             std::to_string(image.height) + (image.blackIs1 ? " /BlackIs1 true" : "") + " >>";
    }
    else if (image.predictorColours > 0)
    {
        // Predictor 2 is TIFF's horizontal differencing. The reader needs the colours, depth and
        // columns to find the sample to the left and the start of each row.
        d += " /DecodeParms << /Predictor 2 /Colors " + std::to_string(image.predictorColours) +
             " /BitsPerComponent " + std::to_string(image.bitsPerComponent) + " /Columns " +
             std::to_string(image.width) + " >>";
    }
    else if (image.colourTransform >= 0)
    {
        // A negative value leaves the entry out, and the PDF reader then applies its own default.
        d += " /DecodeParms << /ColorTransform " + std::to_string(image.colourTransform) + " >>";
    }
    return d;
}

} // namespace

PDFlib::Exception::Exception(int errnum, const std::string& errmsg, const std::string& apiname)
    : std::runtime_error(errmsg), m_errnum(errnum), m_apiname(apiname)
{
}

struct PDFlib::Impl
{
    // A loaded image; a page that shows it keeps it after its handle is closed.
    struct Image
    {
        pdflib::PageImage plan;
        double width = 0;  // points
        double height = 0; // points
        int object = 0;    // its stream's object, once a page shows it
        bool written = false;
        // The check of data passed through, running on the pool from the load on:
        // empty when the data decodes whole, else why it does not.
        std::shared_future<std::string> damage;
        bool refused = false; // its data proved damaged: no page shows it
        std::string path;     // the file it was loaded from
    };

    // A page that has ended and is not yet written.
    struct Page
    {
        double width = 0;
        double height = 0;
        std::string content;
        std::vector<std::shared_ptr<Image>> images; // /Im0, /Im1, ...
        int rotate = 0;
        bool text = false; // shows the text font
    };

    static constexpr int kCatalog = 1;
    static constexpr int kPages = 2;
    static constexpr int kInfo = 3;
    static constexpr int kMetadata = 4;
    static constexpr int kOutputIntent = 5;
    static constexpr int kRgbProfile = 6;

    Scope scope = Scope::Object;
    std::string version = "1.4";
    std::unique_ptr<pdflib::PdfWriter> writer;
    // Kept in the order in which the keys were first set, which is the order close writes them in.
    std::vector<std::pair<std::string, std::string>> info;
    // The open handles only. Removing one here does not free an image that a page still shares.
    std::map<int, std::shared_ptr<Image>> images;
    // Counts up and is not reused, so the handle of a closed image stays invalid.
    int nextImage = 0;
    // The pages already written, in document order; close turns them into the /Kids array.
    std::vector<int> pageObjects;
    // Counts the pages ended, including the one still waiting in `ended`.
    int pages = 0;

    // The colour space of pages with CMYK images: [/ICCBased profile], written with the
    // first such page.
    std::optional<pdflib::ColourProfile> cmykProfile;
    bool cmykLookedFor = false;
    int cmykSpace = 0;
    int font = 0; // the text layer's font, written with the first page of text
    // Its ToUnicode map, written at close with the codes the document shows.
    int toUnicode = 0;
    std::vector<bool> shown = std::vector<bool>(0x10000, false);

    Page page;                 // the page being built
    // Pages ended and not yet written, oldest first: each is written once the checks
    // of its images' data have ended, while later pages are loaded and checked on
    // other cores.
    std::deque<Page> ended;
    std::vector<std::string> refused; // the files of images whose data proved damaged

    // The workers that check image data, one a core the writer leaves: started with
    // the first check.
    std::unique_ptr<pdflib::CheckPool> pool;

    // How many ended pages may wait for their checks: one a core the writer leaves.
    const std::size_t mostWaiting = []
    {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::size_t{std::max(2U, cores > 1 ? cores - 1 : 1U)};
    }();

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

    // Writes the oldest pages ended, in order, while more wait than `mostWaiting`; with
    // `all`, every page ended. Each waits for the checks of its images. Pages are not
    // written any sooner: the pages after them are loaded, and their checks begun,
    // while the writer copies.
    void WriteEndedPages(bool all)
    {
        while (!ended.empty() && (all || ended.size() > mostWaiting))
        {
            WritePage(ended.front());
            ended.pop_front();
        }
    }

    // Writes one ended page: its images not yet in the document, its content and the
    // page object; or, when the data of one of its images proved damaged, leaves the
    // page out. Its image files are read here, so they must stay as they were until
    // then.
    void WritePage(Page& waiting)
    {
        bool damaged = false;
        for (const std::shared_ptr<Image>& image : waiting.images)
        {
            if (image->damage.valid() && !image->written && !image->damage.get().empty())
            {
                image->refused = true;
                refused.push_back(image->path);
                // Its object number is taken: an empty object keeps the table whole.
                writer->Object(image->object, "null");
                image->written = true;
                image->plan.segments.clear();
            }
            damaged = damaged || image->refused;
        }
        if (damaged)
        {
            return;
        }
        std::string xobjects;
        bool cmyk = false;
        for (std::size_t i = 0; i < waiting.images.size(); ++i)
        {
            Image& image = *waiting.images[i];
            cmyk = cmyk || image.plan.colourSpace == pdflib::PageImage::ColourSpace::Cmyk;
            if (!image.written)
            {
                writer->Stream(image.object, ImageEntries(image.plan), image.plan.segments);
                image.written = true;
                // The image's data is in the document; its files are let go unless a
                // handle still names it.
                image.plan.segments.clear();
            }
            xobjects += " /Im" + std::to_string(i) + " " + std::to_string(image.object) + " 0 R";
        }
        const int content = writer->NewObject();
        if (waiting.text)
        {
            // A page of words is mostly text operators: they shrink to a fifth.
            writer->Stream(content, "/Filter /FlateDecode", {Deflated(waiting.content)});
        }
        else
        {
            pdflib::PageImage::Segment text;
            text.bytes = waiting.content;
            writer->Stream(content, "", {text});
        }
        const int pageObject = writer->NewObject();
        std::string dict = "<< /Type /Page /Parent " + std::to_string(kPages) +
                           " 0 R /MediaBox [0 0 " + Number(waiting.width) + " " +
                           Number(waiting.height) +
                           "] /Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";
        if (!xobjects.empty())
        {
            dict += " /XObject <<" + xobjects + " >>";
        }
        if (waiting.text)
        {
            dict += " /Font << /F1 " + std::to_string(Font()) + " 0 R >>";
        }
        if (cmyk)
        {
            // The page's CMYK samples mean what the installed CMYK profile says, as
            // PDF/A wants of device colours the output intent does not describe; the
            // image itself stays as it was.
            dict += " /ColorSpace << /DefaultCMYK " + std::to_string(CmykSpace()) + " 0 R >>";
        }
        dict += " >> /Contents " + std::to_string(content) + " 0 R";
        if (waiting.rotate != 0)
        {
            dict += " /Rotate " + std::to_string(waiting.rotate);
        }
        dict += " >>";
        writer->Object(pageObject, dict);
        pageObjects.push_back(pageObject);
    }

    // The installed CMYK profile, looked for once; null when there is none.
    const pdflib::ColourProfile* CmykProfile()
    {
        if (!cmykLookedFor)
        {
            cmykProfile =
                pdflib::FindColourProfile(pdflib::ProfileKind::Cmyk, pdflib::ProfileFolders());
            cmykLookedFor = true;
        }
        return cmykProfile ? &*cmykProfile : nullptr;
    }

    int CmykSpace()
    {
        if (cmykSpace == 0)
        {
            const pdflib::ColourProfile* profile = CmykProfile();
            if (profile == nullptr)
            {
                throw std::logic_error("a CMYK page was placed without a CMYK profile");
            }
            const int stream = writer->NewObject();
            WriteProfile(stream, *profile);
            cmykSpace = writer->NewObject();
            writer->Object(cmykSpace, "[/ICCBased " + std::to_string(stream) + " 0 R]");
        }
        return cmykSpace;
    }

    // Flate data of `bytes` as one segment.
    static pdflib::PageImage::Segment Deflated(const std::string& bytes)
    {
        uLongf size = compressBound(static_cast<uLong>(bytes.size()));
        pdflib::PageImage::Segment out;
        out.bytes.resize(size);
        if (compress2(reinterpret_cast<Bytef*>(out.bytes.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                      Z_BEST_COMPRESSION) != Z_OK)
        {
            throw std::bad_alloc();
        }
        out.bytes.resize(size);
        return out;
    }

    // The glyph-less font of the text layer: a Type 0 font over a CIDFontType2 whose
    // every CID shows the one empty glyph, with the codes' Unicode values.
    int Font()
    {
        if (font != 0)
        {
            return font;
        }
        const int program = writer->NewObject();
        const std::string truetype = pdflib::GlyphlessTrueType();
        pdflib::PageImage::Segment bytes;
        bytes.bytes = truetype;
        writer->Stream(program, "/Length1 " + std::to_string(truetype.size()), {bytes});
        const int cidToGid = writer->NewObject();
        writer->Stream(cidToGid, "/Filter /FlateDecode", {Deflated(pdflib::GlyphlessCidToGid())});
        toUnicode = writer->NewObject();
        const int descriptor = writer->NewObject();
        const std::string ascent = std::to_string(pdflib::kGlyphlessAscent);
        const std::string descent = std::to_string(pdflib::kGlyphlessDescent);
        const std::string width = std::to_string(pdflib::kGlyphlessWidth);
        writer->Object(descriptor, "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 4 "
                                   "/FontBBox [0 " + descent + " " + width + " " + ascent +
                                       "] /ItalicAngle 0 /Ascent " + ascent + " /Descent " +
                                       descent + " /CapHeight " + ascent +
                                       " /StemV 80 /FontFile2 " + std::to_string(program) +
                                       " 0 R >>");
        const int cidFont = writer->NewObject();
        writer->Object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
                                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /FontDescriptor " +
                                    std::to_string(descriptor) + " 0 R /DW " + width +
                                    " /W " + pdflib::GlyphlessWidths() + " /CIDToGIDMap " + std::to_string(cidToGid) + " 0 R >>");
        font = writer->NewObject();
        writer->Object(font, "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont "
                             "/Encoding /Identity-H /DescendantFonts [" +
                                 std::to_string(cidFont) + " 0 R] /ToUnicode " +
                                 std::to_string(toUnicode) + " 0 R >>");
        return font;
    }

    void WriteProfile(int number, const pdflib::ColourProfile& profile)
    {
        pdflib::PageImage::Segment bytes;
        bytes.bytes = profile.bytes;
        writer->Stream(number, "/N " + std::to_string(profile.components), {bytes});
    }
};

// Turns whatever a library call raises into PDFlib::Exception, in this one place; an
// object that raised is closed for good.
template <typename Body> auto Guarded(Scope& scope, const char* api, Body body) -> decltype(body())
{
    // The last handler would catch the others' types too, since they all derive from
    // std::exception, so it must stay last.
    try
    {
        return body();
    }
    catch (const PDFlib::Exception&)
    {
        // Raised by the calls themselves, with number and function name already set, so it goes on
        // unchanged. A call in the wrong scope or with a bad option ends the document too.
        scope = Scope::Done;
        throw;
    }
    catch (const std::bad_alloc&)
    {
        scope = Scope::Done;
        throw PDFlib::Exception(PDFlib::kErrorMemory, "out of memory", api);
    }
    catch (const pdflib::WriteError& e)
    {
        scope = Scope::Done;
        throw PDFlib::Exception(PDFlib::kErrorWrite, e.what(), api);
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
        // Guarded needs the scope inside Impl, which does not exist yet, so the exception is
        // translated here.
        m_impl = std::make_unique<Impl>();
    }
    catch (const std::exception& e)
    {
        throw Exception(kErrorMemory, e.what(), "PDF_new");
    }
}

// Defined where Impl is a complete type, as destroying it requires.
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
                // The version goes to the writer in open_file, so a later change would have no
                // effect and is refused.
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
    return Guarded(
        m_impl->scope, "PDF_open_file",
        [&]
        {
            m_impl->Require(Scope::Object, "PDF_open_file");
            // Every document is an archival one, and that needs the sRGB profile: without
            // it no file is made at all.
            const std::vector<std::string> folders = pdflib::ProfileFolders();
            const std::optional<pdflib::ColourProfile> rgb =
                pdflib::FindColourProfile(pdflib::ProfileKind::Rgb, folders);
            if (!rgb)
            {
                throw Exception(kErrorProfile, pdflib::MissingRgbProfileMessage(folders),
                                "PDF_open_file");
            }
            struct stat info;
            if (filename.empty() || (::stat(filename.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
            {
                return -1;
            }
            // Truncated by hand, and only when it holds something: ext4 takes any
            // truncation to zero, even of an empty file, for a file being replaced
            // and flushes all of it when it is closed, which costs as much as the
            // writing itself.
            const int fd = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
            {
                return -1;
            }
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                ::ftruncate(fd, 0) != 0)
            {
                ::close(fd);
                return -1;
            }
            m_impl->writer = std::make_unique<pdflib::PdfWriter>(fd, filename, m_impl->version);
            // The catalogue, the page tree, the information dictionary, the metadata
            // and the output intent with its profile come first; the page tree, the
            // dictionary and the metadata are written at the end, when their contents
            // are known.
            pdflib::PdfWriter& writer = *m_impl->writer;
            for (int object = Impl::kCatalog; object <= Impl::kRgbProfile; ++object)
            {
                writer.NewObject();
            }
            writer.Object(Impl::kCatalog, "<< /Type /Catalog /Pages " +
                                              std::to_string(Impl::kPages) + " 0 R /Metadata " +
                                              std::to_string(Impl::kMetadata) +
                                              " 0 R /OutputIntents [" +
                                              std::to_string(Impl::kOutputIntent) + " 0 R] >>");
            // The colours of gray and RGB pages are sRGB's, for every reader.
            writer.Object(Impl::kOutputIntent,
                          "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier "
                          "(sRGB IEC61966-2.1) /Info (sRGB IEC61966-2.1) /DestOutputProfile " +
                              std::to_string(Impl::kRgbProfile) + " 0 R >>");
            m_impl->WriteProfile(Impl::kRgbProfile, *rgb);
            m_impl->scope = Scope::Document;
            return 1;
        });
}

void PDFlib::set_info(const std::string& key, const std::string& value)
{
    Guarded(m_impl->scope, "PDF_set_info",
            [&]
            {
                // Require accepts a single scope, so the page scope is let through first and the
                // document scope checked after it.
                if (m_impl->scope != Scope::Page)
                {
                    m_impl->Require(Scope::Document, "PDF_set_info");
                }
                // close writes Producer and CreationDate itself, and a second entry would repeat
                // the key in the dictionary. The delimiters and # are refused because Name writes
                // them as they are.
                if (key.empty() || key == "Producer" || key == "CreationDate" || key == "ModDate" ||
                    key.find_first_of(" /()<>[]{}%#") != std::string::npos)
                {
                    throw Exception(kErrorParameter, "Info key '" + key + "' cannot be set",
                                    "PDF_set_info");
                }
                // A key set again keeps its first place and takes the new value.
                const auto same =
                    std::find_if(m_impl->info.begin(), m_impl->info.end(),
                                 [&](const auto& entry) { return entry.first == key; });
                if (same != m_impl->info.end())
                {
                    same->second = value;
                }
                else
                {
                    m_impl->info.emplace_back(key, value);
                }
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
            std::optional<pdflib::PageImage> plan = pdflib::LoadPageImage(type->second, filename);
            if (!plan)
            {
                return -1;
            }
            if (plan->colourSpace == pdflib::PageImage::ColourSpace::Cmyk &&
                m_impl->CmykProfile() == nullptr)
            {
                // An archival document cannot show CMYK without a CMYK profile.
                return -1;
            }
            auto image = std::make_shared<Impl::Image>();
            // A resolution no scanner has (a damaged tag) would make a page of no size
            // or of miles; such an image is placed at 72 dots per inch, like one
            // without a resolution.
            const bool plausible = std::isfinite(plan->xDpi) && std::isfinite(plan->yDpi) &&
                                   plan->xDpi >= 1 && plan->yDpi >= 1 && plan->xDpi <= 100000 &&
                                   plan->yDpi <= 100000;
            const double xDpi = plausible ? plan->xDpi : 72.0;
            const double yDpi = plausible ? plan->yDpi : 72.0;
            image->width = plan->width * 72.0 / xDpi;
            image->height = plan->height * 72.0 / yDpi;
            image->plan = std::move(*plan);
            image->path = filename;
            if (image->plan.check)
            {
                if (!m_impl->pool)
                {
                    m_impl->pool = std::make_unique<pdflib::CheckPool>(
                        static_cast<unsigned>(m_impl->mostWaiting));
                }
                image->damage = m_impl->pool->Submit(std::move(image->plan.check));
                image->plan.check = nullptr;
            }
            const int handle = m_impl->nextImage++;
            m_impl->images.emplace(handle, std::move(image));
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
                m_impl->page = Impl::Page{};
                m_impl->page.width = width;
                m_impl->page.height = height;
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
                Impl::Image& loaded = *it->second;
                // 0 means that no page has shown the image yet. Taking the number only now means
                // that an image loaded but never shown leaves no object behind.
                if (loaded.object == 0)
                {
                    loaded.object = m_impl->writer->NewObject();
                }
                Impl::Page& page = m_impl->page;
                // Taken before the image is added, so the first is /Im0.
                const std::string name = "/Im" + std::to_string(page.images.size());
                page.images.push_back(it->second);
                // PDF draws an image in a unit square; the matrix scales it to its size in points
                // and puts its lower left corner at x, y. q and Q confine the matrix to this
                // image. At 0, 0 an image of 595.2 by 841.92 gives "q 595.2 0 0 841.92 0 0 cm /Im0
                // Do Q".
                page.content += "q " + Number(loaded.width) + " 0 0 " + Number(loaded.height) +
                                " " + Number(x) + " " + Number(y) + " cm " + name + " Do Q\n";
                if (option == "adjustpage")
                {
                    // Replaces the page size outright, even by a smaller one, so the last image
                    // fitted this way decides. An image 200 points wide at x = 10 makes the page
                    // 210 wide.
                    page.width = x + loaded.width;
                    page.height = y + loaded.height;
                }
            });
}

void PDFlib::fit_image_text(int image, double x, double y, int rotation,
                            const std::vector<Word>& words)
{
    Guarded(m_impl->scope, "PDF_fit_image_text",
            [&]
            {
                m_impl->Require(Scope::Page, "PDF_fit_image_text");
                const auto it = m_impl->images.find(image);
                if (it == m_impl->images.end())
                {
                    throw Exception(kErrorHandle, "Bad image handle " + std::to_string(image),
                                    "PDF_fit_image_text");
                }
                if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
                {
                    throw Exception(kErrorParameter,
                                    "Rotation " + std::to_string(rotation) + " is not a quarter turn",
                                    "PDF_fit_image_text");
                }
                const Impl::Image& loaded = *it->second;
                Impl::Page& page = m_impl->page;
                page.rotate = rotation;
                const double sx = loaded.width / loaded.plan.width;
                const double sy = loaded.height / loaded.plan.height;
                // The direction the text runs and the one its glyphs stand up in.
                static const int cosines[] = {1, 0, -1, 0};
                static const int sines[] = {0, 1, 0, -1};
                const int c = cosines[rotation / 90];
                const int s = sines[rotation / 90];
                const bool across = c != 0;        // the text runs along the image's rows
                const double rise = across ? sy : sx; // points a pixel across the text
                const double fontAscent = pdflib::kGlyphlessAscent / 1000.0;
                const double fontDescent = -pdflib::kGlyphlessDescent / 1000.0;
                // A word's drawn end may fall short of its box by a millimetre at most, and
                // reach past it by a fifth of a point at most (so that it never runs
                // into the next word): within that, the words of a line share one
                // stretch (Tz) and one size (Tf).
                constexpr double kShort = 72 / 25.4;
                constexpr double kOver = 0.2;
                // Where each word goes, in the turned space of the page's matrix (one
                // that only turns): its start, its baseline, its length and its size.
                auto tenths = [](double value) { return std::round(value * 10) / 10; };
                struct Placed
                {
                    std::string codes;
                    double u, v, along, size;
                    int line;
                    double ems;   // the codes' width at a size of 1
                    double slack = 0;  // how far short of its box the word may end

                };
                std::vector<Placed> placed;
                placed.reserve(words.size());
                for (const Word& word : words)
                {
                    std::string codes = pdflib::GlyphlessCodes(word.text);
                    const double left = x + word.left * sx;
                    const double right = x + word.right * sx;
                    const double top = y + loaded.height - word.top * sy;
                    const double bottom = y + loaded.height - word.bottom * sy;
                    const double along = across ? right - left : top - bottom;
                    const double height = across ? top - bottom : right - left;
                    // On its line's baseline, the font's ascent reaching the line's
                    // top; else the font's ascent and descent spanning the box.
                    const bool onBaseline = word.ascent > 0 && word.descent >= 0 &&
                                            std::isfinite(word.ascent) && std::isfinite(word.descent);
                    const double size = tenths(onBaseline ? word.ascent * rise / fontAscent : height);
                    if (codes.empty() || !(along > 0.01) || !(size > 0.01))
                    {
                        continue;
                    }
                    // The corner where the text starts, on the box's lower edge, then up
                    // to the baseline.
                    const double corners[4][2] = {
                        {left, bottom}, {right, bottom}, {right, top}, {left, top}};
                    const double lift = onBaseline ? word.descent * rise : fontDescent * size;
                    const double ox = corners[rotation / 90][0] - s * lift;
                    const double oy = corners[rotation / 90][1] + c * lift;
                    double ems = 0;
                    for (std::size_t k = 0; k + 1 < codes.size(); k += 2)
                    {
                        const unsigned code = unsigned{static_cast<unsigned char>(codes[k])} << 8 |
                                              static_cast<unsigned char>(codes[k + 1]);
                        ems += pdflib::GlyphlessAdvance(code) / 1000.0;
                        m_impl->shown[code] = true;
                    }
                    placed.push_back({std::move(codes), tenths(c * ox + s * oy),
                                      tenths(-s * ox + c * oy), along, size, word.line, ems});
                }
                // A word ending short of its box widens the gap to the next word, and
                // a reader takes a gap of an em or so for a column's edge: a word may
                // end short only as far as that gap stays within half an em.
                for (std::size_t i = 0; i < placed.size(); ++i)
                {
                    Placed& word = placed[i];
                    word.slack = kShort;
                    if (i + 1 < placed.size() && placed[i + 1].line == word.line)
                    {
                        const double gap = placed[i + 1].u - (word.u + word.along);
                        word.slack = std::clamp(word.size / 2 - gap, 0.0, kShort);
                    }
                }
                // The width of a word's codes at the size `size`, unstretched.
                auto plain = [&](const Placed& word, double size)
                { return word.ems * size; };
                // Whether the stretch `scale` ends the word where it may end.
                auto fits = [&](const Placed& word, double size, double scale)
                {
                    const double end = plain(word, size) * scale / 100;
                    return end >= word.along - word.slack && end <= word.along + kOver;
                };
                // Each line then moves from the one before (Td) and shows its words in
                // one array (TJ), each moved on from the end of the one before. Line
                // positions are kept to a tenth of a point, sizes to a tenth and
                // stretches to a whole per cent.
                std::string text = Number(c) + " " + Number(s) + " " + Number(-s) + " " + Number(c) + " 0 0 Tm\n";
                double lineU = 0; // where the line matrix stands, in the turned space
                double lineV = 0;
                double pen = 0; // where the last word drawn ends, along the line
                double size = -1;
                double scale = -1;
                int line = -1;
                bool open = false; // a TJ array is open
                for (std::size_t i = 0; i < placed.size(); ++i)
                {
                    const Placed& word = placed[i];
                    const bool sameLine = open && word.line == line && word.u >= pen;
                    double newSize = size;
                    if (!(std::abs(word.size - size) <= (sameLine ? 0.1 : 0.03) * size))
                    {
                        newSize = word.size;
                    }
                    const bool move = !sameLine || std::abs(word.v - lineV) > 0.5;
                    const double v = move ? word.v : lineV;
                    double newScale = scale;
                    if (!fits(word, newSize, scale))
                    {
                        // The stretch that suits the most words from here on along the
                        // line, the roundest of those; the word's own, to a tenth of a
                        // per cent, when no whole one suits it.
                        newScale = std::max(1.0, std::floor(1000 * word.along / plain(word, newSize)) / 10);
                        double low = 1;
                        double high = 1e9;
                        double suitsLow = 0;
                        double suitsHigh = -1;
                        for (std::size_t j = i; j < placed.size() && placed[j].line == word.line; ++j)
                        {
                            const double length = plain(placed[j], newSize);
                            low = std::max(low, std::ceil(100 * (placed[j].along - placed[j].slack) / length));
                            high = std::min(high, std::floor(100 * (placed[j].along + kOver) / length));
                            if (low > high)
                            {
                                break;
                            }
                            suitsLow = low;
                            suitsHigh = high;
                        }
                        if (suitsLow <= suitsHigh)
                        {
                            newScale = suitsLow;
                            for (const double step : {10.0, 5.0, 2.0})
                            {
                                if (std::ceil(suitsLow / step) * step <= suitsHigh)
                                {
                                    newScale = std::ceil(suitsLow / step) * step;
                                    break;
                                }
                            }
                        }
                    }
                    if (open && (move || newSize != size || newScale != scale))
                    {
                        text += "]TJ\n";
                        open = false;
                    }
                    if (newSize != size)
                    {
                        text += "/F1 " + Number(newSize) + " Tf ";
                        size = newSize;
                    }
                    if (newScale != scale)
                    {
                        text += Number(scale = newScale) + " Tz ";
                    }
                    if (move)
                    {
                        text += Number(word.u - lineU) + " " + Number(v - lineV) + " Td ";
                        lineU = word.u;
                        lineV = v;
                        pen = word.u;
                    }
                    if (!open)
                    {
                        text += "[";
                        open = true;
                    }
                    // The move, in the roundest number of thousandths of the stretched
                    // em that starts the word within half a point (a twentieth of its
                    // size, when smaller) and keeps its end where it may end.
                    const double unit = size * scale / 100000;
                    const double exact = (word.u - pen) / unit;
                    double gap = std::round(exact);
                    for (const double step : {100.0, 50.0, 20.0, 10.0})
                    {
                        const double rounded = step * std::round(exact / step);
                        const double off = (rounded - exact) * unit;
                        const double end = word.u + off + plain(word, size) * scale / 100;
                        if (std::abs(off) <= std::min(0.5, size / 20) && end >= word.u + word.along - word.slack &&
                            end <= word.u + word.along + kOver)
                        {
                            gap = rounded;
                            break;
                        }
                    }
                    if (gap != 0)
                    {
                        text += Number(-gap);
                        pen += gap * unit;
                    }
                    text += pdflib::LiteralString(word.codes);
                    pen += plain(word, size) * scale / 100;
                    line = word.line;
                }
                if (open)
                {
                    page.content += "BT 3 Tr\n" + text + "]TJ\nET\n";
                    page.text = true;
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
                // Drops the handle's share only; a page that shows the image keeps its own until
                // it has been written. erase gives 0 for an unknown handle and for one closed
                // before.
                if (m_impl->images.erase(image) == 0)
                {
                    throw Exception(kErrorHandle, "Bad image handle " + std::to_string(image),
                                    "PDF_close_image");
                }
            });
}

void PDFlib::end_page_ext(const std::string& optlist)
{
    Guarded(m_impl->scope, "PDF_end_page_ext",
            [&]
            {
                m_impl->Require(Scope::Page, "PDF_end_page_ext");
                if (!Trimmed(optlist).empty())
                {
                    throw Exception(kErrorParameter, "Unknown option in '" + optlist + "'",
                                    "PDF_end_page_ext");
                }
                if (!(m_impl->page.width > 0) || !(m_impl->page.height > 0))
                {
                    throw Exception(kErrorParameter, "Page size must be positive",
                                    "PDF_end_page_ext");
                }
                m_impl->ended.push_back(std::move(m_impl->page));
                m_impl->page = Impl::Page{};
                ++m_impl->pages;
                m_impl->scope = Scope::Document;
                m_impl->WriteEndedPages(false);
            });
}

void PDFlib::close()
{
    Guarded(m_impl->scope, "PDF_close",
            [&]
            {
                m_impl->Require(Scope::Document, "PDF_close");
                pdflib::PdfWriter& writer = *m_impl->writer;
                if (m_impl->pages == 0)
                {
                    // Left as created: nothing but what the library began with.
                    m_impl->writer.reset();
                    throw Exception(kErrorNoPages, "The document has no pages", "PDF_close");
                }
                m_impl->WriteEndedPages(true);
                if (m_impl->toUnicode != 0)
                {
                    writer.Stream(m_impl->toUnicode, "/Filter /FlateDecode",
                                  {Impl::Deflated(pdflib::GlyphlessToUnicode(m_impl->shown))});
                }
                if (m_impl->pageObjects.empty())
                {
                    // Every page showed damaged data.
                    m_impl->writer.reset();
                    throw Exception(kErrorNoPages, "The document has no pages", "PDF_close");
                }
                std::string kids;
                for (int page : m_impl->pageObjects)
                {
                    kids += (kids.empty() ? "" : " ") + std::to_string(page) + " 0 R";
                }
                writer.Object(Impl::kPages, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                std::to_string(m_impl->pageObjects.size()) + " >>");
                // The document is made and last changed at one instant, in both the
                // dictionary and the metadata that repeats it.
                const std::string date = pdflib::PdfDate(std::time(nullptr));
                std::vector<std::pair<std::string, std::string>> entries = m_impl->info;
                entries.emplace_back("Producer", kProducer);
                entries.emplace_back("CreationDate", date);
                entries.emplace_back("ModDate", date);
                std::string info = "<<";
                for (const auto& [key, value] : entries)
                {
                    info += " " + Name(key) + " " + pdflib::TextString(value);
                }
                writer.Object(Impl::kInfo, info + " >>");
                pdflib::PageImage::Segment xmp;
                xmp.bytes = pdflib::XmpPacket(entries);
                // Metadata stays unfiltered, so that any tool can find it in the file.
                writer.Stream(Impl::kMetadata, "/Type /Metadata /Subtype /XML", {xmp});
                writer.Finish(Impl::kCatalog, Impl::kInfo, pdflib::NewFileIdentifier());
                m_impl->writer.reset();
                m_impl->scope = Scope::Done;
            });
}

std::vector<std::string> PDFlib::refused_images() const
{
    return m_impl->refused;
}
