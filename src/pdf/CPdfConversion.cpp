#include "pdf/CPdfConversion.h"

#include "platform/pdflib/PDFlib.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "state/WizardState.h"

#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlack = 0x000000;

// A document that could not be completed is no document: remove what was written,
// but only a regular file (the path may name a device).
void RemovePartialDocument(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    {
        ::unlink(path.c_str());
    }
}

} // namespace

CPdfConversion::CPdfConversion(std::uint32_t& nPageImages, const std::string& tempFolder,
                               std::uint32_t& nShownSize, ICapacityChart& chart, HWND progress,
                               SaveDialog saveDialog)
    : m_nPageImages(nPageImages), m_szTempFolder(tempFolder), m_nShownSize(nShownSize),
      m_chart(chart), m_progress(progress), m_saveDialog(std::move(saveDialog))
{
}

std::string CPdfConversion::PageImagePath(std::uint32_t number) const
{
    return m_szTempFolder + std::to_string(number) + ".tif";
}

void CPdfConversion::DrawCapacity(ICapacityChart& chart, std::uint32_t size)
{
    // As the chart has always drawn it: the byte count times 360 / 700 MB in double,
    // kept in single precision, each sweep truncated toward zero.
    const float full =
        static_cast<float>(static_cast<std::int64_t>(size) * (360.0 / (700.0 * 1048576.0)));
    chart.RemoveAllSlices();
    chart.AddSlice(kBlue, kBlack, static_cast<int>(360.0 - full), "Free");
    chart.AddSlice(kRed, kBlack, static_cast<int>(full), "Full");
}

void CPdfConversion::OnConvertToPdf()
{
    const std::uint32_t count = m_nPageImages;
    if (count == 0)
    {
        return;
    }
    const std::optional<std::string> chosen = m_saveDialog ? m_saveDialog() : std::nullopt;
    if (!chosen)
    {
        return;
    }
    const std::string path = *chosen;
    g_wizardState.m_documents.push_back(path);

    try
    {
        std::unique_ptr<PDFlib> pdf = std::make_unique<PDFlib>();
        pdf->set_parameter("compatibility", "1.4");
        if (pdf->open_file(path) == -1)
        {
            std::cout << kCannotCreate << std::flush;
            return;
        }
        pdf->set_info("Creator", "Quillmark");
        pdf->set_info("Author", "Varnostel");
        pdf->set_info("Title", "Image Files Converted to PDF");
        pdf->set_info("Subject", "Quillmark");
        SendMessage(m_progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(count));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const int image = pdf->load_image("auto", PageImagePath(i), "");
            if (image != -1)
            {
                pdf->begin_page_ext(10.0, 10.0, "");
                pdf->fit_image(image, 0.0, 0.0, "adjustpage");
                pdf->close_image(image);
                pdf->end_page_ext("");
            }
            SendMessage(m_progress, PBM_SETPOS, static_cast<WPARAM>(i) + 1, 0);
        }
        pdf->close();
    }
    catch (const PDFlib::Exception& e)
    {
        // The library object is gone by now, so its file is closed.
        RemovePartialDocument(path);
        // Only the library knows why: "no pages" is one of its reasons among others.
        AfxMessageBox(e.get_errnum() == PDFlib::kErrorNoPages ? std::string(kNoPages)
                                                              : kCannotWrite + e.get_errmsg(),
                      MB_OK | MB_ICONERROR);
        return;
    }
    catch (const std::exception& e)
    {
        RemovePartialDocument(path);
        AfxMessageBox(kCannotWrite + std::string(e.what()), MB_OK | MB_ICONERROR);
        return;
    }

    for (std::uint32_t i = 0; i < count; ++i)
    {
        ::unlink(PageImagePath(i).c_str());
    }
    struct stat info;
    const std::uint32_t size =
        ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint32_t>(info.st_size) : 0U;
    m_nShownSize += size;
    g_wizardState.m_nProjectSize += size;
    DrawCapacity(m_chart, m_nShownSize);
    m_nPageImages = 0;
}
