/*
 * Turns a scanner library's status code into a fault kind plus a detail line, and turns such a
 * fault into the message a person reads. The two steps meet only in DeviceFault: the first fills
 * its kind and detail, the second picks a sentence by kind and puts the detail last, in brackets.
 * Neither keeps any state, so the number of pages already kept has to come from the caller.
 */
#include "platform/twain/dsm/DeviceFault.h"

#include <sane/sane.h>

namespace dsm
{

// `call` must not be null: it becomes a std::string at once, and its text also decides how
// SANE_STATUS_INVAL is read.
DeviceFault FaultFromSane(int saneStatus, const char* call)
{
    const auto status = static_cast<SANE_Status>(saneStatus);
    DeviceFault fault;
    fault.detail = std::string(call) + ": " + sane_strstatus(status);
    // Switches on the plain integer, not on `status`, because the label 12 below would not convert
    // to the enumeration.
    switch (saneStatus)
    {
    case SANE_STATUS_GOOD:
    // End of data is how SANE reports a frame read to its end, so it counts as success and the
    // detail built above is dropped.
    case SANE_STATUS_EOF:
        fault.kind = FaultKind::None;
        fault.detail.clear();
        break;
    case SANE_STATUS_CANCELLED:
        fault.kind = FaultKind::Cancelled;
        break;
    case SANE_STATUS_NO_DOCS:
        // This function cannot tell whether a page came before, so it never answers NoDocuments.
        // FaultText has no words for FeederEmpty; an empty feeder gets a message only under the
        // kind NoDocuments.
        fault.kind = FaultKind::FeederEmpty;
        break;
    case SANE_STATUS_JAMMED:
        fault.kind = FaultKind::Jammed;
        break;
    case SANE_STATUS_COVER_OPEN:
        fault.kind = FaultKind::CoverOpen;
        break;
    case SANE_STATUS_IO_ERROR:
        fault.kind = FaultKind::IoError;
        break;
    case SANE_STATUS_DEVICE_BUSY:
    case 12: // SANE_STATUS_WARMING_UP of newer SANE releases: the lamp is not ready yet
        fault.kind = FaultKind::Busy;
        break;
    case SANE_STATUS_ACCESS_DENIED:
        fault.kind = FaultKind::AccessDenied;
        break;
    case SANE_STATUS_NO_MEM:
        fault.kind = FaultKind::NoMemory;
        break;
    // The name is compared by its characters, so only the exact text "sane_open" gives DeviceGone.
    case SANE_STATUS_INVAL:
        // sane_open answers INVAL when the device is no longer there.
        fault.kind = std::string_view(call) == "sane_open" ? FaultKind::DeviceGone : FaultKind::Other;
        break;
    case SANE_STATUS_UNSUPPORTED:
        fault.kind = FaultKind::Unsupported;
        break;
    default:
        fault.kind = FaultKind::Other;
        break;
    }
    return fault;
}

std::string FaultText(const DeviceFault& fault, int pagesKept)
{
    std::string text;
    // There is no default: a kind added without a case here would leave the sentence empty, with
    // only the page count and detail to show.
    switch (fault.kind)
    {
    case FaultKind::None:
    case FaultKind::Cancelled:
    case FaultKind::FeederEmpty:
        return {};
    case FaultKind::Jammed:
        text = "The paper is jammed in the scanner. Open the scanner, take out the jammed sheet, "
               "put the remaining pages back and press Scan.";
        break;
    case FaultKind::CoverOpen:
        text = "The scanner's cover is open. Close it and press Scan.";
        break;
    case FaultKind::NoDocuments:
        text = "There is no paper in the document feeder. Put the pages in the feeder and press Scan.";
        break;
    case FaultKind::IoError:
        text = "The scanner stopped answering. Check its cable and power, then press Scan.";
        break;
    case FaultKind::Stalled:
        text = "The scanner stopped sending the page. Check that it is on and connected, then scan again.";
        break;
    case FaultKind::Busy:
        text = "The scanner is busy with another program. Wait until it is free, then press Scan.";
        break;
    case FaultKind::DeviceGone:
        text = "The scanner is no longer connected. Connect it again, close this window and "
               "choose it again with Select Source.";
        break;
    case FaultKind::AccessDenied:
        text = "You are not allowed to use this scanner. Ask the computer's administrator to give "
               "you access to it (for example, membership in the scanner group).";
        break;
    case FaultKind::NoMemory:
        text = "The scanner ran out of memory. Choose a lower resolution or a smaller scan area "
               "and press Scan.";
        break;
    case FaultKind::Unsupported:
        text = "The scanner sends its pictures in a form this program cannot take. Choose another "
               "mode and press Scan.";
        break;
    case FaultKind::UnreadableFile:
        // The other chosen files are read all the same.
        text = "A chosen file is not a picture this source can read (TIFF, PNG, JPEG or BMP), or "
               "its picture is damaged. It is left out; the pages of the other files are kept.";
        if (!fault.detail.empty())
        {
            text += "\n(" + fault.detail + ")";
        }
        // Returns before the page count is added, since this text already says which pages are
        // kept.
        return text;
    case FaultKind::Malformed:
        text = "The scanner described its page or its settings in a way that makes no sense, so the "
               "page was stopped. Switch the scanner off and on again and press Scan; if it happens "
               "again, its driver is faulty.";
        break;
    case FaultKind::Other:
        text = "The scanner reported a fault. Press Scan to try again.";
        break;
    }
    // Zero pages add nothing. A jam with pagesKept 3 reads "... press Scan. The 3 pages scanned
    // before it are kept.", then the detail on its own line.
    if (pagesKept == 1)
    {
        text += " The page scanned before it is kept.";
    }
    else if (pagesKept > 1)
    {
        text += " The " + std::to_string(pagesKept) + " pages scanned before it are kept.";
    }
    if (!fault.detail.empty())
    {
        text += "\n(" + fault.detail + ")";
    }
    return text;
}

} // namespace dsm
