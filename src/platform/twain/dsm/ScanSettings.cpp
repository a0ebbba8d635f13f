/*
 * Translates between a device's SANE options and the choices shown to a person. ReadOffer queries
 * the options and passes their lists and ranges to the ...Offered functions, which match names by
 * keyword and sort the results. DefaultSettings picks a starting choice from that offer. Apply
 * goes the other way, finding the chosen entries in the offer and setting the device's own names
 * and values, with numbers from the settings passed through Snap. An empty list in the offer means
 * that Apply leaves that mode, source or area alone.
 */
#include "platform/twain/dsm/ScanSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace dsm
{

namespace
{

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the text is lowered, so the part must be given in lower case.
bool Contains(const std::string& text, const char* part)
{
    return Lower(text).find(part) != std::string::npos;
}

// Exact comparison is enough for small whole numbers such as depths 1 and 8, which a double holds
// exactly.
bool Offers(const std::vector<double>& words, double value)
{
    return std::find(words.begin(), words.end(), value) != words.end();
}

// Sizes are in millimetres, upright. Maximum has no entry, as its size depends on the device.
struct Paper
{
    ScanArea area;
    double width;
    double height;
};
constexpr Paper kPapers[] = {
    {ScanArea::A4, 210.0, 297.0},
    {ScanArea::Letter, 215.9, 279.4},
    {ScanArea::Legal, 215.9, 355.6},
};
// Flatbeds are often sold as "A4" with a glass a hair smaller than the sheet.
constexpr double kPaperToleranceMm = 1.0;

} // namespace

const char* Label(ColourMode mode)
{
    switch (mode)
    {
    case ColourMode::LineArt: return "Black and white";
    case ColourMode::Gray: return "Gray";
    case ColourMode::Colour: return "Colour";
    }
    return "";
}

const char* Label(PaperSource source)
{
    switch (source)
    {
    case PaperSource::Flatbed: return "Flatbed";
    case PaperSource::Feeder: return "Document feeder";
    case PaperSource::Duplex: return "Document feeder, both sides";
    }
    return "";
}

const char* Label(ScanArea area)
{
    switch (area)
    {
    case ScanArea::A4: return "A4";
    case ScanArea::Letter: return "Letter";
    case ScanArea::Legal: return "Legal";
    case ScanArea::Maximum: return "Whole scan area";
    }
    return "";
}

double Snap(const OptionConstraint& constraint, double value)
{
    switch (constraint.kind)
    {
    case OptionConstraint::Kind::Range:
    {
        double snapped = std::clamp(value, constraint.min, constraint.max);
        if (constraint.quant > 0)
        {
            // Steps are counted from the minimum, not from zero: with minimum 75 and step 50, 300
            // is 4.5 steps, rounded to 5, which gives 325.
            snapped = constraint.min + std::round((snapped - constraint.min) / constraint.quant) * constraint.quant;
            // Rounding up may step past the end of the range.
            while (snapped > constraint.max + 1e-9)
            {
                snapped -= constraint.quant;
            }
        }
        return snapped;
    }
    case OptionConstraint::Kind::WordList:
    {
        if (constraint.words.empty())
        {
            return value;
        }
        double best = constraint.words.front();
        for (double word : constraint.words)
        {
            // The strict comparison keeps the earlier word on a tie: 300 against 200 and 400 gives
            // 200 if that is listed first.
            if (std::fabs(word - value) < std::fabs(best - value))
            {
                best = word;
            }
        }
        return best;
    }
    default:
        return value;
    }
}

std::vector<ModeChoice> ModesOffered(const std::vector<std::string>& saneModes, const std::vector<double>& depths)
{
    // Depth 8 is requested only when the device lists it: {1, 8, 16} gives 8, while {16} or an
    // empty list gives 0, which leaves the depth unchanged.
    const int wholeBytes = depths.empty() || Offers(depths, 8) ? (depths.empty() ? 0 : 8) : 0;
    std::vector<ModeChoice> modes;
    auto add = [&modes](ColourMode mode, const std::string& sane, int depth) {
        // The first name found for a mode wins, so the order of the device's list and of the calls
        // to add decides which one is used.
        for (const ModeChoice& known : modes)
        {
            if (known.mode == mode)
            {
                return;
            }
        }
        modes.push_back({mode, sane, depth});
    };
    std::string gray;
    for (const std::string& mode : saneModes)
    {
        // Halftone counts as line art. This test comes before the gray one, so a name holding both
        // words is taken as line art.
        if (Contains(mode, "lineart") || Contains(mode, "binary") || Contains(mode, "black") ||
            Contains(mode, "halftone"))
        {
            add(ColourMode::LineArt, mode, 0);
        }
        else if (Contains(mode, "gray") || Contains(mode, "grey"))
        {
            if (gray.empty())
            {
                gray = mode;
            }
        }
    }
    if (!gray.empty())
    {
        // Added after the loop, so a real line-art mode found anywhere in the list wins over this
        // fallback. For example, modes "Gray" and "Color" with depths 1 and 8 give line art as
        // "Gray" at 1, gray as "Gray" at 8 and colour as "Color" at 8.
        if (Offers(depths, 1))
        {
            add(ColourMode::LineArt, gray, 1);
        }
        add(ColourMode::Gray, gray, wholeBytes);
    }
    for (const std::string& mode : saneModes)
    {
        if (Contains(mode, "color") || Contains(mode, "colour"))
        {
            add(ColourMode::Colour, mode, wholeBytes);
        }
    }
    // Sorted in enum order, which DefaultSettings relies on when it takes the first mode.
    std::sort(modes.begin(), modes.end(),
              [](const ModeChoice& a, const ModeChoice& b) { return a.mode < b.mode; });
    return modes;
}

std::vector<SourceChoice> SourcesOffered(const std::vector<std::string>& saneSources)
{
    std::vector<SourceChoice> sources;
    auto add = [&sources](PaperSource source, const std::string& sane) {
        for (const SourceChoice& known : sources)
        {
            if (known.source == source)
            {
                return;
            }
        }
        sources.push_back({source, sane});
    };
    for (const std::string& source : saneSources)
    {
        if (Contains(source, "flatbed"))
        {
            add(PaperSource::Flatbed, source);
        }
        else if (Contains(source, "duplex"))
        {
            add(PaperSource::Duplex, source);
        }
        else if (Contains(source, "adf") || Contains(source, "feeder") || Contains(source, "automatic document"))
        {
            add(PaperSource::Feeder, source);
        }
    }
    std::sort(sources.begin(), sources.end(),
              [](const SourceChoice& a, const SourceChoice& b) { return a.source < b.source; });
    return sources;
}

std::vector<int> ResolutionsOffered(const OptionConstraint& constraint)
{
    std::vector<int> resolutions;
    auto add = [&resolutions](double value) {
        // Resolutions become whole numbers; zero, negative and repeated values are dropped. Two
        // common values may snap to the same step of a coarse range.
        const int dpi = static_cast<int>(std::lround(value));
        if (dpi > 0 && std::find(resolutions.begin(), resolutions.end(), dpi) == resolutions.end())
        {
            resolutions.push_back(dpi);
        }
    };
    if (constraint.kind == OptionConstraint::Kind::WordList)
    {
        for (double word : constraint.words)
        {
            add(word);
        }
    }
    else
    {
        for (double common : {75.0, 100.0, 150.0, 200.0, 300.0, 400.0, 600.0, 1200.0})
        {
            // Values outside the range are skipped before snapping; otherwise 1200 on a 600 dpi
            // device would be clamped to a second 600. Without a range all the common values pass.
            if (constraint.kind != OptionConstraint::Kind::Range ||
                (common >= constraint.min && common <= constraint.max))
            {
                add(Snap(constraint, common));
            }
        }
        // A range that holds no common value, such as 2400 to 4800, still gives one entry: 300
        // clamped to 2400.
        if (resolutions.empty())
        {
            add(Snap(constraint, 300.0));
        }
    }
    std::sort(resolutions.begin(), resolutions.end());
    return resolutions;
}

std::vector<ScanArea> AreasOffered(double widthMm, double heightMm)
{
    std::vector<ScanArea> areas;
    for (const Paper& paper : kPapers)
    {
        // The tolerance applies to each side: a glass of 209.5 x 296.5 still offers A4. One of
        // 215.9 x 297 offers A4 and Letter but not Legal.
        if (paper.width <= widthMm + kPaperToleranceMm && paper.height <= heightMm + kPaperToleranceMm)
        {
            areas.push_back(paper.area);
        }
    }
    areas.push_back(ScanArea::Maximum);
    return areas;
}

void PaperSize(ScanArea area, double& widthMm, double& heightMm)
{
    widthMm = 0;
    heightMm = 0;
    for (const Paper& paper : kPapers)
    {
        if (paper.area == area)
        {
            widthMm = paper.width;
            heightMm = paper.height;
        }
    }
}

DeviceOffer ReadOffer(const SaneDevice& device)
{
    DeviceOffer offer;
    // An option that is absent, read-only or not a list of strings gives an empty list, so no
    // choice is offered for it.
    auto strings = [&device](const char* name) {
        const auto option = device.Option(name);
        return option && option->settable && option->constraint.kind == OptionConstraint::Kind::StringList
                   ? option->constraint.strings
                   : std::vector<std::string>{};
    };
    std::vector<double> depths;
    if (const auto depth = device.Option("depth"); depth && depth->settable)
    {
        depths = depth->constraint.words;
    }
    offer.modes = ModesOffered(strings("mode"), depths);
    offer.sources = SourcesOffered(strings("source"));
    if (const auto resolution = device.Option("resolution"); resolution && resolution->settable)
    {
        offer.resolutions = ResolutionsOffered(resolution->constraint);
    }
    const auto brx = device.Option("br-x");
    const auto bry = device.Option("br-y");
    const auto tlx = device.Option("tl-x");
    const auto tly = device.Option("tl-y");
    // Paper sizes make sense only in millimetres and with known limits. Otherwise the areas stay
    // empty and Apply does not touch the geometry.
    if (brx && bry && tlx && tly && brx->millimetres && brx->constraint.kind == OptionConstraint::Kind::Range &&
        bry->constraint.kind == OptionConstraint::Kind::Range)
    {
        // The extent runs from the smallest top-left to the largest bottom-right position, since
        // an origin need not be zero.
        offer.areas = AreasOffered(brx->constraint.max - tlx->constraint.min, bry->constraint.max - tly->constraint.min);
    }
    return offer;
}

ScanSettings DefaultSettings(const DeviceOffer& offer)
{
    // Each part has a fallback for an empty list, so the result is complete even for a device that
    // offers nothing.
    ScanSettings settings;
    settings.mode = offer.modes.empty() ? ColourMode::Gray : offer.modes.front().mode;
    for (const ModeChoice& mode : offer.modes)
    {
        if (mode.mode == ColourMode::Gray)
        {
            settings.mode = ColourMode::Gray;
        }
    }
    if (!offer.resolutions.empty())
    {
        settings.resolution = offer.resolutions.front();
        for (int dpi : offer.resolutions)
        {
            // The list ascends and the comparison is strict, so a tie goes to the lower value: 200
            // and 400 give 200.
            if (std::abs(dpi - 300) < std::abs(settings.resolution - 300))
            {
                settings.resolution = dpi;
            }
        }
    }
    // The sources are sorted, so the first is the flatbed if there is one; duplex is chosen only
    // when it is the only source.
    settings.source = offer.sources.empty() ? PaperSource::Flatbed : offer.sources.front().source;
    for (const SourceChoice& source : offer.sources)
    {
        if (source.source == PaperSource::Feeder)
        {
            settings.source = PaperSource::Feeder;
        }
    }
    settings.area = ScanArea::Maximum;
    if (std::find(offer.areas.begin(), offer.areas.end(), ScanArea::A4) != offer.areas.end())
    {
        settings.area = ScanArea::A4;
    }
    return settings;
}

// Stops at the first fault; options set before it keep their new values. A mode or source missing
// from the offer is skipped without a fault.
DeviceFault Apply(SaneDevice& device, const DeviceOffer& offer, const ScanSettings& settings)
{
    DeviceFault fault;
    auto failed = [&fault](DeviceFault result) {
        fault = std::move(result);
        return fault.IsFault();
    };
    for (const ModeChoice& mode : offer.modes)
    {
        if (mode.mode != settings.mode)
        {
            continue;
        }
        if (!mode.saneMode.empty() && failed(device.SetString("mode", mode.saneMode)))
        {
            return fault;
        }
        // The depth follows the mode because a choice may need both, such as line art made from
        // the gray mode at depth 1.
        if (mode.depth != 0 && failed(device.SetNumber("depth", mode.depth)))
        {
            return fault;
        }
    }
    for (const SourceChoice& source : offer.sources)
    {
        if (source.source == settings.source && failed(device.SetString("source", source.saneSource)))
        {
            return fault;
        }
    }
    // The constraint is read again instead of being taken from the offer, since the mode and
    // source just set may have changed it.
    if (const auto resolution = device.Option("resolution"); resolution && resolution->settable)
    {
        if (failed(device.SetNumber("resolution", Snap(resolution->constraint, settings.resolution))))
        {
            return fault;
        }
    }
    if (offer.areas.empty())
    {
        return fault;
    }
    const auto tlx = device.Option("tl-x");
    const auto tly = device.Option("tl-y");
    if (!tlx || !tly)
    {
        return fault;
    }
    // The area is anchored at the smallest position the device allows, and the far corner is
    // measured from there.
    const double left = tlx->constraint.min;
    const double top = tly->constraint.min;
    if (failed(device.SetNumber("tl-x", left)) || failed(device.SetNumber("tl-y", top)))
    {
        return fault;
    }
    double width = 0;
    double height = 0;
    PaperSize(settings.area, width, height);
    for (const char* name : {"br-x", "br-y"})
    {
        // Read after the top-left corner is set, so a limit that moved with it is respected.
        const auto option = device.Option(name);
        if (!option)
        {
            continue;
        }
        // The fourth character tells "br-x" from "br-y".
        const bool x = name[3] == 'x';
        // With a left edge of 0, A4 asks for 210 across. Snap then clamps it to 209.5 on a glass
        // that size, which the paper tolerance let through.
        const double wanted = settings.area == ScanArea::Maximum ? option->constraint.max
                                                                  : (x ? left + width : top + height);
        if (failed(device.SetNumber(name, Snap(option->constraint, wanted))))
        {
            return fault;
        }
    }
    return fault;
}

} // namespace dsm
