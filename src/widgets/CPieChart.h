// A self-drawn pie chart: a disc divided into slices given by whole degrees, starting
// at the rotation (0 is twelve o'clock, clockwise), with a legend of coloured boxes
// down the right edge, a percentage inside every slice wider than 25 degrees and a
// title at the top left. Dragging with the left button turns it, one degree per pixel,
// where its window takes mouse input. Each paint draws the whole picture off screen
// and copies it in one piece. The chart knows nothing of what the slices mean.
//
// The chart takes over a static control of a dialog (DDX_Control) or makes its own
// window of the class "PIE_CHART_CTRL" (Create). User-interface thread.
#pragma once

#include "platform/ui/qt/CStatic.h"
#include "widgets/CPieSlice.h"

#include <QFont>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kPieChartClass = "PIE_CHART_CTRL";

// Registers the chart's window class (cross-hair cursor, light grey background).
// FALSE when it is registered already, which is harmless.
BOOL RegisterPieChartClass();

// The percentage a slice shows inside its wedge: sweep * 100 / 360 with halves
// rounded up, as "%.0f%%"; empty for sweeps of 25 degrees and less.
std::string SlicePercentText(int sweep);

class CPieChart : public CStatic
{
public:
    CPieChart();
    ~CPieChart() override;

    // Appends a slice and repaints; false (chart unchanged) when memory runs out.
    bool AddSlice(COLORREF fill, COLORREF text, int sweep, const std::string& label);
    // The same, for a slice that writes `inside` at its label point in place of its
    // percentage, whatever its sweep (an empty text writes nothing).
    bool AddSlice(COLORREF fill, COLORREF text, int sweep, const std::string& label,
                  const std::string& inside);
    // Deletes every slice; does not repaint.
    void RemoveAllSlices();
    // Stores the title, lays the chart out again and repaints.
    void SetTitle(const std::string& text);

    // Computes m_rcPie from the client area and the title's height.
    void LayoutChart();
    // The rim point of `angle` (or, with label, the point at 0.6 of the radius).
    QPoint AngleToPoint(int angle, bool label) const;
    // Draws the whole picture as a paint does, into an image of the client's size.
    QImage DrawChart();

    bool OnPaint(QPainter& dc) override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnLButtonDown(UINT nFlags, QPoint point) override;
    void OnMouseMove(UINT nFlags, QPoint point) override;
    void OnLButtonUp(UINT nFlags, QPoint point) override;

    int m_nRotation = 0;
    COLORREF m_crDisc = 0xFF0000;
    COLORREF m_crLine = 0;
    std::vector<std::unique_ptr<CPieSlice>> m_slices;
    QFont m_fontTitle;
    QFont m_fontLegend;
    std::string m_strTitle;
    int m_nDragX = 0;
    bool m_bDragging = false;
    RECT m_rcPie;
};
