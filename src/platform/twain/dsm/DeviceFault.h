// What can go wrong at a scanner, in this module's own terms, and how the source's
// window says it to a person. SANE's status codes become these in exactly one place
// (FaultFromSane); everything above the SANE wrapper speaks only DeviceFault.
#pragma once

#include <string>

namespace dsm
{

enum class FaultKind
{
    None,
    Cancelled,    // the person pressed Cancel; not a fault to show
    FeederEmpty,  // the feeder has no (more) sheets: ends a batch normally after page 1
    Jammed,
    CoverOpen,
    NoDocuments,  // FeederEmpty on the first page of a batch
    IoError,
    Stalled,      // a page got no data for longer than any working scanner needs
    Busy,
    DeviceGone,
    AccessDenied,
    NoMemory,
    Unsupported,  // the device sends a picture this module cannot take (e.g. three passes)
    UnreadableFile, // image files of the Image Files source that are no picture it can read,
                    // or damaged ones (one "path: why" line each in the detail)
    Malformed,    // the device broke SANE's rules: a frame or an option that makes no sense
    Other,
};

struct DeviceFault
{
    FaultKind kind = FaultKind::None;
    // The library's own words and the call that failed, for the detail line.
    std::string detail;

    bool IsFault() const { return kind != FaultKind::None && kind != FaultKind::Cancelled; }
};

// The one conversion of a SANE_Status (passed as its integer value, so that this header
// needs no SANE header) into a fault; `call` names the SANE function for the detail.
DeviceFault FaultFromSane(int saneStatus, const char* call);

// The words the source's window shows: what happened and what to do. `pagesKept` is the
// number of pages of this batch scanned before the fault (they are delivered).
std::string FaultText(const DeviceFault& fault, int pagesKept);

} // namespace dsm
