#include "platform/ocr/Recognizer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <omp.h>
#include <string_view>
#include <unistd.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace ocr
{
namespace
{

// The three-letter codes of the language data for the two-letter codes of locales.
struct LocaleLanguage
{
    const char* locale;
    const char* language;
};
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"nl", "nld"},
    {"pt", "por"}, {"pl", "pol"}, {"cs", "ces"}, {"sk", "slk"}, {"sl", "slv"}, {"hr", "hrv"},
    {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"nn", "nor"}, {"fi", "fin"}, {"hu", "hun"},
    {"ro", "ron"}, {"ru", "rus"}, {"uk", "ukr"}, {"el", "ell"}, {"tr", "tur"}, {"bg", "bul"},
    {"et", "est"}, {"lv", "lav"}, {"lt", "lit"}, {"ja", "jpn"}, {"zh", "chi_sim"},
    {"ko", "kor"}, {"ar", "ara"}, {"he", "heb"}};

struct PixFree
{
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

bool Cancelled(void* flag, int)
{
    return static_cast<const std::atomic<bool>*>(flag)->load();
}

} // namespace

void LimitRecognitionThreads(char** argv)
{
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit != nullptr && std::string_view(limit) == "1")
    {
        return;
    }
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    // Not started again: recognition runs, with more threads than it should.
}

std::string DataFolder()
{
    // The library's own default, where Debian installs the data.
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix != nullptr && *prefix != '\0')
    {
        return prefix;
    }
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> InstalledLanguages()
{
    std::vector<std::string> languages;
    std::error_code error;
    for (std::filesystem::directory_iterator it(DataFolder(), error), end; !error && it != end;
         it.increment(error))
    {
        const std::filesystem::path& path = it->path();
        if (path.extension() == ".traineddata" && path.stem() != "osd" &&
            it->is_regular_file(error))
        {
            languages.push_back(path.stem().string());
        }
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

std::string DefaultLanguage(const std::vector<std::string>& installed, const std::string& locale)
{
    auto has = [&](const std::string& language)
    { return std::find(installed.begin(), installed.end(), language) != installed.end(); };
    const std::string code = locale.substr(0, 2);
    for (const LocaleLanguage& entry : kLocaleLanguages)
    {
        if (code == entry.locale && has(entry.language))
        {
            return entry.language;
        }
    }
    if (has("eng"))
    {
        return "eng";
    }
    return installed.empty() ? std::string() : installed.front();
}

struct Recognizer::Impl
{
    std::string languages;
    bool started = false;
    bool usable = false;
    bool orientationData = false;
    tesseract::TessBaseAPI text;
    tesseract::TessBaseAPI orientation;

    bool Start(std::string& error)
    {
        if (!started)
        {
            started = true;
            // Loading a recognizer sets tesseract's process-wide parameters as well as its
            // own; recognizers of the pool load one after the other.
            static std::mutex loading;
            std::lock_guard lock(loading);
            // One thread per recognizer: the pool runs one recognizer per core.
            omp_set_num_threads(1);
            const std::string data = DataFolder();
            usable = text.Init(data.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
            if (usable)
            {
                text.SetPageSegMode(tesseract::PSM_AUTO);
                // Spaces are not drawn: a word is a word.
                text.SetVariable("debug_file", "/dev/null");
            }
            orientationData = std::filesystem::exists(data + "/osd.traineddata") &&
                              orientation.Init(data.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) == 0;
            if (orientationData)
            {
                orientation.SetPageSegMode(tesseract::PSM_OSD_ONLY);
                orientation.SetVariable("debug_file", "/dev/null");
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
        if (!orientationData)
        {
            return 0;
        }
        orientation.SetImage(pix);
        orientation.SetSourceResolution(dpi);
        int degrees = 0;
        float confidence = 0;
        const char* script = nullptr;
        float scriptConfidence = 0;
        if (!orientation.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence))
        {
            return 0;
        }
        orientation.Clear();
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
    m_impl->languages = std::move(languages);
}

Recognizer::~Recognizer()
{
    m_impl->text.End();
    m_impl->orientation.End();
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
    PixPtr stored(pixRead(path.c_str()));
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
    page.rotation = m_impl->Orientation(stored.get(), dpi);
    PixPtr upright(page.rotation == 0 ? pixClone(stored.get())
                                      : pixRotateOrth(stored.get(), page.rotation / 90));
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
    const int w = page.width;
    const int h = page.height;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it)
    {
        do
        {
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
            page.words.push_back(std::move(out));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    page.ok = true;
    return page;
}

} // namespace ocr
