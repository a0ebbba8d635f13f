#include "pdf/CPdfConversion.h"

#include "platform/fs/DurableFile.h"
#include "platform/fs/FileOps.h"
#include "platform/pdflib/PDFlib.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "project/ProjectName.h"
#include "project/ProjectStore.h"
#include "state/DiscInHand.h"
#include "state/WizardState.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    if (!path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    {
        ::unlink(path.c_str());
    }
}

// Where the document is written until it is complete. An earlier document of the
// chosen name stays whole until the new one replaces it in one rename, so a failed
// conversion never costs the person the document they had. The new file is made beside
// the chosen one (a rename does not cross file systems), hidden as ".NAME.tmp-PID-N",
// with the mode a new file would
// have (the process's umask applies as to any new file), or the earlier document's mode. A link is
// followed, so that its target is replaced, as writing through the link would. Anything that is not
// a regular file (a device, a pipe, a folder) is written in place, as before, and never renamed
// over.
struct DocumentFile
{
    std::string chosen;  // the path the person chose
    std::string target;  // the regular file to be replaced, or the chosen path
    std::string written; // the file the library writes
    bool renameAtEnd = false;

    // Nothing when no file can be made beside the target; the caller then reports
    // that the document cannot be created.
    static std::optional<DocumentFile> Prepare(const std::string& chosen)
    {
        DocumentFile file{chosen, chosen, chosen, false};
        struct stat info;
        if (::lstat(chosen.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        {
            char resolved[PATH_MAX];
            if (::realpath(chosen.c_str(), resolved) == nullptr)
            {
                return file; // a dangling link: written through, as before
            }
            file.target = resolved;
        }
        bool keepMode = false;
        if (::stat(file.target.c_str(), &info) == 0)
        {
            // A file the person may not write stays as it is (open_file refuses it).
            if (!S_ISREG(info.st_mode) || ::access(file.target.c_str(), W_OK) != 0)
            {
                file.written = file.target;
                return file;
            }
            keepMode = true;
        }
        const std::size_t slash = file.target.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : file.target.substr(0, slash + 1);
        const std::string name =
            slash == std::string::npos ? file.target : file.target.substr(slash + 1);
        // What a conversion killed while writing this document left behind goes now;
        // the files of a conversion still running stay.
        platform::fs::RemoveLeftoverTemporaries(folder + "." + name);
        // A name of its own, never one that is there already.
        std::string temporary;
        const int fd = platform::fs::CreateTemporaryBeside(folder + "." + name, temporary);
        if (fd < 0)
        {
            return std::nullopt;
        }
        if (keepMode)
        {
            ::fchmod(fd, info.st_mode & 07777);
        }
        ::close(fd);
        file.written = temporary;
        file.renameAtEnd = true;
        return file;
    }

    // Puts the complete document in place for good: flushed to the disk, renamed over
    // the target and its folder flushed, so that the page images may go. False with
    // errno set when that fails (the new file is then removed and an earlier document
    // stays, unless only the folder's flush failed). A document written in place is
    // flushed where it is.
    bool Commit() const
    {
        if (renameAtEnd)
        {
            return platform::fs::CommitTemporary(written, target);
        }
        struct stat info;
        if (::stat(written.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        {
            return true; // a device or a pipe: nothing to keep
        }
        return platform::fs::SyncFile(written) &&
               platform::fs::SyncFolder(platform::fs::FolderOf(written));
    }
};

} // namespace

CPdfConversion::CPdfConversion(std::uint32_t& nPageImages, const std::string& tempFolder,
                               std::uint64_t& nShownSize, ICapacityChart& chart, HWND progress,
                               SaveDialog saveDialog)
    : m_nPageImages(nPageImages), m_szTempFolder(tempFolder), m_nShownSize(nShownSize),
      m_chart(chart), m_progress(progress), m_saveDialog(std::move(saveDialog))
{
}

std::string CPdfConversion::PageImagePath(std::uint32_t number) const
{
    return m_szTempFolder + std::to_string(number) + ".tif";
}

void CPdfConversion::DrawCapacity(ICapacityChart& chart, std::uint64_t size)
{
    DrawCapacity(chart, size, ChartMegabytes(ReadDiscInHand()));
}

void CPdfConversion::DrawCapacity(ICapacityChart& chart, std::uint64_t size,
                                  std::uint32_t discMegabytes)
{
    const std::uint64_t discBytes = std::uint64_t{discMegabytes} << 20;
    chart.RemoveAllSlices();
    if (size > discBytes)
    {
        // More than the disc holds: no free part at all, the disc full in red, and by
        // how much it is over (whole megabytes, rounded up) written inside, where a
        // percentage above 100 once stood in a small red slice.
        const std::uint64_t over = (size - discBytes + (1u << 20) - 1) >> 20;
        // The text stands in the lower half, where the disc is widest below its middle.
        chart.AddSlice(kBlue, kBlack, 0, "Free");
        chart.AddSlice(kRed, kBlack, 90, "", "");
        chart.AddSlice(kRed, kBlack, 180, "Full", "over by " + std::to_string(over) + " MB");
        chart.AddSlice(kRed, kBlack, 90, "", "");
        return;
    }
    // As the chart has always drawn it: the byte count times 360 / the disc's bytes in
    // double (for a CD 360 / (700.0 * 1048576.0)), kept in single precision, each
    // sweep truncated toward zero.
    const float full = static_cast<float>(
        static_cast<double>(size) * (360.0 / (static_cast<double>(discMegabytes) * 1048576.0)));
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
    g_wizardState.m_documents.push_back(*chosen);
    const std::optional<DocumentFile> document = DocumentFile::Prepare(*chosen);
    if (!document)
    {
        std::cout << kCannotCreate << std::flush;
        return;
    }
    // The file the library writes: beside the chosen one until it is complete.
    const std::string path = document->written;

    // The text of every page, once it is read.
    std::vector<std::optional<ocr::PageText>> texts(count);
    if (m_recognition != nullptr)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (!m_recognition->Has(PageImagePath(i)))
            {
                m_recognition->Submit(PageImagePath(i));
            }
        }
        SendMessage(m_progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(count));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            texts[i] = m_recognition->Take(PageImagePath(i), std::chrono::milliseconds(0));
            if (!texts[i] && m_recognition->Has(PageImagePath(i)) && m_status)
            {
                m_status(ReadingStatus(i + 1, count));
            }
            while (!texts[i] && !(texts[i] = m_recognition->Take(PageImagePath(i), std::chrono::milliseconds(100))))
            {
                if (!m_recognition->Has(PageImagePath(i)))
                {
                    break; // taken by no one else: not to be read
                }
            }
            SendMessage(m_progress, PBM_SETPOS, static_cast<WPARAM>(i) + 1, 0);
        }
        if (m_status)
        {
            m_status(std::string());
        }
    }

    std::vector<bool> placed(count, false);
    try
    {
        std::unique_ptr<PDFlib> pdf = std::make_unique<PDFlib>();
        pdf->set_parameter("compatibility", "1.4");
        if (pdf->open_file(path) == -1)
        {
            RemovePartialDocument(document->renameAtEnd ? path : std::string());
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
                if (texts[i] && texts[i]->ok)
                {
                    std::vector<PDFlib::Word> words;
                    for (const ocr::Word& w : texts[i]->words)
                    {
                        words.push_back({w.text, static_cast<double>(w.left),
                                         static_cast<double>(w.top), static_cast<double>(w.right),
                                         static_cast<double>(w.bottom), w.line, w.descent,
                                         w.ascent});
                    }
                    pdf->fit_image_text(image, 0.0, 0.0, texts[i]->rotation, words);
                }
                pdf->close_image(image);
                pdf->end_page_ext("");
                placed[i] = true;
            }
            SendMessage(m_progress, PBM_SETPOS, static_cast<WPARAM>(i) + 1, 0);
        }
        pdf->close();
        // A page whose image data proved damaged is not in the document: it is set
        // aside and named like a page image that could not be read.
        for (const std::string& refused : pdf->refused_images())
        {
            for (std::uint32_t i = 0; i < count; ++i)
            {
                if (refused == PageImagePath(i))
                {
                    placed[i] = false;
                }
            }
        }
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

    if (!document->Commit())
    {
        AfxMessageBox(kCannotWrite + document->target + ": " + std::strerror(errno),
                      MB_OK | MB_ICONERROR);
        return;
    }
    struct stat info;
    const bool written = ::stat(document->target.c_str(), &info) == 0;
    const std::uint64_t size = written ? static_cast<std::uint64_t>(info.st_size) : 0U;
    const std::vector<std::string> keptAs = SetAsideUnplaced(placed, *chosen);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // A document saved under a page image's own name has taken its place: deleting
        // the page image would delete the document.
        struct stat page;
        if (placed[i] && !(written && ::lstat(PageImagePath(i).c_str(), &page) == 0 &&
                           page.st_dev == info.st_dev && page.st_ino == info.st_ino))
        {
            ::unlink(PageImagePath(i).c_str());
        }
    }
    m_nShownSize += size;
    g_wizardState.m_nProjectSize += size;
    // The project's file follows each document at once, so that a Cancel or a crash
    // later loses neither the project's size nor its documents.
    const std::string& project = g_wizardState.m_strProjectName;
    if (project::ProjectNameProblem(project).empty())
    {
        project::WriteProjectFile(project, g_wizardState.m_nProjectSize, g_wizardState.m_documents);
    }
    DrawCapacity(m_chart, m_nShownSize);
    m_nPageImages = 0;
    if (m_recognition != nullptr)
    {
        std::string text = kPagesWithoutText;
        bool any = false;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (placed[i] && !(texts[i] && texts[i]->ok))
            {
                any = true;
                text += "\npage " + std::to_string(i + 1) + ": " +
                        (texts[i] ? texts[i]->error : std::string("cancelled"));
            }
        }
        if (any)
        {
            AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        }
    }
    if (!keptAs.empty())
    {
        std::string text = kPagesLeftOut;
        for (const std::string& line : keptAs)
        {
            text += "\n" + line;
        }
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
}

std::string CPdfConversion::LeftOutFolder() const
{
    return m_szTempFolder + kLeftOutFolder;
}

std::vector<std::string> CPdfConversion::SetAsideUnplaced(const std::vector<bool>& placed,
                                                          const std::string& document) const
{
    std::string stem = document.substr(document.rfind('/') + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".pdf") == 0)
    {
        stem.resize(stem.size() - 4);
    }
    std::vector<std::string> lines;
    const std::string folder = LeftOutFolder();
    bool folderMade = false;
    for (std::uint32_t i = 0; i < placed.size(); ++i)
    {
        const std::string page = PageImagePath(i);
        struct stat info;
        if (placed[i] || ::lstat(page.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        {
            continue; // placed, or missing: nothing to keep
        }
        const std::string shown = std::to_string(i) + ".tif";
        if (!folderMade && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        {
            lines.push_back(shown + " (kept as it is, not moved: " + std::strerror(errno) + ")");
            continue;
        }
        folderMade = true;
        // The move never replaces a file that is there: an earlier page set aside
        // under the same name stays, and the next free name is taken.
        std::string kept;
        int error = EEXIST;
        for (int n = 1; n < 1000 && error == EEXIST; ++n)
        {
            kept = folder + stem + "-" + std::to_string(i) +
                   (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".tif";
            error = platform::fs::MoveWithoutReplacing(page, kept) ? 0 : errno;
        }
        lines.push_back(error == 0
                            ? shown + " as " + kept
                            : shown + " (kept as it is, not moved: " + std::strerror(error) + ")");
    }
    return lines;
}
