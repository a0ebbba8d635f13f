// "Convert to PDF": turns the page images waiting in the temporary folder ("%s%d.tif",
// numbered from 0) into one PDF document at the path the person chooses, then deletes
// them, adds the document's size to the shown size and to the project size, brings
// the project's file up to date (project::WriteProjectFile, for the project named in
// the wizard state), and redraws the capacity chart. The document is written beside
// the chosen path and renamed over it when complete, so an earlier document of that
// name stays whole until then; the page images are deleted only once the document and
// its name in the folder are flushed to the disk. Page images that could not be read
// are not deleted: they are moved out of the numbering into LeftOutFolder(), and one
// message names them.
//
// The scanner page owns one of these over its own members and calls OnConvertToPdf
// from the button's handler, on the user-interface thread; the command runs to its end
// there, sending the progress bar its messages as it goes.
#pragma once

#include "pdf/ICapacityChart.h"
#include "platform/ocr/RecognitionPool.h"
#include "platform/ui/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CPdfConversion
{
public:
    // Asks for the document's path (the Save As dialog); nothing when cancelled.
    using SaveDialog = std::function<std::optional<std::string>()>;

    // The page's members the command reads and changes. They must outlive this object.
    // tempFolder ends with a path separator; progress may be null (no bar).
    CPdfConversion(std::uint32_t& nPageImages, const std::string& tempFolder,
                   std::uint64_t& nShownSize, ICapacityChart& chart, HWND progress,
                   SaveDialog saveDialog);

    // The whole command. With no page images it returns at once; a cancelled dialog
    // changes nothing. The chosen path goes into the wizard state's document list
    // before anything is written. When the file cannot be created the text
    // kCannotCreate goes to standard output and nothing else changes. When no page
    // image can be read (kNoPages), or the library fails for another reason (disk
    // full, a full temporary folder while a page is converted, out of memory:
    // kCannotWrite and the library's message), no document is left behind, an
    // earlier document of the chosen name is kept whole, the page images are kept
    // and a message box says why. When the document is written without some page
    // images that exist but could not be read (or whose data proved damaged), those are moved into LeftOutFolder()
    // (so the next scan, numbered from 0 again, cannot overwrite them) and one
    // message, kPagesLeftOut and a line per page, names them and where they are.
    // Never throws.
    void OnConvertToPdf();

    // Gives every document a text layer read by `pool` (null: none). Pages the pool
    // was not given yet are given to it when the command begins; the command then
    // waits for the pages still being read, the progress bar showing how many are
    // read. A page whose text could not be read gets none, and one message after the
    // document is written (kPagesWithoutText, a line per page) says which and why.
    // The pool must outlive the command.
    void SetRecognition(ocr::RecognitionPool* pool) { m_recognition = pool; }

    // Told what the command waits for while pages are still being read
    // (ReadingStatus), and an empty text when it waits no more.
    using StatusText = std::function<void(const std::string&)>;
    void SetStatus(StatusText status) { m_status = std::move(status); }
    // "Reading the text of page N of COUNT..."
    static std::string ReadingStatus(std::uint32_t page, std::uint32_t count)
    {
        return "Reading the text of page " + std::to_string(page) + " of " + std::to_string(count) + "...";
    }

    static constexpr const char* kPagesWithoutText =
        "The PDF document was written; these pages have no searchable text:";

    // The folder where unreadable page images are set aside: "Pages left out" in
    // the temporary folder, with its separator. Made when first needed.
    std::string LeftOutFolder() const;

    // The image path of page `number`.
    std::string PageImagePath(std::uint32_t number) const;

    static constexpr const char* kCannotCreate =
        "Can not create PDF file.\nMay be file opened by another process";
    static constexpr const char* kNoPages =
        "No page image could be read, so no PDF document was made.";
    // Followed by the library's message.
    static constexpr const char* kCannotWrite =
        "The PDF document could not be written; the page images are kept.\n";

    // Followed by one line per page image: "N.tif as PATH", or why it stayed.
    static constexpr const char* kPagesLeftOut =
        "The PDF document was written without these page images, which could not be "
        "read. They are kept:";
    static constexpr const char* kLeftOutFolder = "Pages left out/";

    // Redraws the chart for `size` bytes of a disc of `discMegabytes` megabytes of
    // 1,048,576 bytes (a CD: 700 MB): "Free" and "Full" as computed while the size is
    // within the disc; above it, the disc full and "over by N MB" inside.
    static void DrawCapacity(ICapacityChart& chart, std::uint64_t size,
                             std::uint32_t discMegabytes);
    // The same for the disc in hand (state/DiscInHand.h: ChartMegabytes).
    static void DrawCapacity(ICapacityChart& chart, std::uint64_t size);

private:
    // Moves the page images that exist but were not placed into LeftOutFolder(), named
    // after the document; returns a message line for each.
    std::vector<std::string> SetAsideUnplaced(const std::vector<bool>& placed,
                                              const std::string& document) const;

    std::uint32_t& m_nPageImages;
    std::string m_szTempFolder;
    std::uint64_t& m_nShownSize;
    ICapacityChart& m_chart;
    HWND m_progress;
    SaveDialog m_saveDialog;
    ocr::RecognitionPool* m_recognition = nullptr;
    StatusText m_status;
};
