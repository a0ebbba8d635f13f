// Whether the scanner page reads the text of its pages, and in which languages: the
// entries of the page's one control for it, and the choice kept across runs in the
// settings file "wizard.conf" (platform/fs/ConfigFile.h) as
//   text-languages=<languages>   "off", or the language data joined with '+' ("eng+deu")
// Without a saved choice, or when a saved language is no longer installed, text is
// read in the default language (the locale's where installed, else English) whenever
// some language data is installed.
#pragma once

#include <string>
#include <vector>

struct RecognitionEntry
{
    std::string label;     // as the control shows it
    std::string languages; // empty: no text is read
};

// The default language among `installed` for the person's locale (LC_ALL, else
// LC_MESSAGES, else LANG); empty when none is installed.
std::string DefaultRecognitionLanguage(const std::vector<std::string>& installed);

// "No searchable text", each installed language, the default language with English,
// and `current` when it is none of these.
std::vector<RecognitionEntry> RecognitionEntries(const std::vector<std::string>& installed,
                                                 const std::string& defaultLanguage,
                                                 const std::string& current);

// The saved choice as it can be used with `installed`; empty: off.
std::string LoadRecognitionLanguages(const std::vector<std::string>& installed,
                                     const std::string& defaultLanguage);
// False when the settings file could not be written.
bool SaveRecognitionLanguages(const std::string& languages);
