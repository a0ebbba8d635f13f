// "Convert to PDF": turns the page images waiting in the temporary folder ("%s%d.tif",
// numbered from 0) into one PDF document at the path the person chooses, then deletes
// them, adds the document's size to the shown size and to the project size, and
// redraws the capacity chart.
//
// The scanner page owns one of these over its own members and calls OnConvertToPdf
// from the button's handler, on the user-interface thread; the command runs to its end
// there, sending the progress bar its messages as it goes.
#pragma once

#include "pdf/ICapacityChart.h"
#include "platform/ui/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CPdfConversion
{
public:
    // Asks for the document's path (the Save As dialog); nothing when cancelled.
    using SaveDialog = std::function<std::optional<std::string>()>;

    // The page's members the command reads and changes. They must outlive this object.
    // tempFolder ends with a path separator; progress may be null (no bar).
    CPdfConversion(std::uint32_t& nPageImages, const std::string& tempFolder,
                   std::uint32_t& nShownSize, ICapacityChart& chart, HWND progress,
                   SaveDialog saveDialog);

    // The whole command. With no page images it returns at once; a cancelled dialog
    // changes nothing. The chosen path goes into the wizard state's document list
    // before anything is written. When the file cannot be created the text
    // kCannotCreate goes to standard output and nothing else changes. When no page
    // image can be read (kNoPages), or the library fails for another reason (disk
    // full, out of memory: kCannotWrite and the library's message), no document is
    // left behind, the page images are kept and a message box says why. Never throws.
    void OnConvertToPdf();

    // The image path of page `number`.
    std::string PageImagePath(std::uint32_t number) const;

    static constexpr const char* kCannotCreate =
        "Can not create PDF file.\nMay be file opened by another process";
    static constexpr const char* kNoPages =
        "No page image could be read, so no PDF document was made.";
    // Followed by the library's message.
    static constexpr const char* kCannotWrite =
        "The PDF document could not be written; the page images are kept.\n";

    // Redraws the chart for `size` bytes of a 700 MB disc: "Free" and "Full".
    static void DrawCapacity(ICapacityChart& chart, std::uint32_t size);

private:
    std::uint32_t& m_nPageImages;
    std::string m_szTempFolder;
    std::uint32_t& m_nShownSize;
    ICapacityChart& m_chart;
    HWND m_progress;
    SaveDialog m_saveDialog;
};
