/*
 * Lists the language data found on disk and matches it to locales and display names through one
 * fixed table. InstalledLanguages scans the folder that DataFolder picks, and its sorted result is
 * what DefaultLanguage expects from its caller. Nothing is cached, so each scan sees the
 * environment and folder as they are then.
 */
#include "platform/ocr/Languages.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace ocr
{
namespace
{

// The three-letter codes of the language data for the two-letter codes of locales,
// and the languages' names.
struct LocaleLanguage
{
    const char* locale;
    const char* language;
    const char* name;
};
// Several locales may share one language ("nb" and "nn" both give "nor"). LanguageName stops at
// the first match, so such rows need the same name.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"en", "eng", "English"},   {"de", "deu", "German"},     {"fr", "fra", "French"},
    {"es", "spa", "Spanish"},   {"it", "ita", "Italian"},    {"nl", "nld", "Dutch"},
    {"pt", "por", "Portuguese"}, {"pl", "pol", "Polish"},    {"cs", "ces", "Czech"},
    {"sk", "slk", "Slovak"},    {"sl", "slv", "Slovenian"},  {"hr", "hrv", "Croatian"},
    {"sv", "swe", "Swedish"},   {"da", "dan", "Danish"},     {"nb", "nor", "Norwegian"},
    {"nn", "nor", "Norwegian"}, {"fi", "fin", "Finnish"},    {"hu", "hun", "Hungarian"},
    {"ro", "ron", "Romanian"},  {"ru", "rus", "Russian"},    {"uk", "ukr", "Ukrainian"},
    {"el", "ell", "Greek"},     {"tr", "tur", "Turkish"},    {"bg", "bul", "Bulgarian"},
    {"et", "est", "Estonian"},  {"lv", "lav", "Latvian"},    {"lt", "lit", "Lithuanian"},
    {"ja", "jpn", "Japanese"},  {"zh", "chi_sim", "Chinese"}, {"ko", "kor", "Korean"},
    {"ar", "ara", "Arabic"},    {"he", "heb", "Hebrew"}};

} // namespace

std::string DataFolder()
{
    // The library's own default, where Debian installs the data.
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    // A variable that is set but empty counts as unset.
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
    // With the error_code overloads, a missing or unreadable folder ends the loop instead of
    // throwing; the names gathered so far are still returned.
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
    // Directory order is unspecified; sorting keeps DefaultLanguage's last fallback the same from
    // run to run.
    std::sort(languages.begin(), languages.end());
    return languages;
}

std::string DefaultLanguage(const std::vector<std::string>& installed, const std::string& locale)
{
    auto has = [&](const std::string& language)
    { return std::find(installed.begin(), installed.end(), language) != installed.end(); };
    // "de_DE.UTF-8" gives "de", then "deu". An empty locale or "C" is no error: it matches no row
    // and falls through to "eng".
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
    // front() on an empty vector is undefined, hence the check.
    return installed.empty() ? std::string() : installed.front();
}

std::string LanguageName(const std::string& language)
{
    for (const LocaleLanguage& entry : kLocaleLanguages)
    {
        if (language == entry.language)
        {
            return entry.name;
        }
    }
    return language;
}

} // namespace ocr
