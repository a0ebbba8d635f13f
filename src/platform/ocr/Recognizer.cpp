#include "platform/ocr/Recognizer.h"

#include "platform/ocr/Languages.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <omp.h>
#include <string_view>
#include <unistd.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <tiffio.h>

namespace ocr
{
namespace
{

struct PixFree
{
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct TiffClose
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// A colour page image of 8-bit RGB scan lines (as the scanner page stores colour
// pages) read straight into its luminance, a line at a time, with the weights the
// recognizer itself turns colour into gray with: the whole colour page is never held.
// Nothing when the file is no such image.
PixPtr ReadColourAsLuminance(const std::string& path)
{
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff)
    {
        return nullptr;
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar) ||
        !TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression) || bits != 8 ||
        samples != 3 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
        compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG || TIFFIsTiled(tiff.get()) ||
        width == 0 || height == 0 || width > 100000 || height > 100000)
    {
        return nullptr;
    }
    PixPtr gray(pixCreate(static_cast<int>(width), static_cast<int>(height), 8));
    const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
    if (!gray || lineBytes < static_cast<tmsize_t>(width) * 3)
    {
        return nullptr;
    }
    std::vector<unsigned char> line(static_cast<std::size_t>(lineBytes));
    l_uint32* data = pixGetData(gray.get());
    const int wpl = pixGetWpl(gray.get());
    for (std::uint32_t y = 0; y < height; ++y)
    {
        if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0)
        {
            return nullptr;
        }
        l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const unsigned char* rgb = &line[3 * static_cast<std::size_t>(x)];
            const int value = static_cast<int>(L_RED_WEIGHT * rgb[0] + L_GREEN_WEIGHT * rgb[1] +
                                               L_BLUE_WEIGHT * rgb[2] + 0.5);
            SET_DATA_BYTE(row, static_cast<int>(x), static_cast<l_uint8>(value > 255 ? 255 : value));
        }
    }
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &yres))
    {
        const float perInch = unit == RESUNIT_CENTIMETER ? 2.54F : 1.0F;
        pixSetResolution(gray.get(), static_cast<int>(xres * perInch + 0.5F),
                         static_cast<int>(yres * perInch + 0.5F));
    }
    return gray;
}

bool Cancelled(void* flag, int)
{
    return static_cast<const std::atomic<bool>*>(flag)->load();
}

} // namespace

namespace
{

// Held while language data is loaded: loading sets tesseract's process-wide parameters.
std::mutex& LoadingMutex()
{
    static std::mutex loading;
    return loading;
}

// Tesseract's debug output goes to its process-wide "debug_file", which every
// recognizer reads while it works: it is set once, by the first recognizer loaded
// (under LoadingMutex), before any page is read.
void SilenceDebugOutput(tesseract::TessBaseAPI& api)
{
    static bool silenced = false;
    if (!silenced)
    {
        api.SetVariable("debug_file", "/dev/null");
        silenced = true;
    }
}

// The orientation detectors every recognizer shares. The orientation data is the
// larger part of a recognizer's memory (some 45 MB each), while detecting takes a
// small part of a page's time, so one detector for every four cores serves all the
// workers; a worker waits for one only while all are busy. Made when first needed and
// kept to the end of the process (never destroyed: workers may still use them while
// the process ends).
class OrientationDetectors
{
public:
    static OrientationDetectors& Instance()
    {
        static OrientationDetectors* const instance = new OrientationDetectors;
        return *instance;
    }

    // How far the page is turned clockwise from upright, with the library's
    // confidence; false when there is no usable orientation data or no answer.
    bool Detect(Pix* pix, int dpi, int& degrees, float& confidence)
    {
        std::unique_ptr<tesseract::TessBaseAPI> detector = Take();
        if (!detector)
        {
            return false;
        }
        detector->SetImage(pix);
        detector->SetSourceResolution(dpi);
        const char* script = nullptr;
        float scriptConfidence = 0;
        const bool found = detector->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        detector->Clear();
        Give(std::move(detector));
        return found;
    }

private:
    OrientationDetectors()
    {
        const unsigned cores = std::thread::hardware_concurrency();
        m_limit = cores > 4 ? cores / 4 : 1;
    }

    std::unique_ptr<tesseract::TessBaseAPI> Take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_unusable || !m_free.empty() || m_made < m_limit; });
        if (m_unusable)
        {
            return nullptr;
        }
        if (!m_free.empty())
        {
            std::unique_ptr<tesseract::TessBaseAPI> detector = std::move(m_free.back());
            m_free.pop_back();
            return detector;
        }
        ++m_made;
        lock.unlock();
        auto detector = std::make_unique<tesseract::TessBaseAPI>();
        const std::string data = DataFolder();
        bool usable = false;
        {
            // "debug_file" is one of tesseract's process-wide parameters: it is set under
            // the same lock as the loading.
            const std::lock_guard<std::mutex> loading(LoadingMutex());
            usable = std::filesystem::exists(data + "/osd.traineddata") &&
                     detector->Init(data.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) == 0;
            if (usable)
            {
                detector->SetPageSegMode(tesseract::PSM_OSD_ONLY);
                SilenceDebugOutput(*detector);
            }
        }
        lock.lock();
        if (!usable)
        {
            m_unusable = true;
            m_idle.notify_all();
            return nullptr;
        }
        return detector;
    }

    void Give(std::unique_ptr<tesseract::TessBaseAPI> detector)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(detector));
        m_idle.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_free;
    unsigned m_made = 0;
    unsigned m_limit = 1;
    bool m_unusable = false;
};

// Whether most of the recognised words of three letters or more lie in boxes taller
// than wide: text standing sideways, read as if it were written in columns.
bool MostlySideways(tesseract::TessBaseAPI& api)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
    {
        return false;
    }
    int sideways = 0;
    int upright = 0;
    do
    {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int l = 0, t = 0, r = 0, b = 0;
        if (text && std::string_view(text.get()).size() >= 3 && it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
        {
            ++(b - t > r - l ? sideways : upright);
        }
    } while (it->Next(tesseract::RIL_WORD));
    return sideways > upright;
}

} // namespace

struct Recognizer::Impl
{
    std::string languages;
    bool started = false;
    bool usable = false;
    tesseract::TessBaseAPI text;

    bool Start(std::string& error)
    {
        if (!started)
        {
            started = true;
            // Loading a recognizer sets tesseract's process-wide parameters as well as its
            // own; recognizers of the pool load one after the other.
            std::lock_guard lock(LoadingMutex());
            // One thread per recognizer: the pool runs one recognizer per core.
            omp_set_num_threads(1);
            const std::string data = DataFolder();
            usable = text.Init(data.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
            if (usable)
            {
                text.SetPageSegMode(tesseract::PSM_AUTO);
                SilenceDebugOutput(text);
            }
        }
        if (!usable)
        {
            error = "the language data \"" + languages + "\" could not be loaded from " + DataFolder();
        }
        return usable;
    }

    // How far the page must turn clockwise to be upright; 0 when unsure.
    int Orientation(Pix* pix, int dpi)
    {
        int degrees = 0;
        float confidence = 0;
        if (!OrientationDetectors::Instance().Detect(pix, dpi, degrees, confidence))
        {
            return 0;
        }
        // The library gives how far the page is turned clockwise from upright; below
        // this confidence its guess is as good as none.
        if (confidence < 2.0F)
        {
            return 0;
        }
        return (360 - degrees % 360) % 360;
    }
};

Recognizer::Recognizer(std::string languages) : m_impl(std::make_unique<Impl>())
{
    // A page that cannot be read is told in its PageText, not on the terminal.
    setMsgSeverity(L_SEVERITY_NONE);
    m_impl->languages = std::move(languages);
}

Recognizer::~Recognizer()
{
    m_impl->text.End();
}

PageText Recognizer::Read(const std::string& path, const std::atomic<bool>& cancel)
{
    PageText page;
    if (cancel)
    {
        page.error = "cancelled";
        return page;
    }
    if (!m_impl->Start(page.error))
    {
        return page;
    }
    PixPtr stored = ReadColourAsLuminance(path);
    if (!stored)
    {
        stored.reset(pixRead(path.c_str()));
    }
    if (!stored)
    {
        page.error = "the page image could not be read";
        return page;
    }
    page.width = pixGetWidth(stored.get());
    page.height = pixGetHeight(stored.get());
    int dpi = pixGetXRes(stored.get());
    if (dpi < 50 || dpi > 2400)
    {
        dpi = 300;
    }
    // The recognizer reads a colour page by its luminance, into which it would turn a
    // copy of the page anyway: turned first, a page costs a quarter of the memory on
    // every step below, and no copy of the colour page is held beside it.
    if (pixGetDepth(stored.get()) == 32)
    {
        stored.reset(pixConvertRGBToLuminance(stored.get()));
        if (!stored)
        {
            page.error = "the page image could not be read";
            return page;
        }
    }
    page.rotation = m_impl->Orientation(stored.get(), dpi);
    PixPtr upright(page.rotation == 0 ? stored.release()
                                      : pixRotateOrth(stored.get(), page.rotation / 90));
    stored.reset();
    if (!upright)
    {
        page.error = "the page image could not be turned upright";
        return page;
    }
    tesseract::TessBaseAPI& api = m_impl->text;
    api.SetImage(upright.get());
    api.SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &Cancelled;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&cancel);
    const int result = api.Recognize(&monitor);
    if (cancel)
    {
        api.Clear();
        page.error = "cancelled";
        return page;
    }
    if (result != 0)
    {
        api.Clear();
        page.error = "the text could not be recognised";
        return page;
    }
    if (page.rotation == 0 && MostlySideways(api))
    {
        // A line or two is too little for the orientation data: the page is read
        // turned either way, and the turn whose words the recognizer is surer of wins.
        PixPtr best;
        int bestTurn = 0;
        int bestConfidence = -1;
        for (const int turn : {270, 90})
        {
            PixPtr turned(pixRotateOrth(upright.get(), turn / 90));
            if (!turned)
            {
                continue;
            }
            api.SetImage(turned.get());
            api.SetSourceResolution(dpi);
            const int confidence = api.Recognize(&monitor) == 0 ? api.MeanTextConf() : -1;
            if (cancel)
            {
                api.Clear();
                page.error = "cancelled";
                return page;
            }
            if (confidence > bestConfidence)
            {
                bestConfidence = confidence;
                bestTurn = turn;
                best = std::move(turned);
            }
        }
        if (best)
        {
            // Read again the winning way: the recognizer holds the last one's words.
            page.rotation = bestTurn;
            upright = std::move(best);
            api.SetImage(upright.get());
            api.SetSourceResolution(dpi);
            if (api.Recognize(&monitor) != 0 || cancel)
            {
                api.Clear();
                page.error = cancel ? "cancelled" : "the text could not be recognised";
                return page;
            }
        }
    }
    const int w = page.width;
    const int h = page.height;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it)
    {
        // The current line: its number, its top edge and its baseline (upright).
        int line = -1;
        int lineTop = 0;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        bool baseline = false;
        do
        {
            if (line < 0 || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            {
                ++line;
                int l = 0, r = 0, b = 0;
                if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &lineTop, &r, &b))
                {
                    lineTop = 0;
                }
                baseline = it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
            {
                continue;
            }
            std::string word(text.get());
            word.erase(0, word.find_first_not_of(" \n"));
            word.erase(word.find_last_not_of(" \n") + 1);
            if (word.empty())
            {
                continue;
            }
            // Back from the upright picture (the stored one turned clockwise) to the
            // stored one.
            Word out{word, l, t, r, b};
            switch (page.rotation)
            {
            case 90:
                out = {word, t, h - r, b, h - l};
                break;
            case 180:
                out = {word, w - r, h - b, w - l, h - t};
                break;
            case 270:
                out = {word, w - b, l, w - t, r};
                break;
            default:
                break;
            }
            out.line = line;
            // The baseline under the word's middle; a line the recognizer gives none
            // (or one off the word's box) leaves the word on its box's lower edge.
            const double middle = (l + r) / 2.0;
            const double under = x2 != x1 ? y1 + (y2 - y1) * (middle - x1) / (x2 - x1) : y1;
            if (baseline && under > t && under <= b && lineTop < under)
            {
                out.descent = b - under;
                out.ascent = under - lineTop;
            }
            page.words.push_back(std::move(out));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    // The page's buffers go back to the system: each worker allocates from an arena
    // of its own, which would otherwise stay at its largest page for good.
    malloc_trim(0);
    page.ok = true;
    return page;
}

} // namespace ocr
