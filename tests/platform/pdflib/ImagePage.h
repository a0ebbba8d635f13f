// A page that shows one image file at its natural size, made with the calls the
// conversion makes.
#pragma once

#include "platform/pdflib/PDFlib.h"

#include <string>

namespace testing_pdf
{

// False, and no page, when the image cannot be loaded.
inline bool AddImagePage(PDFlib& pdf, const std::string& image)
{
    const int handle = pdf.load_image("auto", image, "");
    if (handle < 0)
    {
        return false;
    }
    pdf.begin_page_ext(10, 10, "");
    pdf.fit_image(handle, 0, 0, "adjustpage");
    pdf.close_image(handle);
    pdf.end_page_ext("");
    return true;
}

} // namespace testing_pdf
