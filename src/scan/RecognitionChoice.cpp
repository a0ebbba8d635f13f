/*
 * Turns the choice of text languages into strings that can be shown, compared and stored. A choice
 * is a set of language codes joined with '+', and the empty string means off. The default language
 * found from the environment is passed by the caller both into the list of entries and into the
 * loading of the saved choice, which falls back on it. Nothing is held in memory between calls.
 */
#include "scan/RecognitionChoice.h"

#include "platform/fs/ConfigFile.h"
#include "platform/ocr/Languages.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr const char* kFile = "wizard.conf";
constexpr const char* kKey = "text-languages";
constexpr const char* kOff = "off";

// "eng+deu" has size 7: the parts start at 0 and 4, then start becomes 8 and the loop ends.
// Because of the <= an empty string gives one empty part, and a trailing '+' gives a last empty
// part.
std::vector<std::string> Split(const std::string& languages)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= languages.size())
    {
        const std::size_t plus = std::min(languages.find('+', start), languages.size());
        parts.push_back(languages.substr(start, plus - start));
        start = plus + 1;
    }
    return parts;
}

std::string Label(const std::string& languages)
{
    std::string label = "Searchable text: ";
    const std::vector<std::string> parts = Split(languages);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        // Three parts read "A, B and C", two read "A and B".
        label += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + ocr::LanguageName(parts[i]);
    }
    return label;
}

} // namespace

std::string DefaultRecognitionLanguage(const std::vector<std::string>& installed)
{
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, so the next one is tried.
        if (value != nullptr && *value != '\0')
        {
            locale = value;
            break;
        }
    }
    return ocr::DefaultLanguage(installed, locale);
}

std::vector<RecognitionEntry> RecognitionEntries(const std::vector<std::string>& installed,
                                                 const std::string& defaultLanguage,
                                                 const std::string& current)
{
    std::vector<RecognitionEntry> entries{{"No searchable text", ""}};
    auto add = [&entries](const std::string& languages)
    {
        // The joined strings are compared as they stand, so "eng+deu" and "deu+eng" are two
        // entries.
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const RecognitionEntry& e) { return e.languages == languages; }))
        {
            entries.push_back({Label(languages), languages});
        }
    };
    for (const std::string& language : installed)
    {
        add(language);
    }
    // Leaves out the pair when it would be "eng+eng" or when English data is not installed.
    if (!defaultLanguage.empty() && defaultLanguage != "eng" &&
        std::find(installed.begin(), installed.end(), "eng") != installed.end())
    {
        add(defaultLanguage + "+eng");
    }
    if (!current.empty())
    {
        add(current);
    }
    return entries;
}

std::string LoadRecognitionLanguages(const std::vector<std::string>& installed,
                                     const std::string& defaultLanguage)
{
    const std::string saved = platform::fs::ConfigValue(platform::fs::ConfigFilePath(kFile), kKey);
    // Tested before the installed languages, as "off" would otherwise be looked up as a language
    // and give the default.
    if (saved == kOff)
    {
        return {};
    }
    // Only installed language data, by the names the data folder lists, is handed on.
    const std::vector<std::string> parts = Split(saved);
    // One part that is not installed rejects the whole string: "eng+deu" without "deu" gives the
    // default, not "eng".
    const bool usable = !saved.empty() &&
                        std::all_of(parts.begin(), parts.end(),
                                    [&](const std::string& part)
                                    { return std::find(installed.begin(), installed.end(), part) != installed.end(); });
    return usable ? saved : defaultLanguage;
}

bool SaveRecognitionLanguages(const std::string& languages)
{
    // An empty value would load as the default language, so off is written as a word.
    return platform::fs::SaveConfigValues(platform::fs::ConfigFilePath(kFile),
                                          {{kKey, languages.empty() ? kOff : languages}});
}
