// Reading back the documents the tests make: structure through qpdf, pixels through
// pdfimages (which decodes every filter, Group 4 included) and Qt's PNG reader.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

namespace testing_pdf
{

struct PageInfo
{
    double width = 0;
    double height = 0;
    QPDFObjectHandle image; // the page's one image stream
};

inline double Number(QPDFObjectHandle o)
{
    return o.isInteger() ? static_cast<double>(o.getIntValue()) : o.getNumericValue();
}

inline std::vector<PageInfo> Pages(QPDF& pdf)
{
    std::vector<PageInfo> pages;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    {
        PageInfo info;
        QPDFObjectHandle box = page.getObjectHandle().getKey("/MediaBox");
        info.width = Number(box.getArrayItem(2)) - Number(box.getArrayItem(0));
        info.height = Number(box.getArrayItem(3)) - Number(box.getArrayItem(1));
        for (auto& [name, image] : page.getImages())
        {
            info.image = image;
        }
        pages.push_back(info);
    }
    return pages;
}

// `qpdf --check` on the file: true when it finds nothing wrong.
inline bool QpdfCheck(const std::string& path)
{
    const std::string command = "qpdf --check '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Page `page` (from 1) of the document's image, decoded by pdfimages.
inline QImage DecodedImage(const std::string& pdf, int page, const std::string& scratch)
{
    const std::string root = scratch + "/img";
    const std::string command = "pdfimages -png -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " '" + pdf + "' '" + root + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
    {
        return {};
    }
    QImage image(QString::fromStdString(root + "-000.png"));
    std::remove((root + "-000.png").c_str());
    return image;
}

} // namespace testing_pdf
