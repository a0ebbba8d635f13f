// The capacity chart as the conversion sees it: the scanner page's pie chart behind
// the conversion's chart interface. User-interface thread.
#pragma once

#include "pdf/ICapacityChart.h"
#include "widgets/CPieChart.h"

class CPieChartCapacity final : public ICapacityChart
{
public:
    // The chart must outlive this object.
    explicit CPieChartCapacity(CPieChart& chart) : m_chart(chart) {}

    void RemoveAllSlices() override { m_chart.RemoveAllSlices(); }
    void AddSlice(COLORREF fill, COLORREF text, int degrees, const std::string& label) override
    {
        m_chart.AddSlice(fill, text, degrees, label);
    }
    void AddSlice(COLORREF fill, COLORREF text, int degrees, const std::string& label,
                  const std::string& inside) override
    {
        m_chart.AddSlice(fill, text, degrees, label, inside);
    }

private:
    CPieChart& m_chart;
};
