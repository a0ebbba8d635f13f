// Text recognition of page images, on libtesseract (its C++ API; the tesseract
// program is never run) with leptonica reading the image.
//
// A Recognizer belongs to the thread that made it and is used by that thread only;
// its recognition runs on that thread alone (the library's own threads are turned
// off for it). It lives in the recognition module (RecognitionModule.h), which alone
// loads libtesseract.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ocr
{

// One recognised word: its text (UTF-8) and its box in pixels of the image as it is
// stored (left and top inclusive, right and bottom exclusive, y growing downwards).
// `line` numbers the text lines of the page (words of one line share it); read
// upright, `descent` is how far the box reaches below the line's baseline under the
// word (0 for a word standing on it, the depth of its descenders otherwise) and
// `ascent` how high the line rises above that baseline, both in pixels.
struct Word
{
    std::string text;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int line = 0;
    double descent = 0;
    double ascent = 0;
};

// What one page holds. `rotation` is how far the image must be turned clockwise to
// be read upright (0, 90, 180 or 270): the words' boxes stay in the stored image's
// pixels, their text runs in the upright reading direction. Words come in reading
// order. `ok` is false when the page could not be read; `error` then says why.
struct PageText
{
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int rotation = 0;
    std::vector<Word> words;
};

class Recognizer
{
public:
    // `languages` as the library takes them: "eng", "eng+deu". Nothing is loaded
    // until the first page.
    explicit Recognizer(std::string languages);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Reads the page image at `path`: its orientation (with the orientation data,
    // when installed), then its words the right way up. Gives up, with ok false and
    // the error "cancelled", soon after `cancel` becomes true.
    PageText Read(const std::string& path, const std::atomic<bool>& cancel);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ocr
