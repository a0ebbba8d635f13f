// The pie chart as a person sees it: its pixels, read back from the real paint.
#include "GuiTest.h"

#include "widgets/CPieChart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace
{

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

class PieChart : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(m_chart.Create(kPieChartClass, QRect(0, 0, 200, 150), nullptr, 1008));
    }

    QImage Shot()
    {
        return m_chart.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The pixel at `fraction` of the radius in the direction `angle` (0 up, clockwise).
    QPoint At(double angle, double fraction) const
    {
        const RECT& pie = m_chart.m_rcPie;
        const double r = (pie.bottom - pie.top) * 0.5 * fraction;
        const double theta = angle * M_PI / 180;
        return QPoint(static_cast<int>((pie.left + pie.right) * 0.5 + r * std::sin(theta)),
                      static_cast<int>((pie.top + pie.bottom) * 0.5 - r * std::cos(theta)));
    }

    static QColor Colour(COLORREF colour) { return ColorFromRef(colour); }

    // Pixels of about `colour` within `radius` of `centre` (text is smoothed at its
    // edges, so its core is counted).
    static int CountNear(const QImage& image, QPoint centre, int radius, COLORREF colour)
    {
        const QColor wanted = Colour(colour);
        int count = 0;
        for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
            for (int x = centre.x() - radius; x <= centre.x() + radius; ++x)
            {
                if (!image.rect().contains(x, y))
                    continue;
                const QColor seen(image.pixel(x, y));
                if (std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                        std::abs(seen.blue() - wanted.blue()) <
                    90)
                    ++count;
            }
        return count;
    }

    // The middle of legend row `row`.
    QPoint LegendBox(int row) const
    {
        const int cy = QFontMetrics(m_chart.m_fontLegend).height();
        return QPoint(200 - cy / 2, row * cy + cy / 2);
    }

    CPieChart m_chart;
};

TEST_F(PieChart, ThirtyFiveMegabytesShowFreeAndFull)
{
    // 36,700,160 bytes of a 700 MB disc: 18 degrees full, 342 free.
    const float full = static_cast<float>(36700160LL * (360.0 / (700.0 * 1048576)));
    ASSERT_EQ(static_cast<int>(full), 18);
    m_chart.AddSlice(kBlue, kBlack, static_cast<int>(360.0f - full), "Free");
    m_chart.AddSlice(kRed, kBlack, static_cast<int>(full), "Full");
    const QImage image = Shot();
    EXPECT_EQ(QColor(image.pixel(At(351, 0.8))), Colour(kRed));
    EXPECT_EQ(QColor(image.pixel(At(330, 0.8))), Colour(kBlue));
    EXPECT_EQ(QColor(image.pixel(At(10, 0.8))), Colour(kBlue));
    // Two legend rows, each in its slice's colour.
    EXPECT_EQ(QColor(image.pixel(LegendBox(0))), Colour(kBlue));
    EXPECT_EQ(QColor(image.pixel(LegendBox(1))), Colour(kRed));
    EXPECT_NE(QColor(image.pixel(LegendBox(2))), Colour(kRed));
    // "95%" in black inside the free part; the full part is too thin for a number.
    EXPECT_GT(CountNear(image, m_chart.AngleToPoint(171, true), 8, kBlack), 5);
    EXPECT_EQ(CountNear(image, m_chart.AngleToPoint(351, true), 3, kBlack), 0);
    // The disc fills the height and is centred.
    EXPECT_EQ(m_chart.m_rcPie.left, 25);
    EXPECT_EQ(m_chart.m_rcPie.top, 0);
    EXPECT_EQ(m_chart.m_rcPie.right, 175);
    EXPECT_EQ(m_chart.m_rcPie.bottom, 150);
}

TEST_F(PieChart, AFullCircleShowsTheDiscColourAndOneHundredPercent)
{
    m_chart.AddSlice(kBlue, kBlack, 0, "Free");
    m_chart.AddSlice(kRed, kWhite, 360, "Full");
    const QImage image = Shot();
    // No wedge: the base disc shows everywhere.
    for (double angle : {30.0, 90.0, 135.0, 270.0})
        EXPECT_EQ(QColor(image.pixel(At(angle, 0.85))), Colour(kBlue)) << angle;
    // "100%" in the slice's text colour opposite its start.
    EXPECT_GT(CountNear(image, At(180, 0.6), 12, kWhite), 10);
    EXPECT_EQ(CountNear(image, At(0, 0.6), 12, kWhite), 0);
    EXPECT_EQ(SlicePercentText(360), "100%");
    // The radius lines of both slices stand straight up.
    EXPECT_LT(QColor(image.pixel(At(0, 0.5))).lightness(), 100);
}

// A slice may say something else than its percentage: the capacity chart of a project
// larger than the disc is red all round and says by how much it is over, where two
// halves would read "50%" each.
TEST_F(PieChart, ASliceMaySayAnotherTextThanItsPercentage)
{
    m_chart.AddSlice(kBlue, kBlack, 0, "Free");
    m_chart.AddSlice(kRed, kWhite, 90, "", "");
    m_chart.AddSlice(kRed, kWhite, 180, "Full", "over by 49 MB");
    m_chart.AddSlice(kRed, kWhite, 90, "", "");
    const QImage image = Shot();
    testsupport::SaveScreenshot(image, "pie-chart-over");
    for (double angle : {30.0, 135.0, 200.0, 300.0})
        EXPECT_EQ(QColor(image.pixel(At(angle, 0.85))), Colour(kRed)) << angle;
    EXPECT_EQ(QColor(image.pixel(LegendBox(0))), Colour(kBlue));
    EXPECT_EQ(QColor(image.pixel(LegendBox(1))), Colour(kRed));
    EXPECT_NE(QColor(image.pixel(LegendBox(2))), Colour(kRed)) << "unlabelled slices have no row";
    // The text, as wide as it is, centred at the labelled slice's label point (straight
    // down); no "25%" or "50%" anywhere.
    const QFontMetrics metrics(m_chart.m_fontLegend);
    const int advance = metrics.horizontalAdvance("over by 49 MB");
    const QPoint label = m_chart.AngleToPoint(180, true);
    const RECT& pie = m_chart.m_rcPie;
    const QPoint centre((pie.left + pie.right) / 2, (pie.top + pie.bottom) / 2);
    const double radius = (pie.bottom - pie.top) * 0.5 - 3;
    int left = image.width();
    int right = -1;
    for (int y = label.y() - metrics.height() / 2; y < label.y() + metrics.height() / 2; ++y)
        for (int x = label.x() - advance; x <= label.x() + advance; ++x)
            // Any trace of the white text on the red disc, smoothed edges too; the grey
            // around the disc does not count.
            if (image.rect().contains(x, y) && std::hypot(x - centre.x(), y - centre.y()) < radius &&
                QColor(image.pixel(x, y)).green() > 60)
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR(right - left + 1, advance, 3);
    EXPECT_NEAR((left + right) / 2, label.x(), 3);
    for (const int angle : {45, 315})
        EXPECT_EQ(CountNear(image, m_chart.AngleToPoint(angle, true), 8, kWhite), 0) << angle;
}

TEST_F(PieChart, PercentagesNeedMoreThanTwentyFiveDegrees)
{
    const struct
    {
        int sweep;
        const char* text;
    } cases[] = {{25, ""}, {26, "7%"}, {45, "13%"}, {180, "50%"}, {-40, ""}, {400, "111%"}};
    for (const auto& c : cases)
        EXPECT_EQ(SlicePercentText(c.sweep), c.text) << c.sweep;

    // The text drawn is as wide as the expected one: "7%" and "13%" differ by a digit.
    const QFontMetrics metrics(m_chart.m_fontLegend);
    for (int sweep : {25, 26, 45})
    {
        SCOPED_TRACE(sweep);
        m_chart.RemoveAllSlices();
        m_chart.AddSlice(kRed, kGreen, sweep, "");
        const QImage image = Shot();
        const QPoint label = m_chart.AngleToPoint(sweep - sweep / 2, true);
        const int green = CountNear(image, label, 12, kGreen);
        if (sweep == 25)
        {
            EXPECT_EQ(green, 0);
            continue;
        }
        const QString expected = QString::fromStdString(SlicePercentText(sweep));
        const int advance = metrics.horizontalAdvance(expected);
        int left = image.width();
        int right = -1;
        for (int y = label.y() - metrics.height() / 2; y < label.y() + metrics.height() / 2; ++y)
            for (int x = label.x() - advance; x <= label.x() + advance; ++x)
                // Any trace of the green text on the red wedge, smoothed edges too.
                if (image.rect().contains(x, y) && QColor(image.pixel(x, y)).green() > 60)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, left);
        EXPECT_NEAR(right - left + 1, advance, 3);
    }
}

TEST_F(PieChart, OnlyLabelledSlicesTakeLegendRows)
{
    m_chart.AddSlice(kRed, kBlack, 60, "First");
    m_chart.AddSlice(kGreen, kBlack, 60, "");
    m_chart.AddSlice(kWhite, kBlack, 60, "Third");
    const QImage image = Shot();
    EXPECT_EQ(QColor(image.pixel(LegendBox(0))), Colour(kRed));
    EXPECT_EQ(QColor(image.pixel(LegendBox(1))), Colour(kWhite));
    const QColor face = QGuiApplication::palette().color(QPalette::Window);
    EXPECT_EQ(QColor(image.pixel(LegendBox(2))), face);
    // The unlabelled slice is drawn all the same.
    EXPECT_EQ(QColor(image.pixel(At(90, 0.85))), Colour(kGreen));
    // Sunken border: dark at the top left of the box, light at the bottom right.
    const int cy = QFontMetrics(m_chart.m_fontLegend).height();
    EXPECT_LT(QColor(image.pixel(200 - cy, 0)).lightness(), 160);
    EXPECT_GT(QColor(image.pixel(199, cy - 1)).lightness(), 200);
}

TEST_F(PieChart, ANegativeSweepCoversTheRestOfTheCircle)
{
    m_chart.AddSlice(kGreen, kBlack, -40, "");
    m_chart.AddSlice(kRed, kWhite, 400, "");
    const QImage image = Shot();
    for (double angle : {20.0, 160.0, 300.0})
        EXPECT_EQ(QColor(image.pixel(At(angle, 0.85))), Colour(kGreen)) << angle;
    EXPECT_EQ(QColor(image.pixel(At(340, 0.85))), Colour(kRed));
    // The second slice's 111% stands at its middle angle, 160 degrees.
    EXPECT_GT(CountNear(image, m_chart.AngleToPoint(160, true), 12, kWhite), 10);
}

TEST_F(PieChart, AnglesStartAtTwelveAndTurnClockwise)
{
    m_chart.LayoutChart();
    const RECT& pie = m_chart.m_rcPie;
    const int cx = (pie.left + pie.right) / 2;
    EXPECT_EQ(m_chart.AngleToPoint(0, false), QPoint(cx, 0));
    EXPECT_EQ(m_chart.AngleToPoint(0, true), QPoint(cx, 30));
    EXPECT_EQ(m_chart.AngleToPoint(90, false).x(), pie.right);
    EXPECT_EQ(m_chart.AngleToPoint(-40, false), m_chart.AngleToPoint(320, false));
    EXPECT_EQ(m_chart.AngleToPoint(400, false), m_chart.AngleToPoint(40, false));
    EXPECT_EQ(m_chart.AngleToPoint(-360, false), m_chart.AngleToPoint(0, false));
    EXPECT_EQ(m_chart.AngleToPoint(-721, false), m_chart.AngleToPoint(359, false));
}

TEST_F(PieChart, ATitleShrinksTheDiscByTwiceItsHeight)
{
    m_chart.SetTitle("Capacity (700MB)");
    const int h = QFontMetrics(m_chart.m_fontTitle).height();
    EXPECT_EQ(m_chart.m_rcPie.top, 2 * h);
    EXPECT_EQ(m_chart.m_rcPie.bottom, 150);
    EXPECT_EQ(m_chart.m_rcPie.right - m_chart.m_rcPie.left, 150 - 2 * h);
    const QImage image = Shot();
    // The title's ink starts near (1, 1).
    int firstInkX = -1;
    for (int x = 0; x < 60 && firstInkX < 0; ++x)
        for (int y = 0; y < h + 1; ++y)
            if (qGray(image.pixel(x, y)) < 100)
            {
                firstInkX = x;
                break;
            }
    EXPECT_GE(firstInkX, 1);
    EXPECT_LE(firstInkX, 4);
}

TEST_F(PieChart, DraggingTurnsTheChartOneDegreePerPixel)
{
    m_chart.AddSlice(kRed, kBlack, 90, "");
    QWidget* widget = m_chart.GetWidget();
    widget->show();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(m_chart.m_bDragging);
    QTest::mouseMove(widget, QPoint(40, 80));
    // mouseMove sends no button state; a real drag holds it.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 80), widget->mapToGlobal(QPointF(70, 80)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(70, 80));
    EXPECT_FALSE(m_chart.m_bDragging);
    EXPECT_EQ(m_chart.m_nRotation, 60);
    const QImage image = Shot();
    EXPECT_EQ(QColor(image.pixel(At(100, 0.85))), Colour(kRed));
    EXPECT_EQ(QColor(image.pixel(At(30, 0.85))), Colour(kBlue));
    EXPECT_EQ(QColor(image.pixel(At(160, 0.85))), Colour(kBlue));
}

TEST_F(PieChart, RemovingAllSlicesLeavesAnEmptyDisc)
{
    m_chart.AddSlice(kRed, kBlack, 180, "Half");
    Shot();
    m_chart.RemoveAllSlices();
    EXPECT_TRUE(m_chart.m_slices.empty());
    const QImage image = Shot();
    EXPECT_EQ(QColor(image.pixel(At(90, 0.85))), Colour(kBlue));
    const QColor face = QGuiApplication::palette().color(QPalette::Window);
    EXPECT_EQ(QColor(image.pixel(LegendBox(0))), face);
}

TEST_F(PieChart, AClientNoTallerThanTheTitleDrawsNoDisc)
{
    m_chart.GetWidget()->resize(200, 20);
    m_chart.SetTitle("Capacity");
    m_chart.AddSlice(kRed, kBlack, 180, "");
    const QImage image = Shot();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(QColor(image.pixel(x, y)), Colour(kRed));
}

} // namespace
