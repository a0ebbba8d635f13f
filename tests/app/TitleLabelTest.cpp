// The title label's settings and what its paint puts on the screen.
#include "GuiTest.h"

#include "app/CTitleLabel.h"
#include "app/CWelcomePage.h"
#include "platform/ui/MessageBox.h"

#include <QWidget>

#include <vector>

namespace
{

// The label's settings as plain values, so that a case can state the whole expected result in one
// list. The order of the members is the order of every such list.
struct Flags
{
    bool bold, italic, underline, strikeOut, antialias, center, left, right;
};

Flags FlagsOf(const CTitleLabel& label)
{
    // The order must match the members of Flags; the comparisons turn the label's numeric flags
    // into bool.
    return {label.m_bBold != 0,      label.m_bItalic != 0,    label.m_bUnderline != 0,
            label.m_bStrikeOut != 0, label.m_bAntialias != 0, label.m_bAlignCenter != 0,
            label.m_bAlignLeft != 0, label.m_bAlignRight != 0};
}

bool operator==(const Flags& a, const Flags& b)
{
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.strikeOut == b.strikeOut && a.antialias == b.antialias && a.center == b.center &&
           a.left == b.left && a.right == b.right;
}

TEST(TitleLabelFlags, StylesAccumulateAndExactlyOneAlignmentHolds)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> calls;
        Flags expected;
    };
    // Styles from earlier calls stay, while each call decides the alignment anew. In the last case
    // LS_RIGHT sets right; LS_UNDERLINE then adds the underline and, naming no alignment, brings
    // back left. With no calls at all, left holds.
    const std::vector<Case> cases = {
        {"none", {}, {false, false, false, false, false, false, true, false}},
        {"bold then italic",
         {LS_BOLD, LS_ITALIC},
         {true, true, false, false, false, false, true, false}},
        {"every style",
         {LS_BOLD | LS_ITALIC | LS_UNDERLINE | LS_STRIKEOUT | LS_ANTIALIAS},
         {true, true, true, true, true, false, true, false}},
        {"centre wins over right",
         {LS_CENTER | LS_RIGHT},
         {false, false, false, false, false, true, false, false}},
        {"right", {LS_RIGHT}, {false, false, false, false, false, false, false, true}},
        {"right, then left again",
         {LS_RIGHT, LS_UNDERLINE},
         {false, false, true, false, false, false, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh label for each case keeps styles from piling up across cases.
        CTitleLabel label;
        for (std::uint32_t flags : c.calls)
            label.SetStyleFlags(flags);
        EXPECT_TRUE(FlagsOf(label) == c.expected);
    }
}

TEST(TitleLabelFlags, SetTitleFontStoresAndAppliesFlags)
{
    CTitleLabel label;
    // These four checks pin the defaults and must come before the setters below change them.
    EXPECT_EQ(label.m_strFace, "MS Sans Serif");
    EXPECT_EQ(label.m_nHeight, 8);
    EXPECT_EQ(label.m_crText, 0u);
    EXPECT_EQ(label.m_bCustomBackground, 0);
    label.SetTitleFont("Times New Roman", 25, 0x0000FF, LS_BOLD | LS_CENTER);
    EXPECT_EQ(label.m_strFace, "Times New Roman");
    EXPECT_EQ(label.m_nHeight, 25);
    EXPECT_EQ(label.m_crText, 0x0000FFu);
    EXPECT_EQ(label.m_bBold, 1);
    EXPECT_EQ(label.m_bAlignCenter, 1);
    label.SetBackgroundColor(0x00FF00);
    EXPECT_EQ(label.m_bCustomBackground, 1);
    EXPECT_EQ(label.m_crBackground, 0x00FF00u);
}

// A label in a window of its own, painted through the real widget.
class TitleLabelPaint : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        testsupport::RegisterWindowClass("TEST_LABEL");
        // Message boxes are recorded and answered at once, since a real one would wait for a
        // person and stall the test.
        m_previousHook = ui::SetMessageBoxHook(
            [this](const ui::MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return IDOK;
            });
    }
    void TearDown() override
    {
        // The recording hook points into this fixture, so the earlier one is put back before the
        // fixture goes away.
        ui::SetMessageBoxHook(m_previousHook);
        GuiTest::TearDown();
    }

    QImage Paint(CTitleLabel& label, const std::string& text, QSize size = QSize(240, 60))
    {
        // The window is made on the first call only; later calls repaint the same label, and their
        // size argument has no effect.
        if (label.m_hWnd == nullptr)
        {
            EXPECT_TRUE(label.Create("TEST_LABEL", QRect(QPoint(0, 0), size), nullptr, 1));
        }
        label.SetWindowText(text);
        // Grabbing the widget runs its paint at once. Events queued by that paint are handled by
        // Pump afterwards, so the image shows the state before them.
        QImage image = label.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        testsupport::Pump();
        return image;
    }

    // The box around the pixels darker than mid grey; empty when there are none.
    static QRect Ink(const QImage& image)
    {
        // Uniting with an empty rectangle gives the other one, so the first dark pixel starts the
        // box.
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    ink = ink.united(QRect(x, y, 1, 1));
        return ink;
    }

    std::vector<std::string> m_boxes;
    ui::MessageBoxHandler m_previousHook;
};

TEST_F(TitleLabelPaint, AnUnconfiguredLabelDrawsSmallBlackTextOnButtonFace)
{
    CTitleLabel label;
    const QImage image = Paint(label, "Plain label");
    const QColor face = label.GetWidget()->palette().color(QPalette::Window);
    // The bottom right corner is far from the short text at the top left, so it shows the plain
    // background.
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() - 1)), face);
    const QRect ink = Ink(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.left(), 2);
    EXPECT_LE(ink.bottom(), 10); // an 8-pixel cell
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(TitleLabelPaint, WelcomeTitleIsLargeBoldAndWrapsOnWhite)
{
    CWelcomePage page;
    // The page itself sets the label's text, font and size, so the label is grabbed directly and
    // Paint, which would replace the text, is not used.
    ASSERT_TRUE(page.CreatePage(nullptr, nullptr));
    CTitleLabel& label = page.m_titleLabel;
    ASSERT_NE(label.GetWidget(), nullptr);
    const QImage image = label.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() - 1)), QColor(Qt::white));
    const QRect ink = Ink(image);
    ASSERT_FALSE(ink.isEmpty());
    // Two lines of 25-pixel text: the second line starts below the first cell.
    EXPECT_GT(ink.bottom(), 25);
    EXPECT_LE(ink.right(), image.width());
    EXPECT_LE(ink.left(), 3);
}

TEST_F(TitleLabelPaint, AlignmentMovesTheText)
{
    CTitleLabel left;
    CTitleLabel centre;
    CTitleLabel right;
    centre.SetStyleFlags(LS_CENTER);
    right.SetStyleFlags(LS_RIGHT);
    const QRect l = Ink(Paint(left, "Mid"));
    const QRect c = Ink(Paint(centre, "Mid"));
    const QRect r = Ink(Paint(right, "Mid"));
    EXPECT_LE(l.left(), 2);
    // The image is 240 wide and its last column is 239, so at most three blank columns may follow
    // the text. The centred text may be off the middle, 120, by three pixels.
    EXPECT_GE(r.right(), 236);
    EXPECT_NEAR(c.center().x(), 120, 3);
}

TEST_F(TitleLabelPaint, AmpersandsAreShownLiterally)
{
    CTitleLabel withAmpersand;
    CTitleLabel without;
    withAmpersand.SetTitleFont("Arial", 20, 0, 0);
    without.SetTitleFont("Arial", 20, 0, 0);
    const QRect a = Ink(Paint(withAmpersand, "A&B"));
    const QRect b = Ink(Paint(without, "AB"));
    // The ampersand takes room, and no letter is underlined below the text.
    EXPECT_GT(a.width(), b.width() + 5);
    EXPECT_EQ(a.bottom(), b.bottom());
}

TEST_F(TitleLabelPaint, AFontThatCannotBeMadeLeavesTheBackgroundAndSaysSo)
{
    CTitleLabel label;
    // The test relies on no font being made for this 40-letter name, nor for the 33-letter one
    // further down.
    label.SetTitleFont(std::string(40, 'F'), 20, 0, LS_BOLD);
    label.SetBackgroundColor(0x00FFFF);
    const QImage image = Paint(label, "Not shown");
    testsupport::Pump();
    // Yellow has a grey value well above 128, so the background does not count as ink and an empty
    // box means that no text was drawn.
    EXPECT_TRUE(Ink(image).isEmpty());
    // The low byte of a COLORREF is red, so 0x00FFFF is red and green at full strength without
    // blue, which is yellow.
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(255, 255, 0));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Font could not be created!");
    // The repaint after the box does not ask again; a new font setting does.
    Paint(label, "Still not shown");
    EXPECT_EQ(m_boxes.size(), 1u);
    // A second font setting that fails too must bring exactly one more box, raising the count from
    // 1 to 2.
    label.SetTitleFont(std::string(33, 'G'), 20, 0, 0);
    Paint(label, "Again");
    EXPECT_EQ(m_boxes.size(), 2u);
}

} // namespace
