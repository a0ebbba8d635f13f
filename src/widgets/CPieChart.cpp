/*
 * Lays out, paints and turns a pie chart. Adding a slice or setting the title only changes the
 * stored data and invalidates the window; the picture is built again from that data at each paint.
 * The layout fixes the square that holds the pie, and the drawing, the label points and the
 * repaint during a drag all use it. The slices are placed one after another from the rotation, so
 * a change to one sweep moves those that follow.
 */
#include "widgets/CPieChart.h"

#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/WindowClass.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <new>

namespace
{

QFont ChartFont(int height)
{
    ui::qt::FontRequest request;
    request.height = height;
    request.face = "Arial";
    return ui::qt::CreateFont(request).value_or(QFont());
}

QRectF EllipseBox(const RECT& rect)
{
    return QRectF(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Brings an angle into 0 to 359. For -30 the factor is (359 + 30) / 360 = 1, giving 330; for -360
// it is 719 / 360 = 1, giving 0. The negative case is separate because % keeps the sign in C++.
int Normalised(int angle)
{
    if (angle < 0)
        return angle + 360 * ((359 - angle) / 360);
    if (angle > 359)
        return angle % 360;
    return angle;
}

// A sunken three-dimensional border on all four sides inside the box.
void DrawSunkenEdge(QPainter& dc, const QRect& box, const QPalette& palette)
{
    const int l = box.left();
    const int t = box.top();
    // QRect's right and bottom are the last pixels inside the box, so the lines drawn at r and b
    // do not spill over it.
    const int r = box.right();
    const int b = box.bottom();
    dc.setPen(palette.color(QPalette::Dark));
    dc.drawLine(l, t, r - 1, t);
    dc.drawLine(l, t, l, b - 1);
    dc.setPen(palette.color(QPalette::Light));
    dc.drawLine(l, b, r, b);
    dc.drawLine(r, t, r, b);
    dc.setPen(palette.color(QPalette::Shadow));
    dc.drawLine(l + 1, t + 1, r - 2, t + 1);
    dc.drawLine(l + 1, t + 1, l + 1, b - 2);
    dc.setPen(palette.color(QPalette::Midlight));
    dc.drawLine(l + 1, b - 1, r - 1, b - 1);
    dc.drawLine(r - 1, t + 1, r - 1, b - 1);
}

} // namespace

std::string SlicePercentText(int sweep)
{
    if (sweep <= 25)
        return {};
    // Halves round up (a sweep of 45 reads 13%), whatever the C library's rounding.
    const double percent = std::floor(sweep * 0.2777777777777778 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", percent);
    return text;
}

BOOL RegisterPieChartClass()
{
    WNDCLASS windowClass;
    windowClass.style = CS_GLOBALCLASS;
    windowClass.lpszClassName = kPieChartClass;
    windowClass.hCursor = IDC_CROSS;
    windowClass.hbrBackground = LTGRAY_BRUSH;
    return AfxRegisterClass(&windowClass);
}

CPieChart::CPieChart() : m_fontTitle(ChartFont(15)), m_fontLegend(ChartFont(13))
{
    // Runs for each chart made; the result is ignored because the class need only be registered
    // once.
    RegisterPieChartClass();
}

CPieChart::~CPieChart()
{
    RemoveAllSlices();
}

bool CPieChart::AddSlice(COLORREF fill, COLORREF text, int sweep, const std::string& label)
{
    try
    {
        // If memory runs out here, push_back leaves the vector as it was, so the chart keeps its
        // earlier slices.
        m_slices.push_back(std::make_unique<CPieSlice>(fill, text, sweep, label));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    Invalidate(FALSE);
    return true;
}

bool CPieChart::AddSlice(COLORREF fill, COLORREF text, int sweep, const std::string& label,
                         const std::string& inside)
{
    try
    {
        auto slice = std::make_unique<CPieSlice>(fill, text, sweep, label);
        // Set even when the text is empty: a present but empty text suppresses the percentage,
        // while an absent one asks for it.
        slice->m_strInside = inside;
        m_slices.push_back(std::move(slice));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    Invalidate(FALSE);
    return true;
}

void CPieChart::RemoveAllSlices()
{
    m_slices.clear();
}

void CPieChart::SetTitle(const std::string& text)
{
    m_strTitle = text;
    // The title takes room from the pie, so the square must be computed again before the repaint.
    LayoutChart();
    Invalidate(FALSE);
}

void CPieChart::LayoutChart()
{
    const QRect client = GetClientRect();
    const int left = client.left();
    int top = client.top();
    const int right = client.left() + client.width();
    const int bottom = client.top() + client.height();
    if (!m_strTitle.empty())
        top += 2 * QFontMetrics(m_fontTitle).height();
    const int w = right - left;
    const int h = bottom - top;
    const int side = w > h ? h : w;
    // The square is centred across the client and rests on its bottom edge. In a client of 200 by
    // 150 with a title font 15 high, top is 30 and h is 120, so the pie spans 40 to 160 across and
    // 30 to 150 down.
    m_rcPie.left = left + (w - side) / 2;
    m_rcPie.top = bottom - side;
    m_rcPie.right = left + (w - side) / 2 + side;
    m_rcPie.bottom = bottom;
}

QPoint CPieChart::AngleToPoint(int angle, bool label) const
{
    const int normalised = Normalised(angle);
    double radius = (m_rcPie.bottom - m_rcPie.top) * 0.5;
    if (label)
        radius *= 0.6;
    const double theta = normalised * 3.1415926535 * (1.0 / 180);
    // Sine for x and minus cosine for y put 0 at the top and turn clockwise, as y grows downwards:
    // 90 gives the rightmost point.
    const double x = (m_rcPie.left + m_rcPie.right) * 0.5 + radius * std::sin(theta);
    const double y = (m_rcPie.top + m_rcPie.bottom) * 0.5 - radius * std::cos(theta);
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

QImage CPieChart::DrawChart()
{
    // Covers a picture drawn while no usable square has been computed yet.
    if (IsRectEmpty(m_rcPie))
        LayoutChart();
    const QRect client = GetClientRect();
    // At least one pixel each way, because a QPainter cannot paint on an empty image.
    QImage image(client.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // The system's colours, whatever the window class's background.
    const QPalette palette = QGuiApplication::palette();
    QPainter dc(&image);
    dc.fillRect(image.rect(), palette.color(QPalette::Window));
    // A square of no size (a client not taller than the title) has no disc.
    const bool hasDisc = !IsRectEmpty(m_rcPie);
    dc.setRenderHint(QPainter::Antialiasing, true);
    const QPen linePen(ColorFromRef(m_crLine), 1);
    const QRectF box = EllipseBox(m_rcPie);
    if (hasDisc)
    {
        dc.setPen(Qt::NoPen);
        dc.setBrush(QBrush(ColorFromRef(m_crDisc)));
        dc.drawEllipse(box);
    }

    int angle = m_nRotation;
    QPoint p = AngleToPoint(angle, false);
    int row = 0;
    const QPoint centre((m_rcPie.left + m_rcPie.right) / 2, (m_rcPie.top + m_rcPie.bottom) / 2);
    const QFontMetrics legendMetrics(m_fontLegend);
    for (const auto& slice : m_slices)
    {
        const int start = angle;
        angle += slice->m_nSweep;
        const QPoint q = AngleToPoint(angle, false);
        // A sweep of 0 or of a whole turn has equal rim points and draws no wedge, so the disc
        // colour stays visible there.
        if (hasDisc && q != p)
        {
            // The wedge runs counter-clockwise from Q to P, as a Windows pie does: for a
            // negative sweep that is the rest of the circle.
            const int span = Normalised(Normalised(angle) - Normalised(start));
            // A slice that passes twelve o'clock still gets its true width: from 350 with a sweep
            // of 30 the ends are 350 and 20, and -330 becomes 30.
            if (span != 0)
            {
                dc.setPen(Qt::NoPen);
                dc.setBrush(slice->m_brFill);
                // Qt counts sixteenths of a degree counter-clockwise from three o'clock, so the
                // wedge begins at its clockwise end. A slice from 0 to 90 starts at Qt's 0 and
                // spans 90 * 16 = 1440.
                dc.drawPie(box, (90 - Normalised(angle)) * 16, span * 16);
            }
        }
        if (hasDisc)
        {
            dc.setPen(linePen);
            dc.drawLine(p, centre);
            dc.drawLine(centre, q);
        }
        dc.setFont(m_fontLegend);
        dc.setBackgroundMode(Qt::TransparentMode);
        if (!slice->m_strLabel.empty())
        {
            const QString label = QString::fromStdString(slice->m_strLabel);
            const int cy = legendMetrics.height();
            const int right = client.width();
            // Rows are counted by label, not by slice, so a slice without a label leaves no gap in
            // the legend.
            const QRect legendBox(right - cy, client.top() + row * cy, cy, cy);
            // Without smoothing the one-pixel border lines stay sharp; it is switched on again for
            // the next slice's wedge and lines.
            dc.setRenderHint(QPainter::Antialiasing, false);
            dc.fillRect(legendBox, ColorFromRef(slice->m_crFill));
            DrawSunkenEdge(dc, legendBox, palette);
            dc.setPen(palette.color(QPalette::WindowText));
            dc.drawText(QRect(client.left(), legendBox.top(),
                              std::max(0, right - cy - 3 - client.left()), cy),
                        Qt::AlignRight | Qt::AlignTop, label);
            dc.setRenderHint(QPainter::Antialiasing, true);
            ++row;
        }
        const std::string inside =
            slice->m_strInside ? *slice->m_strInside : SlicePercentText(slice->m_nSweep);
        if (!inside.empty() && hasDisc)
        {
            // The angle has already moved to the slice's end, so half the sweep is taken back to
            // reach its middle.
            const QPoint middle = AngleToPoint(angle - slice->m_nSweep / 2, true);
            const QString shown = QString::fromStdString(inside);
            const int cx = legendMetrics.horizontalAdvance(shown);
            const int cy = legendMetrics.height();
            dc.setPen(ColorFromRef(slice->m_crText));
            dc.drawText(QRect(middle.x() - cx / 2, middle.y() - cy / 2, cx + 1, cy),
                        Qt::AlignLeft | Qt::AlignTop, shown);
        }
        // The end of this slice is the start of the next.
        p = q;
    }
    if (hasDisc)
    {
        dc.setPen(linePen);
        dc.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so moving the path in by half a pixel keeps the rim
        // inside the square. It is drawn after the wedges, which would otherwise cover it.
        dc.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (!m_strTitle.empty())
    {
        dc.setFont(m_fontTitle);
        dc.setPen(palette.color(QPalette::WindowText));
        // drawText with a point takes the baseline, so the ascent is added to put the top of the
        // text at 1.
        dc.drawText(QPoint(1, 1 + QFontMetrics(m_fontTitle).ascent()),
                    QString::fromStdString(m_strTitle));
    }
    return image;
}

bool CPieChart::OnPaint(QPainter& dc)
{
    dc.drawImage(0, 0, DrawChart());
    return true;
}

void CPieChart::OnSize(UINT, int, int)
{
    LayoutChart();
}

void CPieChart::OnLButtonDown(UINT, QPoint point)
{
    // Keeps the moves and the release coming to the chart when the pointer leaves it during a
    // drag.
    SetCapture();
    m_nDragX = point.x();
    m_bDragging = true;
}

void CPieChart::OnMouseMove(UINT, QPoint point)
{
    if (!m_bDragging)
        return;
    // Adds only the distance since the last move, which is why the drag position is updated below.
    // The sum may leave 0 to 359, as the drawing reduces angles itself.
    m_nRotation += point.x() - m_nDragX;
    // Only the pie's square is marked for repainting, since the title and legend do not depend on
    // the rotation.
    InvalidateRect(QRect(m_rcPie.left, m_rcPie.top, m_rcPie.right - m_rcPie.left,
                         m_rcPie.bottom - m_rcPie.top),
                   FALSE);
    m_nDragX = point.x();
}

void CPieChart::OnLButtonUp(UINT, QPoint)
{
    // A release without a press seen here must not give up a capture the chart did not take.
    if (!m_bDragging)
        return;
    ReleaseCapture();
    m_bDragging = false;
}
