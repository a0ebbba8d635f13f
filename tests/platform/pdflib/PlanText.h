// A page image's plan as text, for comparing two plans in tests and fuzzers.
#pragma once

#include "platform/pdflib/PageImage.h"

#include <optional>
#include <sstream>
#include <string>

namespace testing_pdf
{

inline std::string Escaped(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes)
    {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Everything the document takes from a plan; a converted image's data is its own
// temporary file, so only that it was converted counts.
inline std::string PlanText(const std::optional<pdflib::PageImage>& image)
{
    if (!image)
    {
        return "refused";
    }
    std::ostringstream out;
    out.precision(17); // resolutions as they are, to the last bit
    out << image->width << "x" << image->height << " dpi " << image->xDpi << "," << image->yDpi
        << " space " << static_cast<int>(image->colourSpace) << " bits "
        << image->bitsPerComponent << " inverted " << image->inverted << "/"
        << image->invertedCmyk << " filter " << image->filter << " black1 " << image->blackIs1
        << " predictor " << image->predictorColours << " transform " << image->colourTransform
        << " palette " << Escaped(image->palette);
    for (const pdflib::PageImage::Segment& segment : image->segments)
    {
        if (!segment.file)
        {
            out << " bytes " << Escaped(segment.bytes);
        }
        else if (segment.checkStamp)
        {
            out << " range " << segment.offset << "+" << segment.length;
        }
        else
        {
            out << " converted";
        }
    }
    return out.str();
}

} // namespace testing_pdf
