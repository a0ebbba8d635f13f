// The disc the person will burn to: the medium last used on the burn page (an optical
// drive's disc, or the virtual recorder's medium), kept across runs so that the scanner
// page measures the project against it. Plain data and the registry adapter; no GUI.
//
// Stored as the registry values "Medium", "Capacity" (bytes, decimal) and "Media Type"
// (MEDIA_* bits, decimal) of HKEY_LOCAL_MACHINE "SOFTWARE\Ledgerly\Disc In Hand"
// (platform/registry). Any thread; each call reads or writes the store afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct DiscMedium
{
    std::string name;            // as the drive names it: "DVD 4.7 GB", "BD-R sequential ..."
    std::uint64_t capacityBytes = 0;
    std::uint32_t mediaType = 0; // MEDIA_* bits (platform/neroapi/NeroApi.h)
};

// The medium last stored; nothing when none was (or what is stored is no medium: no
// capacity, or a value that is not a number).
std::optional<DiscMedium> ReadDiscInHand();

// Stores `medium` as the disc in hand. False when the store cannot be written.
bool WriteDiscInHand(const DiscMedium& medium);

// The capacity the capacity chart measures against, in megabytes of 1,048,576 bytes (as
// its "Capacity (%dMB)" title has always counted them: 700 MB is 734,003,200 bytes):
// 700 when no medium was used yet, and for a CD of at least that size (an 80-minute CD
// holds a little more, and the chart has always called it 700 MB); otherwise the
// medium's capacity in whole megabytes, rounded down, at least 1.
std::uint32_t ChartMegabytes(const std::optional<DiscMedium>& medium);
