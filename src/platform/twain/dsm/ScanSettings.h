// What a device offers of the four settings of the source's window (mode, resolution,
// paper source, scan area), read from its SANE options, and how a choice is applied.
// Values are always snapped to the device's constraints before they are set.
#pragma once

#include "platform/twain/dsm/SaneDevice.h"

#include <string>
#include <vector>

namespace dsm
{

enum class ColourMode
{
    LineArt,
    Gray,
    Colour,
};

enum class PaperSource
{
    Flatbed,
    Feeder,
    Duplex,
};

enum class ScanArea
{
    A4,
    Letter,
    Legal,
    Maximum,
};

const char* Label(ColourMode mode);
const char* Label(PaperSource source);
const char* Label(ScanArea area);

struct ModeChoice
{
    ColourMode mode = ColourMode::Gray;
    std::string saneMode; // the "mode" value; empty when the device has no mode option
    int depth = 0;        // the "depth" value to set; 0 leaves it
};

struct SourceChoice
{
    PaperSource source = PaperSource::Flatbed;
    std::string saneSource;
};

struct DeviceOffer
{
    std::vector<ModeChoice> modes;
    std::vector<int> resolutions; // ascending, each one the device accepts
    std::vector<SourceChoice> sources;
    std::vector<ScanArea> areas;  // Maximum always, paper sizes that fit
};

struct ScanSettings
{
    ColourMode mode = ColourMode::Gray;
    int resolution = 300;
    PaperSource source = PaperSource::Flatbed;
    ScanArea area = ScanArea::Maximum;
};

// A value as the constraint allows it: a range clamps and rounds to min + k * quant; a
// word list gives its nearest word; no constraint keeps the value.
double Snap(const OptionConstraint& constraint, double value);

// The modes a device's "mode" values give; line art falls back to the gray mode at
// depth 1 when the device has no line-art mode but offers depth 1.
std::vector<ModeChoice> ModesOffered(const std::vector<std::string>& saneModes,
                                     const std::vector<double>& depths);
std::vector<SourceChoice> SourcesOffered(const std::vector<std::string>& saneSources);
// The common resolutions the constraint allows (snapped, no duplicates); a word list
// gives its own words.
std::vector<int> ResolutionsOffered(const OptionConstraint& constraint);
// The paper sizes whose width and height fit in the device's extent (millimetres).
std::vector<ScanArea> AreasOffered(double widthMm, double heightMm);
// Width and height of a paper size in millimetres; Maximum gives 0 x 0.
void PaperSize(ScanArea area, double& widthMm, double& heightMm);

DeviceOffer ReadOffer(const SaneDevice& device);
// The settings a window starts with: gray (else the first mode), 300 dpi snapped, the
// feeder when there is one (else the first source), A4 when it fits (else Maximum).
ScanSettings DefaultSettings(const DeviceOffer& offer);
// Sets mode, depth, source, resolution and area in that order (each may change the
// constraints of the next).
DeviceFault Apply(SaneDevice& device, const DeviceOffer& offer, const ScanSettings& settings);

} // namespace dsm
