// A page image's plan as text, for comparing two plans in tests and fuzzers.
#pragma once

#include "platform/pdflib/PageImage.h"
#include "platform/pdflib/PdfWriter.h"

#include <optional>
#include <sstream>
#include <string>

namespace testing_pdf
{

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
        << " palette " << pdflib::HexString(image->palette);
    for (const pdflib::PageImage::Segment& segment : image->segments)
    {
        if (!segment.file)
        {
            out << " bytes " << pdflib::HexString(segment.bytes);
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
