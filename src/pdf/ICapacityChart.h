// What the conversion needs of the capacity chart: the scanner page implements it on
// its pie chart control. Called on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

// A colour as Windows writes it: 0x00BBGGRR.
using COLORREF = std::uint32_t;

class ICapacityChart
{
public:
    virtual ~ICapacityChart() = default;
    // Removes every slice (and its legend row).
    virtual void RemoveAllSlices() = 0;
    // Adds a slice of `degrees` whole degrees (passed on as computed, even below 0 or
    // above 360) with its fill colour, the colour of its percentage text and its label.
    virtual void AddSlice(COLORREF fill, COLORREF text, int degrees, const std::string& label) = 0;
    // The same, for a slice that writes `inside` in place of its percentage (an empty
    // text writes nothing). A chart that writes no texts of its own adds the slice as
    // it is.
    virtual void AddSlice(COLORREF fill, COLORREF text, int degrees, const std::string& label,
                          const std::string& /*inside*/)
    {
        AddSlice(fill, text, degrees, label);
    }
};
