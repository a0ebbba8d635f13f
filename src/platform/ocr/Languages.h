// The language data of text recognition: which languages are installed, the one for a
// locale and their names. Only the data folder is listed; no recognizer is loaded.
// Any thread may call these functions.
#pragma once

#include <string>
#include <vector>

namespace ocr
{

// The folder of the installed language data (tessdata).
std::string DataFolder();

// The languages installed (each a traineddata file; the orientation data "osd" is
// not a language), sorted.
std::vector<std::string> InstalledLanguages();

// The language for the locale `locale` (as in LANG: "de_DE.UTF-8") when it is
// installed, else "eng" when that is, else the first installed; "" when none is.
std::string DefaultLanguage(const std::vector<std::string>& installed, const std::string& locale);

// The English name of the language data `language` ("deu": "German"); the code
// itself when it has none here.
std::string LanguageName(const std::string& language);

} // namespace ocr
