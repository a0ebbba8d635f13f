// The device handle behind NeroDeviceHandle, made by NeroOpenDevice and destroyed by
// NeroCloseDevice. Everything in it belongs to the library; a handle is used on the
// session's thread only.
#pragma once

#include "platform/neroapi/NeroApi.h"
#include "platform/neroapi/internal/Libburn.h"

#include <string>

namespace neroapi
{

enum class DriveKind
{
    Optical,       // a real drive found by libburn, grabbed while the handle is open
    Virtual,       // the virtual recorder: its disc is VirtualDisc::DiscPath()
    ImageRecorder, // writes an image file whose name question 20 asks for
};

} // namespace neroapi

struct NeroDevice
{
    neroapi::DriveKind kind = neroapi::DriveKind::Virtual;
    // A copy of the record the device was opened from (device name, letter, media).
    NeroDriveRecord record{};
    // libburn's persistent address of an optical drive ("/dev/sr0"); empty otherwise.
    std::string address;
    // For an optical drive: the array burn_drive_scan_and_grab filled (one entry) and
    // its grabbed drive. NeroCloseDevice releases the drive and frees the array. Both
    // are null for the virtual recorder and the Image Recorder.
    burn::burn_drive_info* driveInfos = nullptr;
    burn::burn_drive* drive = nullptr;
    // For the virtual recorder: the drive's lock (VirtualDisc::TakeDrive), held while
    // the handle is open; NeroCloseDevice lets go of it. -1 otherwise.
    int driveLock = -1;
};

namespace neroapi
{

// NeroEjectLoadCD, telling also where the virtual recorder's disc was filed: `filedAs`
// receives the image's path (empty when the drive held a blank disc, or for any other
// drive). Same results as NeroEjectLoadCD.
std::int32_t EjectOrLoadDevice(NeroDevice* device, NEROAPI_BOOL eject, std::string& filedAs);

} // namespace neroapi
